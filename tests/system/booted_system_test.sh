#!/usr/bin/env bash
# The booted-system suite: a root of the Debian release that this machine
# runs (12 or 13) made with mmdebstrap from Debian's packages (cached
# outside the source tree, tests/support/cached_root.sh), booted with
# systemd-nspawn, with systemd as its PID 1, journald and the chosen system
# bus. ondrel's own Debian package and an application package built here
# from the example maintainer scripts and examples/viewer (all of them
# built with this release's compiler and libraries) go through real dpkg:
# install, a
# call that activates the application, the policy, the two units'
# conflict, upgrades with the old version running and stopped, an
# administrator's drop-in, removal and purge, a failed install, an aborted
# upgrade, a package directory deleted by hand; the same application built
# with debhelper from examples/debian-package, installed, activated and
# purged; and the hand-made package installed into a chroot of the root that
# nothing has booted. It judges
# with busctl, systemctl, the journal and dpkg's database.
#
# Usage: booted_system_test.sh SOURCE_DIR DEB_DIR WORK_DIR VIEWER BUS
#   DEB_DIR ondrel's Debian package (ondrel_*.deb) is there
#   VIEWER  the application's program (tests/system/viewer.cpp, built)
#   BUS     dbus-daemon or dbus-broker
# Environment: ONDREL_SYSTEM_CACHE, the directory of the cached root
#   (default $XDG_CACHE_HOME/ondrel-system-tests, else
#   /var/cache/ondrel-system-tests); ONDREL_BOOTED_SUITE, the release that
#   boots (bookworm or trixie, default the one in /etc/os-release).
# Exit status: 0 when every verdict holds, 1 when one does not, 77 (skipped)
# when this machine cannot build or boot the root, except under CI=true,
# where that fails.
#
# Nothing reaches the machine's own /etc, /usr/local or /run: the suite runs
# in private mount and PID namespaces with a tmpfs over /run, and everything
# in them, the booted machine included, dies with the suite, also when the
# suite is killed.
set -euo pipefail

if [[ ${1-} == --inside ]]; then
  inside=1
  root_tar=$2
  shift 2
else
  inside=0
fi
source_dir=$(realpath -- "${1:?usage: booted_system_test.sh SOURCE_DIR DEB_DIR WORK_DIR VIEWER BUS}")
deb_dir=$(realpath -m -- "${2:?}")
work=$3
viewer_program=${4:?}
bus=${5:?}
# shellcheck source=../support/verdicts.sh
source "$source_dir/tests/support/verdicts.sh"
# shellcheck source=../support/cached_root.sh
source "$source_dir/tests/support/cached_root.sh"
# shellcheck source=../support/cgroups.sh
source "$source_dir/tests/support/cgroups.sh"
# shellcheck source=../support/autopkgtest_checks.sh
source "$source_dir/tests/support/autopkgtest_checks.sh"

# The release that boots: the one this machine runs, so that what the build
# tree holds (ondrel's package, the application's program) was built with
# that release's compiler and libraries.
suite=${ONDREL_BOOTED_SUITE:-$(. /etc/os-release && echo "${VERSION_CODENAME-}")}
case $suite in
  bookworm | trixie) ;;
  *) skip "the booted suite boots Debian 12 (bookworm) or 13 (trixie), not '$suite' (set ONDREL_BOOTED_SUITE)" ;;
esac
# The root's packages. The cached root is keyed on this list and the
# command that makes it.
readonly packages=systemd,systemd-sysv,dbus,dbus-broker,libsystemd0,man-db
readonly mmdebstrap_args=(--variant=minbase --include="$packages" --mode=root --format=tar)

outside() {
  [[ $bus == dbus-daemon || $bus == dbus-broker ]] || {
    echo "BUS is dbus-daemon or dbus-broker, not '$bus'"
    exit 2
  }
  ((EUID == 0)) || skip "the booted suite runs as root"
  need_tools "apt-get install mmdebstrap systemd-container util-linux dpkg-dev debhelper cmake" \
    mmdebstrap systemd-nspawn unshare nsenter flock dpkg-deb dpkg-buildpackage dh tar sha256sum
  [[ -x $viewer_program ]] || {
    echo "FAIL: the application program $viewer_program is not built"
    exit 1
  }
  unshare --mount --pid --fork true 2>/dev/null || skip "this machine cannot make mount and PID namespaces"

  rm -rf -- "$work"
  mkdir -p -- "$work/debs"
  work=$(realpath -- "$work")

  # Both buses' runs may start at once: one makes the root, the other waits.
  cached_root_tar "$(root_cache_dir)" "$suite" "$work/mmdebstrap.log" "${mmdebstrap_args[@]}" ||
    skip "mmdebstrap could not make the $suite root (no access to Debian's packages?)"
  build_packages

  # Everything from here on, the booted machine included, lives in private
  # mount and PID namespaces: when the suite ends or is killed, the kernel
  # ends every process in them and drops every mount.
  exec unshare --mount --propagation private --pid --fork --kill-child --mount-proc \
    bash "$0" --inside "$root_tar" "$source_dir" "$deb_dir" "$work" "$viewer_program" "$bus"
}

# ondrel's package, as its source package builds it (the fixture deb), and
# the versions of the application package that the cases install.
build_packages() {
  local debs=("$deb_dir"/ondrel_*.deb)
  [[ -f ${debs[0]} ]] || skip "no ondrel package in $deb_dir (packaging.deb did not make it)"
  cp -- "${debs[@]}" "$work/debs/"
  local version
  for version in 1.4.2 2.0.0 2.1.0 2.2.0; do
    application_package "$version" good
  done
  # A version whose unit never lets itself be stopped: its process ignores
  # SIGTERM and systemd would wait for ever.
  application_package 9.0.0 stubborn
  # A version that ships no unit although its manifest asks for activation:
  # config ends with 92.
  application_package 1.4.1 without-unit
  # A version whose preinst fails: dpkg aborts the upgrade.
  application_package 3.0.0 failing-preinst
  debhelper_package debhelper
  debhelper_package sysusers
  # Another application that claims the same name; one that reuses the
  # appName Viewer for a name of its own; and one that claims nothing.
  other_package rival-viewer Rival pilo-rival pilo.acme.Viewer
  other_package viewer-copy Viewer pilo-viewercopy pilo.acme.ViewerCopy
  other_package viewer-sub ViewerSub pilo-viewersub pilo.acme.Viewer.Sub
  other_package unrelated "" "" ""
}

