# shellcheck shell=bash
# Debian roots made with mmdebstrap from Debian's packages, each once per
# suite and command and kept as a tarball in a cache directory outside the
# source tree, so that a rerun downloads nothing. Sourced, not run.

# The cache directory: ONDREL_SYSTEM_CACHE, else
# $XDG_CACHE_HOME/ondrel-system-tests, else /var/cache/ondrel-system-tests.
root_cache_dir() {
  local cache=${ONDREL_SYSTEM_CACHE:-${XDG_CACHE_HOME:+$XDG_CACHE_HOME/ondrel-system-tests}}
  printf '%s\n' "${cache:-/var/cache/ondrel-system-tests}"
}

# cached_root_tar CACHE SUITE LOG MMDEBSTRAP_OPTION...: sets root_tar to the
# tarball of that root, made with `mmdebstrap OPTION... SUITE` when the cache
# holds none (with --format=tar among the options). Runs that want the same
# root at once wait for the one that makes it; a root is only ever there
# whole. Returns 1, with the end of mmdebstrap's log in LOG shown, when
# mmdebstrap fails.
cached_root_tar() {
  local cache=$1 suite=$2 log=$3 key lock started
  shift 3
  mkdir -p -- "$cache"
  key=$(printf '%s\n' "$suite" "$@" | sha256sum | cut -c1-16)
  root_tar=$cache/root-$suite-$key.tar
  exec {lock}>"$cache/lock"
  flock "$lock"
  if [[ -s $root_tar ]]; then
    echo "using the cached $suite root $root_tar"
  else
    echo "making the $suite root in $root_tar"
    started=$SECONDS
    if ! mmdebstrap "$@" "$suite" "$root_tar.new" </dev/null >"$log" 2>&1; then
      tail -n 20 -- "$log"
      rm -f -- "$root_tar.new"
      exec {lock}>&-
      return 1
    fi
    mv -- "$root_tar.new" "$root_tar"
    echo "made the $suite root in $((SECONDS - started)) s"
  fi
  exec {lock}>&-
}
