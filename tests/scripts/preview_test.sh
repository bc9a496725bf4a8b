#!/usr/bin/env bash
# ondrel-preview, installed, run inside the sandbox, which plays the host
# there: each case prepares the host, lists its /etc, /usr/local, /run and
# D-Bus service directories (paths, types, modes, owners, sizes, times, link
# targets and checksums), runs the preview, and checks the output, the exit
# status, that the listing is unchanged, and that no mount, process or file
# of the preview is left.
#
# Usage: preview_test.sh SOURCE_DIR PREVIEW
# Exit status: 0 on success, 1 on a failure, 77 (skipped) when not run as
# root or when the machine cannot make the namespaces, except under CI=true.
set -euo pipefail

source_dir=$1
preview=$2
# shellcheck source=../support/verdicts.sh
source "$source_dir/tests/support/verdicts.sh"
# Without root the sandbox is a user namespace that maps no uid but its
# root: the preview's checks cannot run as nobody there, and its overlays
# cannot hide a directory of the host that remove takes away.
((EUID == 0)) || skip "ondrel-preview's checks run as nobody and its overlays hide what remove deletes, which needs root"
make_work_dir
sandbox=$source_dir/tests/sandbox/ondrel-sandbox
viewer=$source_dir/examples/viewer

# The host's state: every entry of the directories that the preview
# overlays, with its checksum when it is a file; the mounts and the
# processes of the runner's own namespaces; what the preview left in TMPDIR.
cat >"$work/state.sh" <<'EOF'
for dir in /etc /usr/local /run /usr/share/dbus-1/system-services /lib/dbus-1/system-services; do
  [[ -d $dir ]] || continue
  find "$dir" -printf '%p %y %#m %u:%g %s %T@ %l\n'
  find "$dir" -type f -exec sha256sum -- {} +
done | sort
echo "--- mounts"
cut -d' ' -f4- /proc/self/mountinfo
echo "--- processes (but this listing's)"
ps -e -o pid=,ppid=,comm= | awk -v self=$$ '$1 != self && $2 != self'
echo "--- left in TMPDIR"
ls -A -- "$TMPDIR"
EOF

# Runs a case in a fresh sandbox: SETUP (shell code that prepares the host)
# and the preview's arguments; sets output (stdout and stderr) and status.
output=
status=0
run_case() {
  local name=$1 setup=$2
  shift 2
  local root=$work/$name
  mkdir -p -- "$root/tmp"
  cat >"$root/run.sh" <<EOF
set -u
$setup
export TMPDIR=$root/tmp
bash $work/state.sh >$root/before
"\$@" >$root/output 2>&1
echo \$? >$root/status
bash $work/state.sh >$root/after
EOF
  local sandbox_status=0
  "$sandbox" --show "$work" "$root/sandbox" unshare --pid --fork --mount-proc bash "$root/run.sh" "$@" \
    >"$root/sandbox.log" 2>&1 || sandbox_status=$?
  ((sandbox_status != 77)) || skip "the sandbox cannot run on this machine: $(cat -- "$root/sandbox.log")"
  if [[ ! -s $root/status ]]; then
    fail "$name: the case did not run: $(cat -- "$root/sandbox.log")"
    output='' status=-1
    return 0
  fi
  output=$(<"$root/output") status=$(<"$root/status")
  if [[ $name != no-namespace ]] && ((status == 77)); then
    skip "the preview cannot make its namespaces here: $output"
  fi
  if ! diff -u -- "$root/before" "$root/after" >"$root/state.diff"; then
    fail "$name: the host changed, or the preview left something:
$(head -n 40 -- "$root/state.diff")"
  fi
}

show_output() {
  echo "--- output of $1:"
  printf '%s\n' "$output"
}