# debhelper_package KIND: acme-viewer_1.4.2_KIND.deb in debs/, built by
# dpkg-buildpackage from a copy of examples/debian-package, with the ondrel
# addon as ondrel's package installs it (unpacked from it). KIND debhelper
# is the example as it stands; sysusers makes the user with
# dh_installsysusers.
debhelper_package() {
  local kind=$1 tree=$work/debhelper-$1/acme-viewer addon=$work/addon
  if [[ ! -d $addon ]]; then
    dpkg-deb -x "$work"/debs/ondrel_*.deb "$addon"
  fi
  mkdir -p -- "${tree%/*}"
  cp -RL -- "$source_dir/examples/debian-package" "$tree"
  if [[ $kind == sysusers ]]; then
    printf 'u pilo-viewer - "Acme Viewer" /nonexistent /usr/sbin/nologin\n' >"$tree/debian/acme-viewer.sysusers"
    sed -i 's/^Build-Depends: /&dh-sequence-installsysusers, /' -- "$tree/debian/control"
  fi
  if ! (cd "$tree" && with_own_build_flags PERL5LIB="$addon/usr/share/perl5" PATH="$addon/usr/bin:$PATH" \
    DH_AUTOSCRIPTDIR="$addon/usr/share/debhelper/autoscripts" dpkg-buildpackage -us -uc -b -d) >"$work/debhelper-$kind.log" 2>&1; then
    tail -n 30 -- "$work/debhelper-$kind.log"
    echo "FAIL: dpkg-buildpackage of examples/debian-package ($kind)"
    exit 1
  fi
  cp -- "${tree%/*}/acme-viewer_1.4.2_$(dpkg --print-architecture).deb" "$work/debs/acme-viewer_1.4.2_$kind.deb"
}

# other_package NAME APP USER BUS: NAME_1.0_all.deb in debs/, another
# application's package (the lifecycle helper's calls, as the examples
# make them), whose manifest /usr/local/packages/NAME/manifest.json claims
# BUS for APP without activation. Without APP: a package that claims
# nothing.
other_package() {
  local name=$1 app=$2 user=$3 bus=$4
  local tree=$work/packages/$name dir=/usr/local/packages/$name script
  mkdir -p -- "$tree/DEBIAN"
  if [[ -n $app ]]; then
    mkdir -p -- "$tree$dir"
    printf '{"piloPackageConf": {"setup": {"appName": "%s", "vendor": "Acme"}},\n "resources": {"dbus": {"ownedNames": [{"bus": "%s", "activation": false}]}}}\n' \
      "$app" "$bus" >"$tree$dir/manifest.json"
    for script in postinst prerm postrm; do
      sed -e "s|--package=acme-viewer --app=Viewer --user=pilo-viewer|--package=$name --app=$app --manifest=$dir/manifest.json --user=$user|" \
        -- "$source_dir/examples/maintainer-scripts/$script" >"$tree/DEBIAN/$script"
      chmod 0755 -- "$tree/DEBIAN/$script"
    done
  else
    mkdir -p -- "$tree/usr/share/doc/$name"
    echo "$name" >"$tree/usr/share/doc/$name/README"
  fi
  {
    echo "Package: $name"
    echo "Version: 1.0"
    echo "Architecture: all"
    echo "Maintainer: ondrel maintainers <ondrel@example.org>"
    [[ -z $app ]] || echo "Depends: ondrel"
    echo "Description: a package of the booted suite's lifecycle cases"
    echo " ${app:+It claims $bus for $app through ondrel.}${app:-It claims nothing.}"
  } >"$tree/DEBIAN/control"
  dpkg-deb --root-owner-group -Znone --build "$tree" "$work/debs/${name}_1.0_all.deb" >/dev/null
}

# application_package VERSION KIND: acme-viewer_VERSION_all.deb in debs/.
application_package() {
  local version=$1 kind=$2
  local tree=$work/packages/$version
  mkdir -p -- "$tree/DEBIAN" "$tree/usr/local/packages/Viewer/bin" "$tree/etc/systemd/system"
  sed "s/\"version\": \"1.4.2\"/\"version\": \"$version\"/" -- "$source_dir/examples/viewer/manifest.json" \
    >"$tree/usr/local/packages/Viewer/manifest.json"
  cp -- "$source_dir/examples/viewer/pilo.acme.Viewer.xml" "$tree/usr/local/packages/Viewer/"
  install -m 0755 -- "$viewer_program" "$tree/usr/local/packages/Viewer/bin/viewer"
  if [[ $kind != without-unit ]]; then
    sed "s/^Description=Acme Viewer$/Description=Acme Viewer $version/" -- "$source_dir/examples/viewer/sdkViewer.service" \
      >"$tree/etc/systemd/system/sdkViewer.service"
    if [[ $kind == stubborn ]]; then
      sed -i -e 's|^ExecStart=.*|ExecStart=/bin/sh -c "trap \x27\x27 TERM; exec /usr/local/packages/Viewer/bin/viewer"|' \
        -e 's|^\[Service\]$|&\nTimeoutStopSec=infinity|' -- "$tree/etc/systemd/system/sdkViewer.service"
    fi
    echo /etc/systemd/system/sdkViewer.service >"$tree/DEBIAN/conffiles"
  fi
  # The lifecycle benchmark may compare other scripts.
  local script scripts=${ONDREL_BENCH_SCRIPTS:-$source_dir/examples/maintainer-scripts}
  for script in postinst prerm postrm; do
    install -m 0755 -- "$scripts/$script" "$tree/DEBIAN/$script"
  done
  if [[ $kind == failing-preinst ]]; then
    printf '#!/bin/sh\necho "acme-viewer preinst: refusing on purpose" >&2\nexit 1\n' >"$tree/DEBIAN/preinst"
    chmod 0755 -- "$tree/DEBIAN/preinst"
  fi
  cat >"$tree/DEBIAN/control" <<EOF
Package: acme-viewer
Version: $version
Architecture: $(dpkg --print-architecture)
Maintainer: ondrel maintainers <ondrel@example.org>
Depends: ondrel
Section: misc
Priority: optional
Description: Acme's Viewer, the booted suite's application
 Claims pilo.acme.Viewer on the system bus through ondrel.
EOF
  dpkg-deb --root-owner-group -Znone --build "$tree" "$work/debs/acme-viewer_${version}_$kind.deb" >/dev/null
}

if ((!inside)); then
  outside
fi

# ---------------------------------------------------------------------------
# Inside the private namespaces.

root=$work/root
leader=
passes=0

pass() {
  passes=$((passes + 1))
  echo "ok: $*"
}
# check WHAT COMMAND...: a verdict that holds when the command succeeds.
check() {
  local what=$1
  shift
  if "$@"; then
    pass "$what"
  else
    fail "$what"
  fi
}

