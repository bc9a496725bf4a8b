#!/usr/bin/env bash
# docs/ondrel.8 renders cleanly (mandoc's lint, groff's warnings through
# man, lexgrog's reading of its NAME line), names the project's version, and
# lists every exit status of README.md's table with its messages, and no
# other.
#
# The page that an install puts in place names the commands where that
# install puts them, and renders as cleanly.
#
# Usage: manual_page_test.sh SOURCE_DIR VERSION [INSTALLED_PAGE COMMANDS_DIR]
# Exit status: 0 on success, 1 on a failure, 77 (skipped) when mandoc is
# missing, except under CI=true, where that fails.
set -euo pipefail

source_dir=$1
version=$2
installed_page=${3-}
commands_dir=${4-}
page=$source_dir/docs/ondrel.8
# shellcheck source=../support/verdicts.sh
source "$source_dir/tests/support/verdicts.sh"

need_tools "apt-get install mandoc" mandoc

if ! mandoc -T lint -W all "$page"; then
  fail "mandoc -T lint found the faults above"
fi
# groff, as man-db runs it; optional on a machine without man-db.
if command -v man >/dev/null && command -v groff >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  [[ -z $warnings ]] || fail "groff warns: $warnings"
fi
if command -v lexgrog >/dev/null; then
  lexgrog "$page" | grep -q '"ondrel - ' || fail "lexgrog cannot read the NAME line"
fi

title=$(sed -n '/^\.TH /{p;q}' "$page")
[[ $title == *"\"ondrel $version\""* ]] || fail "the title line does not name ondrel $version: $title"

# The EXIT STATUS section as plain text, one line per status entry.
rendered=$(mandoc -T ascii -O width=1000 "$page" | sed 's/.\x08//g')
section=$(sed -n '/^EXIT STATUS$/,/^[A-Z][A-Z ]*$/p' <<<"$rendered" | sed '1d;$d')
declare -A entries=()
code=
while IFS= read -r line; do
  if [[ $line =~ ^\ +([0-9]+)\ +(.*)$ ]]; then
    code=${BASH_REMATCH[1]}
    entries[$code]=${BASH_REMATCH[2]}
  elif [[ -n $code && $line =~ ^\ +[^\ ] ]]; then
    entries[$code]+=" ${line#"${line%%[! ]*}"}"
  else
    code=
  fi
done <<<"$section"
((${#entries[@]})) || fail "no status entries found in the EXIT STATUS section"

# Whether text holds the fixed pieces of a message template, in order.
holds_template() {
  local text=$1 template=$2 piece
  while [[ -n $template ]]; do
    piece=${template%%'{'*}
    [[ $text == *"$piece"* ]] || return 1
    text=${text#*"$piece"}
    [[ $template == *'{'*'}'* ]] || return 0
    template=${template#*'}'}
  done
}

declare -A listed=()
while IFS='|' read -r _ code message _; do
  code=${code// /}
  [[ $code =~ ^[0-9]+$ ]] || continue
  listed[$code]=1
  message=${message#"${message%%[! ]*}"}
  message=${message%"${message##*[! ]}"}
  message=${message//\`/}
  if [[ -z ${entries[$code]+set} ]]; then
    fail "status $code of README.md is missing from the manual page"
    continue
  fi
  # "(the line "...")" names the logged line; "(...)" alone is a remark.
  if [[ $message == "("* ]]; then
    [[ $message == *'"'*'"'* ]] || continue
    message=${message#*'"'}
    message=${message%'"'*}
  fi
  while [[ -n $message ]]; do
    holds_template "${entries[$code]}" "${message%% / *}" ||
      fail "status $code: the manual page does not give the message '${message%% / *}'"
    if [[ $message == *' / '* ]]; then
      message=${message#* / }
    else
      message=
    fi
  done
done < <(grep -E '^\| *[0-9]+ *\|' "$source_dir/README.md")
((${#listed[@]})) || fail "no exit status table found in README.md"
for code in "${!entries[@]}"; do
  [[ -n ${listed[$code]+set} ]] || fail "status $code of the manual page is not in README.md"
done

# Rendered as plain text: the page's text without roff's markup.
as_text() { mandoc -T ascii -O width=1000 "$1" | sed 's/.\x08//g'; }
if [[ -n $installed_page ]]; then
  mandoc -T lint -W all "$installed_page" || fail "mandoc -T lint finds the faults above in $installed_page"
  installed=$(as_text "$installed_page")
  for command in config remove validate; do
    [[ $installed == *$'\n'"       $commands_dir/$command manifest user"$'\n'* ]] ||
      fail "the SYNOPSIS of $installed_page does not name $commands_dir/$command"
  done
  # Nothing else differs.
  [[ ${installed//"$commands_dir"/\/usr\/libexec\/ondrel} == "$(as_text "$page")" ]] ||
    fail "$installed_page differs from docs/ondrel.8 in more than the commands' directory"
fi

conclude "the manual page renders cleanly and lists all ${#listed[@]} exit statuses"
