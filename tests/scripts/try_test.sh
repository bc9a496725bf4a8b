#!/usr/bin/env bash
# ./try on the examples, as a new user runs it: config then remove of the
# viewer writes and deletes exactly the claim's artefacts, each common mistake
# fails with its own status, a manifest that ondrel cannot take is described
# by what is wrong with it, every status has a meaning, and none of it
# reaches the machine's own directories.
#
# Usage: try_test.sh SOURCE_DIR ONDREL_DIR
# Exit status: 0 on success, 1 on a failure, 77 (skipped) when the machine
# cannot make a private mount namespace, except under CI=true.
set -euo pipefail

source_dir=$1
ondrel_dir=$2
# shellcheck source=../support/verdicts.sh
source "$source_dir/tests/support/verdicts.sh"
make_work_dir

# Runs ./try; sets output and status.
output=
status=0
run_try() {
  status=0
  output=$(timeout 120 "$source_dir/try" --ondrel "$ondrel_dir" "$@" 2>&1) || status=$?
  ((status != 124)) || fail "./try $* did not end within two minutes"
  if ((status == 77)); then
    echo "$output"
    skip "this machine cannot make a private mount namespace"
  fi
}

# The artefacts of the viewer's claim as ./try describes them (the sizes
# depend on build settings and are left out).
artefacts=(
  "/etc/dbus-1/system.d/Viewer-ondrel.conf  file 0644 root:root, "
  "/etc/systemd/system/sdkViewer-dbus.service  file 0644 root:root, "
  "/etc/systemd/system/sdkViewer-dbus.service.d  directory 0755 root:root"
  "/etc/systemd/system/sdkViewer-dbus.service.d/60-ondrel.conf  file 0644 root:root, "
  "/usr/local/share/dbus-1/interfaces/pilo.acme.Viewer.xml  symbolic link -> /usr/local/packages/Viewer/pilo.acme.Viewer.xml"
  "/usr/local/share/dbus-1/system-services/pilo.acme.Viewer.service  file 0644 root:root, "
)

run_try config,remove "$source_dir/examples/viewer" pilo-viewer
echo "$output" >"$work/viewer.out"
((status == 0)) || fail "config,remove of examples/viewer ended with $status"
for artefact in "${artefacts[@]}"; do
  has_line_starting "  + $artefact" || fail "config did not write $artefact"
  has_line_starting "  - ${artefact%%  *}  (was ${artefact#*  }" || fail "remove did not delete ${artefact%%  *}"
done
expect_line "./try config" "  6 info    Ok: Configured!"
expect_line "./try remove" "  6 info    Ok: Removed!"
if grep -q '^  4 warning' <<<"$output"; then
  fail "a warning was logged for the viewer"
fi
[[ $(grep -c '^--- exit status 0: ' <<<"$output") == 2 ]] || fail "config and remove did not both end with 0"

# status, manifest directory, the logged failure
mistakes=(
  "81 vendor-mismatch Err: Validate vendor failed!"
  "82 reserved-vendor Err: Vendor Zorv-Communications is not allowed!"
  "33 freedesktop-name Err: Not allowed to claim org.freedesktop.Viewer"
)
for mistake in "${mistakes[@]}"; do
  read -r expected name message <<<"$mistake"
  run_try validate "$source_dir/examples/mistakes/$name" pilo-viewer
  ((status == expected)) || fail "validate of examples/mistakes/$name ended with $status, not $expected"
  expect_line "./try validate examples/mistakes/$name" "  4 warning $message"
  grep -q "^--- exit status $expected: .\+" <<<"$output" || fail "no meaning shown for status $expected"
done