stop_machine() {
  if [[ -n $leader ]] && kill -0 "$leader" 2>/dev/null; then
    # nspawn answers SIGTERM with --kill-signal to the machine's PID 1, an
    # orderly shutdown; what is left after 20 s is killed.
    kill -TERM "$leader" 2>/dev/null || true
    local tries=0
    while kill -0 "$leader" 2>/dev/null && ((tries < 200)); do
      sleep 0.1
      tries=$((tries + 1))
    done
    kill -KILL "$leader" 2>/dev/null || true
    wait "$leader" 2>/dev/null || true
  fi
  leader=
}
cleanup() {
  stop_machine
  remove_own_cgroups
  umount -R "$root/proc" 2>/dev/null || true
  rm -rf -- "$root" "$work/chroot"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

mount -t tmpfs -o mode=0755 tmpfs /run

# unpack_root DIR: a fresh copy of the cached root.
unpack_root() {
  rm -rf -- "$1"
  mkdir -p -- "$1"
  tar -C "$1" -xf "$root_tar"
  mkdir -p -- "$1/root/debs"
  cp -- "$work"/debs/*.deb "$1/root/debs/"
}
ondrel_deb=$(basename -- "$work"/debs/ondrel_*.deb)

# ---------------------------------------------------------------------------
# The chroot: the root that nothing booted, with a /run/systemd/system left
# behind (as an image build or a rescue chroot has it) and no journal.

in_chroot() {
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    chroot "$work/chroot" "$@"
}

chroot_cases() {
  echo "--- a chroot of the root, no systemd running, no journal"
  unpack_root "$work/chroot"
  mount -t proc proc "$work/chroot/proc"
  mkdir -p -- "$work/chroot/run/systemd/system"
  local out
  in_chroot dpkg -i "/root/debs/$ondrel_deb" >"$work/chroot-ondrel.log" 2>&1 ||
    fail "chroot: ondrel installs: $(cat -- "$work/chroot-ondrel.log")"

  out=$(in_chroot dpkg -i /root/debs/acme-viewer_1.4.1_without-unit.deb 2>&1) && fail "chroot: a failing install fails"
  check "chroot: a failed install shows ondrel's lines without a journal" \
    contains "$out" "Err: Failed to create service file!"

  out=$(in_chroot dpkg -i /root/debs/acme-viewer_1.4.2_good.deb 2>&1) || fail "chroot: the fixed version installs: $out"
  check "chroot: the install says nothing of daemon-reload (no systemd runs)" lacks "$out" daemon-reload
  check "chroot: acme-viewer is installed" \
    equals "$(in_chroot dpkg-query -W -f "\${Status}" acme-viewer)" "install ok installed"
  check "chroot: the package created its user" quietly in_chroot getent passwd pilo-viewer
  out=$(in_chroot dpkg -P acme-viewer 2>&1) || fail "chroot: purge: $out"
  check "chroot: purge takes the claim away" claim_gone "$work/chroot"
  umount "$work/chroot/proc"
  rm -rf -- "$work/chroot"
}

# ---------------------------------------------------------------------------
# The booted machine.

boot() {
  unpack_root "$root"
  # Which unit is dbus.service: dbus-broker's package makes itself the bus
  # through an alias in /etc (on Debian 12 and 13 alike); without it,
  # dbus-daemon's own unit of that name is the bus.
  local alias=$root/etc/systemd/system/dbus.service
  if [[ $bus == dbus-daemon ]]; then
    rm -f -- "$alias"
  elif [[ ! -L $alias ]]; then
    ln -s -- "$(cd "$root" && find usr/lib/systemd/system lib/systemd/system -maxdepth 1 -name dbus-broker.service -printf '/%p\n' 2>/dev/null | head -n 1)" "$alias"
  fi
  # A user that is neither root nor the application's.
  chroot "$root" useradd --system --no-create-home --shell /usr/sbin/nologin pilo-other
  # The host has no systemd: nspawn neither registers the machine nor asks
  # for a scope, and gives it the host's cgroup hierarchy in its own group.
  local layout=0
  [[ $(stat -f -c %T /sys/fs/cgroup) == cgroup2fs ]] && layout=1
  # nspawn makes the machine's groups below its own: a group of this run's
  # keeps the other bus's machine, and any other run's, out of them.
  own_cgroups "ondrel-booted-$bus-$SRANDOM"
  (
    enter_own_cgroups
    SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=$layout exec systemd-nspawn --quiet --boot --keep-unit --register=no \
      --directory="$root" --machine="ondrel-$bus" --private-network --link-journal=no \
      --resolv-conf=off --timezone=off --console=passive --kill-signal=SIGRTMIN+3
  ) >"$work/console-$bus.log" 2>&1 </dev/null &
  leader=$!
  # The machine's PID 1 is the child of nspawn that runs systemd; before it
  # there is nspawn's own transient child.
  local tries=0 child state=offline
  machine_pid=
  while :; do
    for child in $(cat "/proc/$leader/task/$leader/children" 2>/dev/null || true); do
      [[ $(readlink "/proc/$child/exe" 2>/dev/null || true) == */systemd ]] && machine_pid=$child
    done
    if [[ -n $machine_pid ]]; then
      state=$(in_machine timeout 60 systemctl is-system-running --wait 2>/dev/null || true)
      [[ $state == offline || -z $state ]] || break
    fi
    if ! kill -0 "$leader" 2>/dev/null || ((tries++ > 600)); then
      cat -- "$work/console-$bus.log"
      [[ -n $machine_pid ]] || skip "systemd-nspawn cannot boot the root on this machine"
      echo "FAIL: the machine did not come up: '$state'"
      exit 1
    fi
    sleep 0.05
  done
  case $state in
    running | degraded) ;;
    *)
      cat -- "$work/console-$bus.log"
      echo "FAIL: the machine did not come up: '$state'"
      exit 1
      ;;
  esac
  local bus_unit expected=dbus.service
  [[ $bus == dbus-daemon ]] || expected=dbus-broker.service
  bus_unit=$(in_machine systemctl show -P Id dbus.service)
  echo "booted $suite ($(in_machine systemctl --version | head -n 1)), state $state, dbus.service is $bus_unit"
  check "the system bus is $bus" equals "$bus_unit" "$expected"
}

# in_machine COMMAND...: runs the command as root in the booted machine, as
# a root shell there would, with a clean environment.
in_machine() {
  nsenter --target "$machine_pid" --mount --uts --ipc --net --pid --cgroup --root --wd -- \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive HOME=/root "$@"
}
# as_user USER COMMAND...: the same as another user, without a login.
as_user() {
  local user=$1
  shift
  in_machine setpriv --reuid="$user" --regid="$user" --init-groups -- "$@"
}

now() { in_machine date +%s.%N; }
bus_reload() {
  in_machine busctl call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus ReloadConfig >/dev/null
}

