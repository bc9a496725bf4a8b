#!/usr/bin/env bash
# Every shell script of the source tree passes shellcheck: the files named
# *.sh and every file whose first line starts a POSIX shell or bash, outside
# .git and outside build trees (any directory holding a CMakeCache.txt).
#
# Usage: shellcheck_test.sh SOURCE_DIR
# Exit status: 0 when all pass, 1 when one fails, 77 (skipped) when the
# checker is missing, except under CI=true, where that fails.
set -euo pipefail

source_dir=$(realpath -- "${1:?usage: shellcheck_test.sh SOURCE_DIR}")

# shellcheck source=../support/verdicts.sh
source "$source_dir/tests/support/verdicts.sh"

need_tools "apt-get install shellcheck" shellcheck

is_shell_script() {
  local file=$1 first
  [[ $file == *.sh ]] && return 0
  IFS= read -r first <"$file" 2>/dev/null || return 1
  [[ $first =~ ^#!\ *(/usr)?/bin/(env\ +)?(ba|da|k)?sh([[:space:]]|$) ]]
}

prune=(-name .git -o -name .cache -o -name node_modules)
while IFS= read -r -d '' cache; do
  prune+=(-o -path "${cache%/CMakeCache.txt}")
done < <(find "$source_dir" -name .git -prune -o -name CMakeCache.txt -print0)

scripts=()
while IFS= read -r -d '' file; do
  if is_shell_script "$file"; then
    scripts+=("$file")
  fi
done < <(find "$source_dir" \( "${prune[@]}" \) -prune -o -type f -print0 | sort -z)

if ((${#scripts[@]} == 0)); then
  echo "no shell script found under $source_dir"
  exit 1
fi
printf 'checking %s\n' "${scripts[@]#"$source_dir"/}"
shellcheck -- "${scripts[@]}"
echo "all ${#scripts[@]} scripts pass shellcheck"
