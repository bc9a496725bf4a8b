#!/usr/bin/env bash
# docs/ondrel-preview.8 (or another page of a program of ours) renders
# cleanly (mandoc's lint, groff's warnings through man, lexgrog's reading of
# its NAME line), names the project's version, and gives the program's own
# exit statuses as its source has them (the preview's "readonly
# status_NAME=N" lines, or the "NAME = N," of a C++ status enum). The
# installed page renders as cleanly and is the page of the source tree but
# for the commands' directory of its install.
#
# Usage: preview_manual_page_test.sh SOURCE_DIR VERSION INSTALLED_PAGE COMMANDS_DIR [PROGRAM STATUS_SOURCE]
# (PROGRAM: ondrel-preview by default, whose statuses are in tools/ondrel-preview)
# Exit status: 0 on success, 1 on a failure, 77 (skipped) when mandoc is
# missing, except under CI=true, where that fails.
set -euo pipefail

source_dir=$1
version=$2
installed_page=$3
commands_dir=$4
program=${5:-ondrel-preview}
status_source=${6:-$source_dir/tools/ondrel-preview}
page=$source_dir/docs/$program.8
# shellcheck source=../support/verdicts.sh
source "$source_dir/tests/support/verdicts.sh"

need_tools "apt-get install mandoc" mandoc

as_text() { mandoc -T ascii -O width=1000 "$1" | sed 's/.\x08//g'; }
# The installed page names the commands' directory of its install, a word
# that must not be hyphenated, as long as the build tree's path: it is
# rendered that much wider, so that only a fault of the page shows, not the
# length of the path.
for file in "$page" "$installed_page"; do
  width=80
  [[ $file == "$page" ]] || width=$((80 + ${#commands_dir}))
  mandoc -T lint -W all "$file" || fail "mandoc -T lint finds the faults above in $file"
  if command -v man >/dev/null && command -v groff >/dev/null; then
    warnings=$(MANWIDTH=$width man --warnings -l "$file" 2>&1 >/dev/null || true)
    [[ -z $warnings ]] || fail "groff warns of $file: $warnings"
  fi
done
if command -v lexgrog >/dev/null; then
  lexgrog "$page" | grep -q "\"$program - " || fail "lexgrog cannot read the NAME line"
fi
title=$(sed -n '/^\.TH /{p;q}' "$page")
[[ $title == *"\"ondrel $version\""* ]] || fail "the title line does not name ondrel $version: $title"

# The statuses of the program, each in the EXIT STATUS section.
statuses=$(sed -n '/^EXIT STATUS$/,/^[A-Z][A-Z ]*$/p' <(as_text "$page"))
while IFS= read -r line; do
  [[ $line =~ ^readonly\ status_[a-z_]+=([0-9]+)$ || $line =~ ^\ +[a-z_]+\ =\ ([0-9]+),?\ *(//.*)?$ ]] || continue
  grep -qE "^ +${BASH_REMATCH[1]} +[a-z]" <<<"$statuses" ||
    fail "status ${BASH_REMATCH[1]} of ${status_source#"$source_dir/"} is not in the EXIT STATUS section"
done <"$status_source"

installed=$(as_text "$installed_page")
if [[ $(as_text "$page") == */usr/libexec/ondrel/* ]]; then
  [[ $installed == *"$commands_dir/"* ]] || fail "$installed_page does not name $commands_dir"
fi
[[ ${installed//"$commands_dir"/\/usr\/libexec\/ondrel} == "$(as_text "$page")" ]] ||
  fail "$installed_page differs from docs/$program.8 in more than the commands' directory"

conclude "the manual page of $program renders cleanly and gives its statuses"