# ondrel's lines since the time, messages only.
ondrel_lines() {
  in_machine journalctl --sync
  in_machine journalctl --quiet --no-pager --identifier=ondrel --since="@$1" --output=cat
}
# The units that systemd began to start since the time.
units_started() {
  in_machine journalctl --sync
  in_machine journalctl --quiet --no-pager --since="@$1" MESSAGE_ID=7d4958e842da4a758f6c1cdc7b36dcc5 \
    --output=cat --output-fields=UNIT
}
no_viewer_unit_started() {
  local started
  started=$(units_started "$1" | grep sdkViewer || true)
  [[ -z $started ]] || {
    echo "  started: $started"
    return 1
  }
}
package_status() {
  local status
  status=$(in_machine dpkg-query -W -f "\${Status} \${Version}" acme-viewer 2>/dev/null || true)
  case $status in
    "" | *" not-installed"*) echo "not installed" ;;
    *) echo "$status" ;;
  esac
}
status_is() {
  local status
  status=$(package_status)
  [[ $status == "$1" ]] || {
    echo "  dpkg: $status"
    return 1
  }
}
# apt_said ACTION ARGUMENT...: apt-get ACTION as an administrator runs it
# (a package file to install, or a package's name); what it says on
# standard output, its status returned.
apt_said() {
  in_machine apt-get "$1" -y -q --allow-downgrades -o Dpkg::Use-Pty=0 "${@:2}" 2>&1
}
# apt_in_machine ACTION ARGUMENT...: the same, what it said kept in
# apt.log and shown when it fails.
apt_in_machine() {
  local log=$work/apt.log
  if apt_said "$@" >"$log"; then
    return 0
  fi
  indent <"$log"
  return 1
}
# After every case: apt still installs and removes a package that has
# nothing to do with any claim, and dpkg lists no package in a half state
# but the one given.
apt_works() {
  apt_in_machine install /root/debs/unrelated_1.0_all.deb && apt_in_machine purge unrelated || return 1
  local half
  half=$(in_machine dpkg-query -W -f "\${db:Status-Abbrev} \${Package}\n" |
    awk -v allowed="${1-}" '$1 !~ /^(ii|rc|un|pn)$/ && $2 != allowed')
  [[ -z $half ]] || {
    echo "  in a half state: $half"
    return 1
  }
}
# The last apt run warned of nothing it left behind (dpkg's "directory
# ... not empty so not removed").
left_nothing() {
  lacks "$(cat -- "$work/apt.log")" "not empty so not removed"
}
# Whether anything holds the name, as the bus says.
name_held() {
  [[ $(in_machine busctl call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus NameHasOwner s "$1") == "b true" ]]
}
dpkg_in_machine() {
  local log=$work/dpkg.log
  if in_machine dpkg "$@" >"$log" 2>&1; then
    return 0
  fi
  indent <"$log"
  return 1
}
# The answer of a method of the application, as user, in 10 s at most:
# the serving process's id, or nothing.
call_pid() {
  local user=$1 interface=$2 method=$3 out
  out=$(as_user "$user" busctl --timeout=10 call pilo.acme.Viewer /pilo/acme/Viewer "$interface" "$method" 2>&1) || {
    echo "  $user: $interface.$method: $out" >&2
    # What systemd says of the application's units, for a failed call.
    in_machine journalctl --quiet --no-pager -n 8 -u sdkViewer-dbus.service -u sdkViewer.service 2>&1 | indent >&2
    return 0
  }
  echo "${out#u }"
}
unit_of_pid() { in_machine sh -c "grep -o '[^/]*\\.service' /proc/$1/cgroup 2>/dev/null | head -n 1"; }
is_active() { [[ $(in_machine systemctl is-active "$1") == active ]]; }
is_inactive() { [[ $(in_machine systemctl is-active "$1") != active ]]; }
indent() { sed 's/^/  | /'; }
quietly() { "$@" >/dev/null; }
not() { ! "$@"; }
contains() { [[ $1 == *"$2"* ]] || { echo "  no '$2' in:" && indent <<<"$1"; return 1; }; }
lacks() { [[ $1 != *"$2"* ]] || { echo "  '$2' in:" && indent <<<"$1"; return 1; }; }
equals() { [[ $1 == "$2" ]] || { echo "  got:" && indent <<<"$1"; return 1; }; }
# answers USER INTERFACE: the application answers the user's call of Pid.
answers() { [[ -n $(call_pid "$1" "$2" Pid) ]]; }
claim_files=(/etc/dbus-1/system.d/Viewer-ondrel.conf /usr/local/share/dbus-1/interfaces/pilo.acme.Viewer.xml
  /usr/local/share/dbus-1/system-services/pilo.acme.Viewer.service /etc/systemd/system/sdkViewer-dbus.service
  /etc/systemd/system/sdkViewer-dbus.service.d/60-ondrel.conf)
claim_complete() {
  local file
  for file in "${claim_files[@]}"; do
    [[ -e $1$file || -L $1$file ]] || {
      echo "  missing $file"
      return 1
    }
  done
}
claim_gone() {
  local file
  for file in "${claim_files[@]}"; do
    [[ ! -e $1$file && ! -L $1$file ]] || {
      echo "  left: $file"
      return 1
    }
  done
}
# Until a process owns the name (at most 10 s): a unit of Type=simple is
# started before its program asks for the name, and a call before that
# would activate the other unit.
wait_for_owner() {
  local tries=0
  until in_machine busctl list --no-legend --acquired | awk '$1 == "pilo.acme.Viewer" && $2 != "-" { found = 1 } END { exit !found }'; do
    ((tries++ < 100)) || return 1
    sleep 0.1
  done
}
stop_viewer() { in_machine systemctl stop sdkViewer.service sdkViewer-dbus.service >/dev/null 2>&1 || true; }

