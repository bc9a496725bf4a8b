#!/usr/bin/env bash
# README.md's table of exit statuses and the EXIT STATUS section of ondrel(8)
# list exactly the statuses of the tool: its own table, as ondrel_status_table
# prints it (code, message and cause, separated by tabs). The README gives
# every row with its cause; the manual gives every code, and each message of a
# code once. Placeholders compare as "{}", whatever they are called.
#
# Usage: status_table_test.sh STATUS_TABLE_PROGRAM README MANUAL
set -euo pipefail

program=$1
readme=$2
manual=$3
# shellcheck source=../support/verdicts.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/../support/verdicts.sh"
make_work_dir

"$program" >"$work/table.tsv"

# The README's rows, as code, message, cause; backticks dropped.
awk -F'|' '
  /^## / { inside = ($0 == "## Exit status") }
  inside && /^\| *[0-9]+ *\|/ {
    for (i = 2; i <= 4; i++) { gsub(/^ +| +$/, "", $i); gsub(/`/, "", $i) }
    print $2 "\t" $3 "\t" $4
  }' "$readme" >"$work/readme.tsv"

if ! diff -u --label "ondrel_status_table" --label "README.md" "$work/table.tsv" "$work/readme.tsv"; then
  fail "README.md's exit status table differs from the tool's (lines with - are the tool's)"
fi

# The manual's entries: after ".TP" a ".B CODE" line, then the text, in which
# ".br" separates the messages of one code. An italic word is a placeholder;
# a message ends where " \(em " starts its cause.
awk '
  function flush() {
    if (code == "") return
    n = split(text, parts, /\001/)
    for (i = 1; i <= n; i++) {
      m = parts[i]
      sub(/^ +/, "", m); sub(/ +$/, "", m)
      sub(/ \\\(em.*$/, "", m)
      print code "\t" m
    }
    code = ""; text = ""
  }
  /^\.SH / { flush(); inside = ($0 == ".SH EXIT STATUS"); next }
  !inside { next }
  /^\.TP/ || /^\.PP/ { flush(); expect_code = 1; next }
  expect_code && /^\.B [0-9]+$/ { code = $2; expect_code = 0; next }
  code == "" { next }
  /^\.br/ { text = text "\001"; next }
  /^\.IR / { line = "{}" $3; for (i = 4; i <= NF; i++) line = line " " $i; text = text " " line; next }
  /^\.I / { text = text " {}"; next }
  /^\.(B|BR|RI) / { line = $2; for (i = 3; i <= NF; i++) line = line $i; text = text " " line; next }
  { text = text " " $0 }
  END { flush() }' "$manual" |
  sed -e 's/\\-/-/g' -e 's/\\(en/-/g' -e 's/\\(dq/"/g' -e 's/ \([!.]\)/\1/g' >"$work/manual.tsv"

# What the manual must say: every code; for each code with messages, each
# message once.
awk -F'\t' '
  $2 == "" { if (!seen[$1]++) print $1 "\t"; next }
  !seen[$1 "\t" $2]++ { print $1 "\t" $2 }' "$work/table.tsv" |
  sed 's/{[^}]*}/{}/g' >"$work/table-manual.tsv"
# A code whose table row has no message is listed by its code alone.
awk -F'\t' 'NR == FNR { if ($2 == "") silent[$1] = 1; next }
  silent[$1] { print $1 "\t"; next }
  { print }' "$work/table.tsv" "$work/manual.tsv" >"$work/manual-codes.tsv"

if ! diff -u --label "ondrel_status_table" --label "ondrel.8" "$work/table-manual.tsv" "$work/manual-codes.tsv"; then
  fail "the EXIT STATUS section of ondrel.8 differs from the tool's statuses (lines with - are the tool's)"
fi

conclude "README.md and ondrel.8 list exactly the tool's $(wc -l <"$work/table.tsv") statuses"
