# shellcheck shell=bash
# What the shell tests share: a failed check is counted and the test goes on;
# what the machine lacks skips the test (status 77 for CTest), but fails it
# under CI=true, where everything must run; a scratch directory that goes
# with the test; checks of the lines of the last output; and the verdict at
# the end. Sourced, not run; the sourcing
# test ends with `conclude "what holds"` (or `((failures == 0))`).

failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

skip() {
  if [[ ${CI-} == true ]]; then
    echo "FAIL: $* (CI must have it)"
    exit 1
  fi
  echo "skipped: $*"
  exit 77
}

# need_tools HINT TOOL...: skips the test when a tool is missing; HINT says
# how to install them.
need_tools() {
  local hint=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || skip "$tool is missing ($hint)"
  done
}

# Makes the test's scratch directory, work, removed when the test ends
# unless KEEP is set (to look at it after a failure).
make_work_dir() {
  work=$(mktemp -d)
  trap '[[ -n ${KEEP-} ]] || rm -rf -- "$work"' EXIT
}

# expect_line WHAT LINE: a failed check unless LINE is a whole line of
# $output, the output of what the test ran last; WHAT names that run.
expect_line() {
  # shellcheck disable=SC2154 # output is the sourcing test's
  grep -qxF -- "$2" <<<"$output" || fail "$1: no line '$2'"
}

# Whether a line of $output starts with this text.
has_line_starting() {
  local line
  while IFS= read -r line; do
    [[ $line == "$1"* ]] && return 0
  done <<<"$output"
  return 1
}

# Ends the test: status 1 after a failed check, else prints what holds.
conclude() {
  if ((failures)); then
    exit 1
  fi
  echo "$*"
}

# with_own_build_flags COMMAND...: runs a package build with the flags that
# its own rules and dpkg-buildflags give, not with those of the build that
# runs the test: a None build exports CXXFLAGS and LDFLAGS, and inside
# dpkg-buildpackage debhelper exports its flags with DH_INTERNAL_BUILDFLAGS,
# which tells a nested debhelper that they are set already.
with_own_build_flags() {
  env -u CFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS -u DH_INTERNAL_BUILDFLAGS -u DEB_BUILD_MAINT_OPTIONS "$@"
}