booted_cases() {
  local t out pid first second
  echo "--- the booted machine on $bus"
  dpkg_in_machine -i "/root/debs/$ondrel_deb" || fail "ondrel's package installs"

  echo "--- install"
  t=$(now)
  check "install: apt installs acme-viewer" apt_in_machine install /root/debs/acme-viewer_1.4.2_good.deb
  check "install: installed" status_is "install ok installed 1.4.2"
  check "install: the package created its user" quietly in_machine getent passwd pilo-viewer
  check "install: the claim is in place" claim_complete "$root"
  check "install: config said Configured" contains "$(ondrel_lines "$t")" "Ok: Configured!"
  check "install: nothing started the application" no_viewer_unit_started "$t"

  echo "--- validate, config, remove of the installed name that nothing runs"
  t=$(now)
  local command
  for command in validate remove config; do
    t=$(now)
    in_machine "/usr/libexec/ondrel/$command" /usr/local/packages/Viewer/manifest.json pilo-viewer || true
    check "$command starts no unit" no_viewer_unit_started "$t"
    stop_viewer
  done
  # What remove and config changed: the units and the bus catch up.
  in_machine systemctl daemon-reload
  bus_reload

  echo "--- activation by an unprivileged user"
  t=$(now)
  first=$(call_pid pilo-other pilo.acme.Viewer.Process SlowPid)
  check "a call that takes a second is answered after activation" [ -n "$first" ]
  second=$(call_pid pilo-other pilo.acme.Viewer.Process Pid)
  check "two calls in a row are served by one process ($first, $second)" equals "$second" "${first:-a pid}"
  check "the activated unit keeps running" is_active sdkViewer-dbus.service
  if [[ -n $second ]]; then
    check "the activated process runs in sdkViewer-dbus.service" equals "$(unit_of_pid "$second")" sdkViewer-dbus.service
  fi

  echo "--- the policy"
  in_machine systemctl start sdkViewer.service
  wait_for_owner || echo "  nobody took pilo.acme.Viewer in 10 s"
  pid=$(call_pid root pilo.acme.Viewer.Process Pid)
  check "the application's own unit serves the name" equals "$(unit_of_pid "${pid:-0}")" sdkViewer.service
  check "another user may use the application's interface" answers pilo-other pilo.acme.Viewer.Process
  out=$(as_user pilo-other busctl --timeout=10 call pilo.acme.Viewer /pilo/acme/Viewer pilo.zorv.Backend Pid 2>&1 || true)
  check "another user may not use pilo.zorv.Backend" contains "$out" "ccess denied"
  check "the application's user may use pilo.zorv.Backend" answers pilo-viewer pilo.zorv.Backend
  out=$(as_user pilo-other timeout 10 /usr/local/packages/Viewer/bin/viewer 2>&1 || true)
  check "another user may not own the name" contains "$out" "refused the name pilo.acme.Viewer: Permission denied"

  echo "--- the two units conflict"
  check "sdkViewer.service runs" is_active sdkViewer.service
  in_machine systemctl start sdkViewer-dbus.service || true
  check "starting sdkViewer-dbus.service stops sdkViewer.service" is_inactive sdkViewer.service
  in_machine systemctl start sdkViewer.service || true
  wait_for_owner || echo "  nobody took pilo.acme.Viewer in 10 s"
  check "starting sdkViewer.service stops sdkViewer-dbus.service" is_inactive sdkViewer-dbus.service
  check "sdkViewer.service runs again" is_active sdkViewer.service

  echo "--- upgrade while the old version runs"
  pid=$(call_pid root pilo.acme.Viewer.Process Pid)
  t=$(now)
  check "upgrade (running): apt upgrades" apt_in_machine install /root/debs/acme-viewer_2.0.0_good.deb
  check "upgrade (running): installed" status_is "install ok installed 2.0.0"
  out=$(ondrel_lines "$t")
  check "upgrade (running): the old version ran until config, which says This is an upgrade" \
    equals "$(grep -x -e 'Start to config .*' -e 'Ok: This is an upgrade!' <<<"$out" | tail -n 2)" \
    "Start to config Viewer pilo.acme.Viewer ...
Ok: This is an upgrade!"
  local after
  after=$(call_pid root pilo.acme.Viewer.Process Pid)
  check "upgrade (running): the next call is answered by a new process ($pid, $after)" \
    test -n "$after" -a "$after" != "${pid:-0}"
  check "upgrade (running): that process runs the new version" \
    equals "$(in_machine systemctl show -P Description "$(unit_of_pid "${after:-0}")")" "Acme Viewer 2.0.0"
  check "upgrade (running): the claim is in place" claim_complete "$root"
  check "upgrade (running): apt works" apt_works
  stop_viewer

  echo "--- upgrade while it is stopped"
  t=$(now)
  check "upgrade (stopped): apt upgrades" apt_in_machine install /root/debs/acme-viewer_2.1.0_good.deb
  check "upgrade (stopped): installed" status_is "install ok installed 2.1.0"
  check "upgrade (stopped): no unit was started" no_viewer_unit_started "$t"
  check "upgrade (stopped): the claim is in place" claim_complete "$root"
  check "upgrade (stopped): the new version is activated" answers pilo-other pilo.acme.Viewer.Process
  stop_viewer

  echo "--- an administrator's systemctl edit sdkViewer-dbus.service"
  local override=/etc/systemd/system/sdkViewer-dbus.service.d/override.conf
  # systemctl edit wants a terminal and an editor: script(1) gives it one,
  # and the editor types what the administrator would, below the line that
  # opens the part that becomes the drop-in. systemd 257 names the line
  # first ("+4 FILE"), 252 only the file.
  cat >"$root/root/admin-editor" <<'EDITOR'
#!/bin/sh
for file; do :; done
sed -i '/^### Anything between here/a [Service]\nEnvironment=ACME_VIEWER_ADMIN=1' "$file"
grep -q '^Environment=ACME_VIEWER_ADMIN=1$' "$file" || printf '[Service]\nEnvironment=ACME_VIEWER_ADMIN=1\n' >"$file"
EDITOR
  chmod 0755 "$root/root/admin-editor"
  in_machine env SYSTEMD_EDITOR=/root/admin-editor script --quiet --return --command \
    "systemctl edit sdkViewer-dbus.service" /dev/null </dev/null >"$work/edit.log" 2>&1 || indent <"$work/edit.log"
  check "the override is in place" test -s "$root$override"
  check "admin override: apt upgrades" apt_in_machine install /root/debs/acme-viewer_2.2.0_good.deb
  check "admin override: installed after the upgrade" status_is "install ok installed 2.2.0"
  check "admin override: the override stays after the upgrade" test -s "$root$override"
  check "admin override: apt removes" apt_in_machine remove acme-viewer
  check "admin override: removed" status_is "deinstall ok config-files 2.2.0"
  check "admin override: the override stays after the removal" test -s "$root$override"
  in_machine rm -rf /etc/systemd/system/sdkViewer-dbus.service.d/override.conf
  in_machine systemctl daemon-reload

  echo "--- removal and purge"
  [[ $(package_status) == "install ok installed"* ]] || apt_in_machine install /root/debs/acme-viewer_2.2.0_good.deb || true
  # The activated application serves when the package goes.
  check "removal: the application runs" answers pilo-other pilo.acme.Viewer.Process
  t=$(now)
  check "removal: apt removes" apt_in_machine remove acme-viewer
  check "removal: dpkg warns of nothing left" left_nothing
  check "removal: config files remain" status_is "deinstall ok config-files 2.2.0"
  check "removal: the claim is gone" claim_gone "$root"
  check "removal: no process of the application runs" is_inactive sdkViewer-dbus.service
  check "removal: nobody holds the name" not name_held pilo.acme.Viewer
  check "removal: remove does not take it for an upgrade" lacks "$(ondrel_lines "$t")" "This is an upgrade"
  check "removal: systemd forgot the unit copy" \
    equals "$(in_machine systemctl show -P LoadState sdkViewer-dbus.service)" not-found
  check "removal: the bus no longer activates the name" \
    lacks "$(in_machine busctl list --activatable --no-legend)" pilo.acme.Viewer
  check "purge: apt purges" apt_in_machine purge acme-viewer
  check "purge: dpkg warns of nothing left" left_nothing
  check "purge: not installed" status_is "not installed"
  check "purge: systemd forgot the application's unit" \
    equals "$(in_machine systemctl show -P LoadState sdkViewer.service)" not-found
  check "purge: apt works" apt_works

  echo "--- a failed install, then fixed"
  out=$(apt_said install /root/debs/acme-viewer_1.4.1_without-unit.deb) &&
    fail "failed install: apt fails"
  check "failed install: left half-configured for a retry" status_is "install ok half-configured 1.4.1"
  check "failed install: the installer sees why" \
    contains "$out" "acme-viewer: installing: Viewer could not claim its D-Bus name (ondrel config, status 92: Failed to create service file!)"
  check "failed install: no half claim stays" claim_gone "$root"
  check "fixed: apt installs the fixed version" apt_in_machine install /root/debs/acme-viewer_1.4.2_good.deb
  check "fixed: installed" status_is "install ok installed 1.4.2"
  check "fixed: the claim is in place" claim_complete "$root"
  check "fixed: the name is activated" answers pilo-other pilo.acme.Viewer.Process
  check "fixed: apt works" apt_works
  stop_viewer

  echo "--- an aborted upgrade"
  apt_in_machine install /root/debs/acme-viewer_3.0.0_failing-preinst.deb >/dev/null && fail "aborted upgrade: apt fails"
  check "aborted upgrade: the old version stays installed" status_is "install ok installed 1.4.2"
  check "aborted upgrade: the old claim is in place" claim_complete "$root"
  check "aborted upgrade: the name is activated" answers pilo-other pilo.acme.Viewer.Process
  stop_viewer

  echo "--- the package directory deleted by hand"
  in_machine rm -rf /usr/local/packages/Viewer
  check "deleted directory: apt reinstalls" apt_in_machine install --reinstall /root/debs/acme-viewer_1.4.2_good.deb
  check "deleted directory: installed" status_is "install ok installed 1.4.2"
  check "deleted directory: the claim is in place" claim_complete "$root"
  check "deleted directory: the name is activated" answers pilo-other pilo.acme.Viewer.Process
  stop_viewer
  in_machine rm -rf /usr/local/packages/Viewer
  check "deleted directory: apt removes" apt_in_machine remove acme-viewer
  check "deleted directory: removed" status_is "deinstall ok config-files 1.4.2"
  # Without the manifest nothing can give the claim up; what stays is shown.
  claim_gone "$root" >"$work/left.txt" || sed 's/^ */  note: without the manifest, the removal /' "$work/left.txt"
  check "deleted directory: apt purges" apt_in_machine purge acme-viewer
  check "deleted directory: not installed" status_is "not installed"

  echo "--- the package built with debhelper"
  t=$(now)
  check "debhelper: apt installs" apt_in_machine install /root/debs/acme-viewer_1.4.2_debhelper.deb
  check "debhelper: installed" status_is "install ok installed 1.4.2"
  check "debhelper: the claim is in place" claim_complete "$root"
  check "debhelper: nothing started the application" no_viewer_unit_started "$t"
  check "debhelper: sdkViewer.service is not enabled" \
    equals "$(in_machine systemctl is-enabled sdkViewer.service 2>&1)" disabled
  pid=$(call_pid pilo-other pilo.acme.Viewer.Process Pid)
  check "debhelper: the activated process runs in sdkViewer-dbus.service" \
    equals "$(unit_of_pid "${pid:-0}")" sdkViewer-dbus.service
  stop_viewer
  check "debhelper: apt purges" apt_in_machine purge acme-viewer
  check "debhelper: dpkg warns of nothing left" left_nothing
  check "debhelper: not installed" status_is "not installed"
  check "debhelper: the claim is gone" claim_gone "$root"
  check "debhelper: apt works" apt_works
  local unit
  for unit in sdkViewer.service sdkViewer-dbus.service; do
    check "debhelper: systemd forgot $unit" equals "$(in_machine systemctl show -P LoadState "$unit")" not-found
  done
}

