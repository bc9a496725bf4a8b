# shellcheck shell=bash
# The checks that debian/tests/control declares for autopkgtest, picked by
# whether they need a booted machine (Restrictions: isolation-machine), so
# that CI runs each where it can: those that need none in the source
# package's root (.ci/source-package), the others in the booted suite's
# machines. Sourced, not run.

# autopkgtest_checks CONTROL booted|unbooted: the names, one a line.
autopkgtest_checks() {
  local control=$1 want=$2
  grep -v '^#' -- "$control" | awk -v want="$want" '
    function flush() {
      if (tests != "" && ((restrictions ~ /isolation-machine/) == (want == "booted"))) {
        gsub(/,/, " ", tests)
        n = split(tests, names, " ")
        for (i = 1; i <= n; i++) print names[i]
      }
      tests = restrictions = ""
    }
    /^Tests:/ { tests = substr($0, 7) }
    /^Restrictions:/ { restrictions = $0 }
    /^$/ { flush() }
    END { flush() }'
}