# The claim's artefacts as the preview describes them.
policy=/etc/dbus-1/system.d/Viewer-ondrel.conf
artefacts=(
  "$policy  file 0644 root:root, "
  "/etc/systemd/system/sdkViewer-dbus.service  file 0644 root:root, "
  "/etc/systemd/system/sdkViewer-dbus.service.d  directory 0755 root:root"
  "/etc/systemd/system/sdkViewer-dbus.service.d/60-ondrel.conf  file 0644 root:root, "
  "/usr/local/share/dbus-1/interfaces/pilo.acme.Viewer.xml  symbolic link -> /usr/local/packages/Viewer/pilo.acme.Viewer.xml"
  "/usr/local/share/dbus-1/system-services/pilo.acme.Viewer.service  file 0644 root:root, "
)
drop_user='sed -i "/^pilo-viewer:/d" /etc/passwd /etc/group'

# A host with no bus and without the user: config writes the claim, which
# the bus daemon accepts; systemd refuses the unit, whose program is not
# installed.
run_case add-user "$drop_user" "$preview" --add-user config "$viewer" pilo-viewer
((status == 0)) || fail "add-user: ended with $status, not 0"
expect_line add-user "  bus        no system bus runs on this machine: every name counts as free on the bus"
expect_line add-user "  user       pilo-viewer (uid 61100) added to the preview's /etc/passwd and /etc/group"
expect_line add-user "  6 info    Ok: Configured!"
expect_line add-user "--- exit status 0: success, or the manifest names no D-Bus name"
for artefact in "${artefacts[@]}"; do
  has_line_starting "  + $artefact" || fail "add-user: config did not write $artefact"
done
[[ $(grep -c '^  [+~-] ' <<<"$output") == 10 ]] ||
  fail "add-user: not the six artefacts and the four directories above them"
expect_line add-user "  dbus-daemon      $policy: accepted (a bus daemon started on it without a remark)"
has_line_starting "  systemd-analyze  verify sdkViewer-dbus.service (/etc/systemd/system/sdkViewer-dbus.service with /etc/systemd/system/sdkViewer-dbus.service.d/60-ondrel.conf): refused (status " ||
  fail "add-user: systemd-analyze did not refuse the unit"
expect_line add-user "      | sdkViewer-dbus.service: Command /usr/local/packages/Viewer/bin/viewer is not executable: No such file or directory"
((failures == 0)) || show_output add-user

# The same without --add-user: ondrel does not know the user.
failures_before=$failures
run_case missing-user "$drop_user" "$preview" config "$viewer" pilo-viewer
((status == 43)) || fail "missing-user: ended with $status, not 43"
expect_line missing-user "  user       pilo-viewer: this machine does not know it (--add-user adds it to the preview, as a package manager creates it)"
expect_line missing-user "  4 warning Err: Username does not exist! id found no user pilo-viewer."
expect_line missing-user "  (no file written, changed or removed)"
expect_line missing-user "  dbus-daemon      $policy: not there, nothing for the bus daemon to read"
((failures == failures_before)) || show_output missing-user

# The host's bus runs, and one of its service files declares the name: the
# name is not started (its Exec would leave a mark), and config ends with
# 31 without writing anything.
failures_before=$failures
host_bus="mkdir -p /run/dbus /usr/local/share/dbus-1/system-services
printf '%s\n' '[D-BUS Service]' 'Name=pilo.acme.Viewer' 'Exec=/bin/touch $work/activated' \
  >/usr/local/share/dbus-1/system-services/pilo.acme.Viewer.service
cat >$work/bus.conf <<'CONF'
<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"
 \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">
<busconfig>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <servicedir>/usr/local/share/dbus-1/system-services</servicedir>
  <policy context=\"default\">
    <allow user=\"*\"/><allow own=\"*\"/>
    <allow send_destination=\"*\"/><allow receive_sender=\"*\"/>
  </policy>