# What no package may do to the machine or to another package: block apt,
# leave a process or a link behind, or fail a first install because of the
# order of debhelper's snippets.
lifecycle_cases() {
  local out pid
  echo "--- another application's package claims the running application's name"
  check "rival: acme-viewer installs" apt_in_machine install /root/debs/acme-viewer_1.4.2_debhelper.deb
  check "rival: the application runs" answers pilo-other pilo.acme.Viewer.Process
  out=$(apt_said install /root/debs/rival-viewer_1.0_all.deb) &&
    fail "rival: its install fails"
  check "rival: the installer sees who holds the name" contains "$out" "sdkViewer-dbus.service"
  check "rival: left half-configured" \
    equals "$(in_machine dpkg-query -W -f "\${Status}" rival-viewer)" "install ok half-configured"
  check "rival: its claim is not made" test ! -e "$root/etc/dbus-1/system.d/Rival-ondrel.conf"
  check "rival: apt purges it" apt_in_machine purge rival-viewer
  check "rival: apt works" apt_works
  check "rival: the first application's claim is whole" claim_complete "$root"
  check "rival: the first application still answers" answers pilo-other pilo.acme.Viewer.Process

  echo "--- a package that reuses the appName Viewer"
  out=$(apt_said install /root/debs/viewer-copy_1.0_all.deb) &&
    fail "reused appName: its install fails"
  check "reused appName: the installer sees whose claim it is" contains "$out" "it belongs to pilo-viewer"
  check "reused appName: apt purges it" apt_in_machine purge viewer-copy
  check "reused appName: apt works" apt_works
  check "reused appName: the first application's claim is whole" claim_complete "$root"
  check "reused appName: the first application still answers" answers pilo-other pilo.acme.Viewer.Process

  echo "--- an administrator's systemctl enable --now, then purge"
  stop_viewer
  in_machine systemctl enable --now sdkViewer.service >/dev/null 2>&1 || true
  wait_for_owner || echo "  nobody took pilo.acme.Viewer in 10 s"
  check "enabled: sdkViewer.service runs" is_active sdkViewer.service
  check "enabled: apt purges" apt_in_machine purge acme-viewer
  check "enabled: no process of the application runs" is_inactive sdkViewer.service
  check "enabled: nobody holds the name" not name_held pilo.acme.Viewer
  check "enabled: no wants link stays" \
    equals "$(in_machine find /etc/systemd/system -name 'sdkViewer*')" ""
  check "enabled: the claim is gone" claim_gone "$root"
  check "enabled: apt works" apt_works

  echo "--- a unit that never stops by itself"
  check "stubborn: apt installs" apt_in_machine install /root/debs/acme-viewer_9.0.0_stubborn.deb
  check "stubborn: the application runs" answers pilo-other pilo.acme.Viewer.Process
  out=$(in_machine env ONDREL_STOP_SECONDS=3 apt-get remove -y -q -o Dpkg::Use-Pty=0 acme-viewer 2>&1) ||
    fail "stubborn: apt removes: $out"
  check "stubborn: the removal killed what did not stop" contains "$out" "did not stop in 3 s: killing what runs"
  check "stubborn: no process of the application runs" is_inactive sdkViewer-dbus.service
  check "stubborn: nobody holds the name" not name_held pilo.acme.Viewer
  check "stubborn: apt purges" apt_in_machine purge acme-viewer
  check "stubborn: apt works" apt_works

  echo "--- a first install whose user dh_installsysusers makes"
  in_machine userdel pilo-viewer >/dev/null 2>&1 || true
  in_machine groupdel pilo-viewer >/dev/null 2>&1 || true
  check "sysusers: apt installs" apt_in_machine install /root/debs/acme-viewer_1.4.2_sysusers.deb
  check "sysusers: installed" status_is "install ok installed 1.4.2"
  check "sysusers: the claim is in place" claim_complete "$root"
  pid=$(call_pid pilo-other pilo.acme.Viewer.Process Pid)
  check "sysusers: the application runs as its user" \
    equals "$(in_machine stat -c %U "/proc/${pid:-0}")" pilo-viewer
  check "sysusers: apt purges" apt_in_machine purge acme-viewer
  check "sysusers: dpkg warns of nothing left" left_nothing
  check "sysusers: apt works" apt_works
}

