#!/usr/bin/env bash
# ondrel-preview, installed, run inside the sandbox, which plays the host
# there: each case prepares the host, lists its /etc, /usr/local, /run and
# D-Bus service directories (paths, types, modes, owners, sizes, times, link
# targets and checksums), runs the preview, and checks the output, the exit
# status, that the listing is unchanged, and that no mount, process or file
# of the preview is left.
#
# Usage: preview_test.sh SOURCE_DIR PREVIEW
# Exit status: 0 on success, 1 on a failure, 77 (skipped) when the machine
# cannot make the namespaces, except under CI=true.
set -euo pipefail

source_dir=$1
preview=$2
failures=0
work=$(mktemp -d)
trap '[[ -n ${KEEP-} ]] || rm -rf -- "$work"' EXIT
sandbox=$source_dir/tests/sandbox/ondrel-sandbox
viewer=$source_dir/examples/viewer

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

skip_or_fail() {
  if [[ ${CI-} == true ]]; then
    echo "FAIL: $* (CI must run it)"
    exit 1
  fi
  echo "skipped: $*"
  exit 77
}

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
  "$sandbox" "$root/sandbox" unshare --pid --fork --mount-proc bash "$root/run.sh" "$@" \
    >"$root/sandbox.log" 2>&1 || sandbox_status=$?
  ((sandbox_status != 77)) || skip_or_fail "the sandbox cannot run on this machine: $(cat -- "$root/sandbox.log")"
  if [[ ! -s $root/status ]]; then
    fail "$name: the case did not run: $(cat -- "$root/sandbox.log")"
    output='' status=-1
    return 0
  fi
  output=$(<"$root/output") status=$(<"$root/status")
  if [[ $name != no-namespace ]] && ((status == 77)); then
    skip_or_fail "the preview cannot make its namespaces here: $output"
  fi
  if ! diff -u -- "$root/before" "$root/after" >"$root/state.diff"; then
    fail "$name: the host changed, or the preview left something:
$(head -n 40 -- "$root/state.diff")"
  fi
}

expect_line() {
  grep -qxF -- "$2" <<<"$output" || fail "$1: no line '$2'"
}
has_line_starting() {
  local line
  while IFS= read -r line; do
    [[ $line == "$1"* ]] && return 0
  done <<<"$output"
  return 1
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
expect_line missing-user "  4 warning Err: Username does not exist!"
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
expect_line host-declares "  4 warning Err: The bus name is already occupied by another unit."
expect_line host-declares "--- bus: pilo.acme.Viewer can be started by this machine's bus, but does not run now. The preview"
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

if ((failures)); then
  exit 1
fi
echo "ondrel-preview shows every case and leaves the host as it was"
