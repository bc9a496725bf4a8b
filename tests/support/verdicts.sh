# shellcheck shell=bash
# What the shell tests share: a failed check is counted and the test goes on;
# what the machine lacks skips the test (status 77 for CTest), but fails it
# under CI=true, where everything must run. Sourced, not run; the sourcing
# test ends with `((failures == 0))`.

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