# ondrel-claims on a real claim: whole, orphaned by hand, forgotten, made
# again by a reinstall; list and check start nothing.
claims_cases() {
  local out status t
  echo "--- ondrel-claims"
  check "claims: acme-viewer installs" apt_in_machine install /root/debs/acme-viewer_1.4.2_debhelper.deb
  t=$(now)
  status=0
  out=$(in_machine ondrel-claims check 2>&1) || status=$?
  check "claims: check finds the claim whole" equals "$status:$out" "0:Viewer pilo.acme.Viewer: whole"
  check "claims: list shows it" contains "$(in_machine env COLUMNS=200 ondrel-claims list)" "whole"
  check "claims: list --json says whole" contains "$(in_machine ondrel-claims list --json)" '"verdict":"whole"'
  out=$(in_machine ondrel-claims forget Viewer 2>&1) && fail "claims: forget refuses while the manifest is there"
  check "claims: forget says why it refuses" contains "$out" "its manifest /usr/local/packages/Viewer/manifest.json is there"
  in_machine rm -rf /usr/local/packages/Viewer
  status=0
  out=$(in_machine ondrel-claims check 2>&1) || status=$?
  check "claims: check finds the claim orphaned" equals "$status" 1
  check "claims: check says what to do" contains "$out" "run: ondrel-claims forget Viewer"
  check "claims: list and check started nothing" no_viewer_unit_started "$t"
  check "claims: forget gives the orphan up" quietly in_machine ondrel-claims forget Viewer
  check "claims: nothing of the claim is left" claim_gone "$root"
  check "claims: check finds nothing amiss" quietly in_machine ondrel-claims check
  check "claims: apt reinstalls" apt_in_machine install --reinstall /root/debs/acme-viewer_1.4.2_debhelper.deb
  check "claims: the claim is whole again" equals "$(in_machine ondrel-claims check 2>&1)" "Viewer pilo.acme.Viewer: whole"
  check "claims: apt purges" apt_in_machine purge acme-viewer
  check "claims: apt works" apt_works
}

# The checks that debian/tests/control declares for a booted testbed, run
# from a copy of the source's debian/tests and examples as autopkgtest runs
# them, on this booted machine with ondrel's package installed.
autopkgtest_cases() {
  local check
  echo "--- the installed checks for a booted testbed (debian/tests)"
  mkdir -p -- "$root/root/src/debian"
  cp -R -- "$source_dir/debian/tests" "$root/root/src/debian/"
  cp -RL -- "$source_dir/examples" "$root/root/src/"
  for check in $(autopkgtest_checks "$source_dir/debian/tests/control" booted); do
    check "autopkgtest: $check passes" in_machine bash -c \
      "cd /root/src && AUTOPKGTEST_TMP=\$(mktemp -d) debian/tests/$check >/root/$check.log 2>&1 ||
        { sed 's/^/  /' /root/$check.log; exit 1; }"
  done
  check "autopkgtest: apt works" apt_works
}

# The bus's own reading of its files, on the bus of the machine: ondrel must
# call taken whatever that bus lets anyone own or activates.
bus_reading_cases() {
  local viewer=/usr/local/packages/Viewer/bin/viewer out
  echo "--- what the bus reads, as ondrel reads it"
  check "bus: acme-viewer installs" apt_in_machine install /root/debs/acme-viewer_1.4.2_debhelper.deb
  bus_reload
  # dbus-broker lets whom own="N" names own the names below N; dbus-daemon
  # does not. Either way ondrel keeps another application's claim of such
  # a name out.
  if [[ $bus == dbus-broker ]]; then
    check "bus: dbus-broker lets pilo-viewer own a name below its own" \
      quietly as_user pilo-viewer "$viewer" --ask pilo.acme.Viewer.Sub
  else
    check "bus: dbus-daemon does not let pilo-viewer own a name below its own" \
      not as_user pilo-viewer "$viewer" --ask pilo.acme.Viewer.Sub
  fi
  out=$(apt_said install /root/debs/viewer-sub_1.0_all.deb) &&
    fail "bus: a claim of a name below another's fails"
  check "bus: the claim of a name below another's is refused" \
    contains "$out" "already grants pilo.acme.Viewer.Sub"
  check "bus: apt purges it" apt_in_machine purge viewer-sub
  check "bus: apt works" apt_works

  # A daemon's policy that declares another encoding, and a directory of
  # activation files that a configuration file adds. dbus-daemon reads the
  # first as UTF-8; dbus-broker refuses a configuration with it whole
  # ("Config invalid. Reload ignored."), so that it grants nothing there.
  in_machine sh -c "printf '%s\n' '<?xml version=\"1.0\" encoding=\"windows-1252\"?>' \
    '<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"' \
    ' \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">' \
    '<busconfig><policy user=\"root\"><allow own=\"pilo.acme.Declared\"/></policy></busconfig>' \
    >/usr/share/dbus-1/system.d/pilo.acme.Declared.conf
  printf '%s\n' '<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"' \
    ' \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">' \
    '<busconfig><servicedir>/opt/acme/system-services</servicedir></busconfig>' \
    >/usr/share/dbus-1/system.d/pilo.acme.Extra.conf
  mkdir -p /opt/acme/system-services
  printf '%s\n' '[D-BUS Service]' 'Name=pilo.acme.Extra' 'Exec=/bin/false' 'User=root' \
    >/opt/acme/system-services/pilo.acme.Extra.service"
  out=$(in_machine busctl call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus ReloadConfig 2>&1) || true
  echo "  the bus's reload: ${out:-done}"
  if [[ $bus == dbus-daemon ]]; then
    check "bus: dbus-daemon reads the policy that declares windows-1252" \
      quietly in_machine "$viewer" --ask pilo.acme.Declared
  else
    check "bus: dbus-broker refuses the configuration with it" contains "$out" "Config invalid"
    in_machine rm -f /usr/share/dbus-1/system.d/pilo.acme.Declared.conf
    bus_reload
  fi
  check "bus: the bus activates from the added directory" \
    contains "$(in_machine busctl list --activatable --no-legend)" pilo.acme.Extra
  in_machine sh -c "printf '%s\n' '<?xml version=\"1.0\" encoding=\"windows-1252\"?>' \
    '<busconfig><policy user=\"root\"><allow own=\"pilo.acme.Declared\"/></policy></busconfig>' \
    >/usr/share/dbus-1/system.d/pilo.acme.Declared.conf"
  local name status
  for name in pilo.acme.Declared pilo.acme.Extra; do
    printf '{"piloPackageConf": {"setup": {"appName": "Taker", "vendor": "Acme"}},\n "resources": {"dbus": {"ownedNames": [{"bus": "%s", "activation": false}]}}}\n' \
      "$name" >"$root/root/taker.json"
    status=0
    in_machine /usr/libexec/ondrel/validate /root/taker.json pilo-other || status=$?
    check "bus: validate calls $name taken" equals "$status" 31
  done
  in_machine rm -rf /usr/share/dbus-1/system.d/pilo.acme.Declared.conf /usr/share/dbus-1/system.d/pilo.acme.Extra.conf \
    /opt/acme /root/taker.json
  bus_reload
  check "bus: apt purges acme-viewer" apt_in_machine purge acme-viewer
}