# What ./try says of a manifest that ondrel cannot take, and the meaning of
# the status: name, status, user, the manifest's setup and first owned
# name, the line about the names, the status line.
viewer_name='{"bus": "pilo.acme.Viewer", "activation": true}'
stays_out="so the package files stay out"
read_cases=(
  "no-vendor|85|pilo-viewer|{\"appName\": \"Viewer\"}|$viewer_name
             (ondrel stops reading it: \"Missing vendor name in JSON\"; the package files stay out)
--- exit status 85: no piloPackageConf.setup.vendor (\"Missing vendor name in JSON\")"
  "bad-app|11|pilo-viewer|{\"appName\": \"Vie-wer\", \"vendor\": \"Acme\"}|$viewer_name
             application 'Vie-wer': not a valid name, $stays_out
--- exit status 11: application name holds other than A-Z a-z 0-9 _ (\"Invalid app name {name}!\")"
  "bad-bus|32|pilo-viewer|{\"appName\": \"Viewer\", \"vendor\": \"Acme\"}|{\"bus\": \"pilo.acme.Vi\$ewer\"}
             D-Bus name 'pilo.acme.Vi\$ewer': not a valid name, $stays_out
--- exit status 32: characters other than A-Z a-z 0-9 . _ (\"Invalid D-Bus name {name}!\")"
  "both-bad|11|pilo-viewer|{\"appName\": \"Vie-wer\", \"vendor\": \"Acme\"}|{\"bus\": \"pilo.acme.Vi\$ewer\"}
             application 'Vie-wer' and D-Bus name 'pilo.acme.Vi\$ewer': neither is a valid name, $stays_out
--- exit status 11: application name holds other than A-Z a-z 0-9 _ (\"Invalid app name {name}!\")"
  "not-pilo-user|42|acme-viewer|{\"appName\": \"Viewer\", \"vendor\": \"Acme\"}|$viewer_name
             application Viewer, D-Bus name pilo.acme.Viewer
--- exit status 42: User name is not started with pilo-!"
)
for case in "${read_cases[@]}"; do
  IFS='|' read -r name expected user setup owned <<<"${case%%$'\n'*}"
  printf '{"piloPackageConf": {"setup": %s}, "resources": {"dbus": {"ownedNames": [%s]}}}\n' \
    "$setup" "$owned" >"$work/$name.json"
  run_try validate "$work/$name.json" "$user"
  ((status == expected)) || fail "validate of the $name manifest ended with $status, not $expected"
  while IFS= read -r line; do
    expect_line "./try validate of the $name manifest" "$line"
  done <<<"${case#*$'\n'}"
done

# The package's files are the author's and ./try reads them as root: a link
# (to a file of root's alone, whose words never show), a FIFO (which must
# not keep ./try waiting) and a file over 1 MiB are refused, whether given
# after USER or found in the package's directory; a FIFO found there is left
# out. Name, how the unit is made, status and line given, status and line
# found.
printf 'words of root alone\n' >"$work/secret"
chmod 0600 -- "$work/secret"
refused_unit=(
  "link|ln -s -- $work/secret|2|try: a package file must not be a symbolic link (none is followed): @|2|try: a package file must not be a symbolic link (none is followed): @"
  "fifo|mkfifo --|2|try: no readable file @|0|--- exit status 0: success, or the manifest names no D-Bus name"
  "large|truncate -s 1048577 --|2|try: a package file must hold at most 1 MiB: @|2|try: a package file must hold at most 1 MiB: @"
)
for case in "${refused_unit[@]}"; do
  IFS='|' read -r name make given_status given_line found_status found_line <<<"$case"
  package=$work/unit-$name
  mkdir -p -- "$package"
  cp -- "$source_dir/examples/viewer/manifest.json" "$source_dir/examples/viewer/pilo.acme.Viewer.xml" "$package/"
  $make "$package/sdkViewer.service"
  run_try validate "$package/manifest.json" pilo-viewer "$package/sdkViewer.service"
  ((status == given_status)) || fail "validate with the $name unit given ended with $status, not $given_status"
  expect_line "./try validate with the $name unit given" "${given_line//@/$package/sdkViewer.service}"
  run_try validate "$package" pilo-viewer
  ((status == found_status)) || fail "validate with the $name unit found ended with $status, not $found_status"
  expect_line "./try validate with the $name unit found" "${found_line//@/$package/sdkViewer.service}"
  if has_line_starting "  unit       "; then
    fail "validate with the $name unit found put a unit in place"
  fi
  if grep -q 'words of root alone' <<<"$output"; then
    fail "validate with the $name unit showed what only root may read"
  fi
done

# A unit that only root may read stays root's alone: so is its copy in the
# sandbox, and so is ondrel's copy of it.
install -m 0600 -- "$source_dir/examples/viewer/sdkViewer.service" "$work/sdkViewer.service"
run_try config "$source_dir/examples/viewer/manifest.json" pilo-viewer "$work/sdkViewer.service"
((status == 0)) || fail "config with a unit of mode 0600 ended with $status"
has_line_starting "  + /etc/systemd/system/sdkViewer-dbus.service  file 0600 root:root, " ||
  fail "config with a unit of mode 0600 made a copy that others may read"

# The staged copy is for everyone only when the file is: a file that denies
# its owner, its group or others is staged as root's alone. Mode of the
# file, mode of its copy. A file that its owner may not read is read only by
# root.
stager=$ondrel_dir/../ondrel-preview/ondrel-stage-file
mode_cases=(0644:0644 0444:0644 0600:0600 0640:0600 0604:0600)
if ((EUID == 0)); then
  mode_cases+=(0244:0600)
else
  echo "not checked without root: a file of mode 0244, which only root may read, is staged with mode 0600"
fi
for modes in "${mode_cases[@]}"; do
  install -m "${modes%:*}" -- "$source_dir/examples/viewer/sdkViewer.service" "$work/mode.service"
  rm -f -- "$work/mode.staged"
  "$stager" "$work/mode.service" "$work/mode.staged" || fail "the stager refused a file of mode ${modes%:*}"
  [[ $(stat -c 0%a -- "$work/mode.staged" 2>/dev/null) == "${modes#*:}" ]] ||
    fail "a file of mode ${modes%:*} is staged with mode $(stat -c 0%a -- "$work/mode.staged" 2>&1), not ${modes#*:}"
done

for path in /etc/dbus-1/system.d/Viewer-ondrel.conf /etc/systemd/system/sdkViewer.service \
  /usr/local/packages/Viewer /usr/local/share/dbus-1/interfaces/pilo.acme.Viewer.xml; do
  if [[ -e $path || -L $path ]]; then
    fail "$path exists on the machine itself"
  fi
done

if ((failures)); then
  echo "--- output of the viewer's config,remove:"
  cat -- "$work/viewer.out"
  exit 1
fi
echo "./try works on every example"