</busconfig>
CONF
dbus-daemon --nofork --nosyslog --config-file=$work/bus.conf --print-address=3 3>$work/bus.address 2>/dev/null &
for _ in \$(seq 100); do [[ -s $work/bus.address ]] && break; sleep 0.05; done"
run_case host-declares "$host_bus" "$preview" config "$viewer" pilo-viewer
((status == 31)) || fail "host-declares: ended with $status, not 31"
expect_line host-declares "  bus        this machine's system bus answers the inquiries (busctl starts no service there)"
expect_line host-declares "  4 warning Err: The bus name is already occupied by another unit. /usr/local/share/dbus-1/system-services/pilo.acme.Viewer.service declares pilo.acme.Viewer."
expect_line host-declares "  (no file written, changed or removed)"
[[ ! -e $work/activated ]] || fail "host-declares: the preview had the bus start pilo.acme.Viewer"
((failures == failures_before)) || show_output host-declares

# A host with an old policy file; config,remove with a manifest file and a
# unit that systemd accepts: config changes the old file (a diff), remove
# takes away every artefact, the old file too.
failures_before=$failures
old_policy="mkdir -p /etc/dbus-1/system.d && printf '<busconfig/>\n' >$policy"
run_case old-policy "$old_policy" "$preview" config,remove "$viewer/manifest.json" pilo-viewer \
  "$viewer/pilo.acme.Viewer.xml" "$source_dir/tests/fixtures/claim/sdkViewer.service"
((status == 0)) || fail "old-policy: ended with $status, not 0"
has_line_starting "  ~ $policy  file 0644 root:root, " || fail "old-policy: config did not change $policy"
expect_line old-policy "      was file 0644 root:root, 13 bytes"
expect_line old-policy "      | -<busconfig/>"
for artefact in "${artefacts[@]}"; do
  has_line_starting "  - ${artefact%%  *}  (was ${artefact#*  }" || fail "old-policy: remove did not delete ${artefact%%  *}"
done
expect_line old-policy "  dbus-daemon      $policy: not there, nothing for the bus daemon to read"
((failures == failures_before)) || show_output old-policy

# The unit that systemd accepts, once config has written it.
failures_before=$failures
run_case accepted "" "$preview" config "$viewer/manifest.json" pilo-viewer \
  "$source_dir/tests/fixtures/claim/sdkViewer.service"
((status == 0)) || fail "accepted: ended with $status, not 0"
expect_line accepted "  systemd-analyze  verify sdkViewer-dbus.service (/etc/systemd/system/sdkViewer-dbus.service with /etc/systemd/system/sdkViewer-dbus.service.d/60-ondrel.conf): accepted"
((failures == failures_before)) || show_output accepted

# A package whose unit names man pages with options for man: "-C FILE" reads
# the package's own man configuration, whose DEFINEs make the package's
# program its nroff, troff, pager and the rest, and "-P", "-H" name it as the
# pager and the browser. Were man run for the unit's Documentation=, that
# program would run and leave a mark in the test's own directory, which lies
# outside the overlays. None runs, and systemd's verdict on the unit stands.
failures_before=$failures
if ! command -v man >/dev/null; then
  [[ ${CI-} != true ]] || fail "man-documentation: man is missing (Debian package man-db); CI must install it"
  echo "note: man is missing, so the man-documentation case shows nothing"
fi
marks=$work/marks
mkdir -m 1777 -- "$marks"
doc=$work/doc-package
mkdir -p -- "$doc"
printf '%s\n' '{"piloPackageConf": {"setup": {"appName": "Doc", "vendor": "Acme"}},' \
  ' "resources": {"dbus": {"ownedNames": [{"bus": "pilo.acme.Doc", "activation": true}]}}}' >"$doc/manifest.json"
own=/usr/local/packages/Doc
cat >"$doc/sdkDoc.service" <<EOF_UNIT
[Unit]
Description=Acme Doc
Documentation=man:ls(-C$own/man.conf) man:ls(-P$own/program) man:ls(-H$own/program)
Documentation=man:ls(-C$own/man.conf,1) man:ls(1)