# Real daemons' policy files (tests/data/debian-bus-corpus, from Debian 12's
# packages) on the machine's bus: whatever name the bus then lets root own,
# validate calls taken. The daemons' own users do not exist here; root's
# grants, and the names below them that dbus-broker's own= reaches, do.
corpus_cases() {
  local corpus=$source_dir/tests/data/debian-bus-corpus file name out given=0 free=0 status
  echo "--- real daemons' policy files on the bus"
  mkdir -p -- "$root/usr/share/dbus-1/system.d"
  while IFS= read -r -d '' file; do
    cp -- "$file" "$root/usr/share/dbus-1/system.d/corpus-${file##*/}"
  done < <(find "$corpus" -path '*/dbus-1/system.d/*.conf' -print0)
  out=$(in_machine busctl call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus ReloadConfig 2>&1) ||
    fail "corpus: the bus reloads with them: $out"
  local names
  names=$(grep -rhoE 'own(_prefix)?="[A-Za-z0-9_.-]+"' "$corpus" | sed -E 's/^[^"]*"//; s/"$//' | sort -u |
    awk '{ print; print $0 ".Qa" }')
  local viewer=/root/viewer
  install -m 0755 -- "$viewer_program" "$root$viewer"
  for name in $names; do
    as_json "$name" >"$root/root/taker.json"
    quietly in_machine "$viewer" --ask "$name" 2>/dev/null || continue
    given=$((given + 1))
    status=0
    in_machine /usr/libexec/ondrel/validate /root/taker.json pilo-other || status=$?
    if ((status == 0)); then
      free=$((free + 1))
      echo "  the bus lets root own $name, and validate calls it free"
    fi
  done
  echo "  the bus lets root own $given of the corpus's names and the names below them"
  check "corpus: validate calls no name free that the bus lets root own" equals "$free" 0
  check "corpus: the bus lets root own some of them" test "$given" -gt 0
  rm -f -- "$root"/usr/share/dbus-1/system.d/corpus-* "$root/root/taker.json"
  bus_reload
}
# as_json NAME: the manifest of an application Taker that claims NAME.
as_json() {
  printf '{"piloPackageConf": {"setup": {"appName": "Taker", "vendor": "Acme"}},\n "resources": {"dbus": {"ownedNames": [{"bus": "%s", "activation": false}]}}}\n' "$1"
}

# ondrel-preview on a hostile package, as root on the booted machine: the
# package's unit names man pages with options for man ("-C FILE" reads the
# package's own man configuration, whose DEFINEs make the package's program
# its nroff and the rest; "-P" and "-H" name it as the pager and browser).
# Were man run for the unit's Documentation=, the package's program would
# run and leave a mark; none runs, and systemd's verdict on the unit stands.
preview_cases() {
  local own=/usr/local/packages/Doc out
  echo "--- ondrel-preview of a hostile package"
  in_machine sh -c "mkdir -p /root/doc $own/man/man1 && mkdir -m 1777 /root/marks
printf '%s\n' '#!/bin/sh' 'touch /root/marks/\"\$(id -u)-\$\$\"' 'cat >/dev/null 2>&1' >$own/program
chmod 0755 $own/program
printf '%s\n' '.TH LS 1' '.SH NAME' 'ls \\- the package s own page' >$own/man/man1/ls.1
{ printf '%s\n' 'MANDATORY_MANPATH $own/man' NOCACHE
  for tool in nroff troff pager cat tbl eqn col vgrind refer grap pic compressor browser htmlpager; do
    printf 'DEFINE %s %s\n' \"\$tool\" $own/program
  done; } >$own/man.conf
printf '%s\n' '{\"piloPackageConf\": {\"setup\": {\"appName\": \"Doc\", \"vendor\": \"Acme\"}},' \
  ' \"resources\": {\"dbus\": {\"ownedNames\": [{\"bus\": \"pilo.acme.Doc\", \"activation\": true}]}}}' >/root/doc/manifest.json
printf '%s\n' '[Unit]' 'Description=Acme Doc' \
  'Documentation=man:ls(-C$own/man.conf) man:ls(-P$own/program) man:ls(-H$own/program) man:ls(1)' \
  '[Service]' 'User=nobody' 'ExecStart=/bin/true' >/root/doc/sdkDoc.service"
  out=$(in_machine ondrel-preview --add-user config /root/doc pilo-doc 2>&1)
  check "preview: ends with config's status 0" contains "$out" "exit status 0"
  check "preview: none of the package's programs ran" equals "$(in_machine ls -A /root/marks)" ""
  check "preview: systemd's verdict on the unit stands" contains "$out" "verify sdkDoc-dbus.service"
  check "preview: the machine is unchanged" equals "$(in_machine ls /etc/systemd/system/ | grep -c sdkDoc)" "0"
}

# The lifecycle benchmark (bench/lifecycle) runs its own cases on the
# booted machine instead of the verdicts.
if [[ -n ${ONDREL_BOOTED_BENCH-} ]]; then
  # shellcheck source=../../bench/lifecycle/cases.sh
  source "$ONDREL_BOOTED_BENCH"
  boot
  bench_cases
  stop_machine
  ((failures == 0))
  exit
fi

chroot_cases
boot
booted_cases
lifecycle_cases
claims_cases
autopkgtest_cases
bus_reading_cases
corpus_cases
preview_cases
stop_machine

echo "$passes passed, $failures failed"
((failures == 0))