[Service]
User=pilo-viewer
ExecStart=/bin/true
EOF_UNIT
# The rest of the package, as a package manager installs it: the program, a
# page of its own named ls (no formatted copy of it is kept anywhere, so man
# would format it) and the configuration.
doc_files="mkdir -p $own/man/man1
printf '%s\n' '#!/bin/sh' 'touch $marks/\"\$(id -u)-\${0##*/}-\$\$\"' 'cat >/dev/null 2>&1' >$own/program
chmod 0755 $own/program
printf '%s\n' '.TH LS 1' '.SH NAME' 'ls \\- the package s own page' >$own/man/man1/ls.1
{
  printf '%s\n' 'MANDATORY_MANPATH $own/man' NOCACHE
  for tool in nroff troff pager cat tbl eqn col vgrind refer grap pic compressor browser htmlpager; do
    printf 'DEFINE %s %s\n' \"\$tool\" $own/program
  done
} >$own/man.conf"
run_case man-documentation "$doc_files" "$preview" --add-user config "$doc" pilo-viewer
((status == 0)) || fail "man-documentation: ended with $status, not 0"
[[ -z $(ls -A -- "$marks") ]] || fail "man-documentation: the package's program ran: $(ls -A -- "$marks")"
expect_line man-documentation "  systemd-analyze  verify sdkDoc-dbus.service (/etc/systemd/system/sdkDoc-dbus.service with /etc/systemd/system/sdkDoc-dbus.service.d/60-ondrel.conf): accepted"
((failures == failures_before)) || show_output man-documentation

# The ids that the checks must not run under, as they are taken: the uid
# and the gid of a running process, a user and a group of /etc; nobody's
# too. The highest ids below 2^31 - 1 are taken, where the preview looks
# first.
taken_ids=(2147483646 2147483645 2147483644 2147483643 65534)
holders="setpriv --reuid=2147483646 --clear-groups sleep 600 &
setpriv --regid=2147483645 --clear-groups sleep 600 &
echo 'probe-holder:x:2147483644:0::/nonexistent:/usr/sbin/nologin' >>/etc/passwd
echo 'probe-holders:x:2147483643:' >>/etc/group"

# What the checks run as: a stand-in for each daemon, first on PATH, says
# what it runs as and whether it can write where anyone may (a directory of
# the host's /usr/local, /var/tmp, /dev/shm) and whether it sees the test's
# own directory in /tmp, then runs the real one. The unit is root's alone
# (0600), and so is its copy: the daemons read it through the copy that the
# checks show them.
failures_before=$failures
probe_tag=${work##*/}
trap '[[ -n ${KEEP-} ]] || rm -rf -- "$work" /var/tmp/ondrel-probe-"$probe_tag" /dev/shm/ondrel-probe-"$probe_tag"' EXIT
install -m 0600 -- "$source_dir/tests/fixtures/claim/sdkViewer.service" "$work/sdkViewer.service"
probes="mkdir -p -m 1777 /usr/local/probe && mkdir -p /usr/local/probe-bin
cat >/usr/local/probe-bin/systemd-analyze <<'PROBE'
#!/bin/bash
name=\${0##*/}
field() { sed -n \"s/^\$1:[[:space:]]*//p\" /proc/self/status; }
say() { echo \"probe \$name: \$*\" >&2; }
say \"uid \$(id -u), groups \$(id -G), CapEff \$(field CapEff), CapBnd \$(field CapBnd), NoNewPrivs \$(field NoNewPrivs)\"
for place in /usr/local/probe /var/tmp /dev/shm; do
  if error=\$(touch -- \"\$place/ondrel-probe-$probe_tag\" 2>&1); then say \"wrote into \$place\"; else say \"\$place: \${error##*: }\"; fi
done
[[ ! -e $work ]] || say 'sees $work'
exec /usr/bin/\$name \"\$@\"
PROBE
chmod 0755 /usr/local/probe-bin/systemd-analyze
cp -p /usr/local/probe-bin/systemd-analyze /usr/local/probe-bin/dbus-daemon
export PATH=/usr/local/probe-bin:\$PATH
$holders"
run_case verifier "$probes" "$preview" config "$viewer/manifest.json" pilo-viewer "$work/sdkViewer.service"
((status == 0)) || fail "verifier: ended with $status, not 0"
has_line_starting "  + /etc/systemd/system/sdkViewer-dbus.service  file 0600 root:root, " ||
  fail "verifier: the unit copy is not root's alone"
expect_line verifier "  dbus-daemon      $policy: read, with these remarks:"
expect_line verifier "  systemd-analyze  verify sdkViewer-dbus.service (/etc/systemd/system/sdkViewer-dbus.service with /etc/systemd/system/sdkViewer-dbus.service.d/60-ondrel.conf): accepted, with these remarks:"
# Both daemons run under one uid and gid that nothing else has.
verifier_id=$(sed -n 's/^      | probe dbus-daemon: uid \([0-9]*\), .*/\1/p' <<<"$output")
[[ -n $verifier_id ]] || fail "verifier: the bus daemon did not say what it runs as"
for id in "${taken_ids[@]}"; do
  [[ $verifier_id != "$id" ]] || fail "verifier: the checks ran as $id, which is taken"
done
if cut -d: -f3,4 /etc/passwd /etc/group | tr ':' '\n' | grep -qxF -- "$verifier_id"; then
  fail "verifier: the checks ran as $verifier_id, which this machine's /etc knows"
fi
for daemon in dbus-daemon systemd-analyze; do
  expect_line verifier "      | probe $daemon: uid $verifier_id, groups $verifier_id, CapEff 0000000000000000, CapBnd 0000000000000000, NoNewPrivs 1"
  for place in /usr/local/probe /var/tmp /dev/shm; do
    expect_line verifier "      | probe $daemon: $place: Read-only file system"
  done
done
if grep -q '| probe .*: \(wrote\|sees\) ' <<<"$output"; then
  fail "verifier: a daemon wrote to the host or saw the test's directory"
fi
((failures == failures_before)) || show_output verifier

# The package's files are read as root before anything is previewed: a link
# (to a file of root's alone), a FIFO (which must not keep the preview
# waiting) and a file over 1 MiB are refused. Name, how the unit is made,
# the line (@: the unit's path).
printf 'words of root alone\n' >"$work/secret"
chmod 0600 -- "$work/secret"
refused_unit=(
  "link|ln -s -- $work/secret|a package file must not be a symbolic link (none is followed): @"
  "fifo|mkfifo --|no readable file @"
  "large|truncate -s 1048577 --|a package file must hold at most 1 MiB: @"
)
for case in "${refused_unit[@]}"; do
  IFS='|' read -r name make line <<<"$case"
  failures_before=$failures
  unit=$work/unit-$name/sdkViewer.service
  mkdir -p -- "${unit%/*}"
  $make "$unit"
  run_case "unit-$name" "" timeout 60 "$preview" validate "$viewer/manifest.json" pilo-viewer "$unit"
  ((status == 2)) || fail "unit-$name: ended with $status, not 2"
  expect_line "unit-$name" "ondrel-preview: ${line//@/$unit}"
  ((failures == failures_before)) || show_output "unit-$name"
done

# No namespace to be had: not root enough to mount (no CAP_SYS_ADMIN) and no
# user namespaces allowed (a limit of 0, set in a user namespace of the
# case's own, so that the machine's stays as it is).
failures_before=$failures
run_case no-namespace "" unshare --user --map-root-user bash -c \
  'echo 0 >/proc/sys/user/max_user_namespaces && exec setpriv --bounding-set=-sys_admin -- "$@"' \
  limited "$preview" --add-user config "$viewer" pilo-viewer
((status == 77)) || fail "no-namespace: ended with $status, not 77"
expect_line no-namespace "ondrel-preview: cannot make a private mount namespace, so nothing is previewed (and nothing changed)."
[[ $(wc -l <<<"$output") == 3 ]] || fail "no-namespace: more than the three lines of the refusal"
((failures == failures_before)) || show_output no-namespace

conclude "ondrel-preview shows every case and leaves the host as it was"
