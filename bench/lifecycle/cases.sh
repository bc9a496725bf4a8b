# shellcheck shell=bash
# shellcheck disable=SC2154 # root, ondrel_deb, bus and the functions: the booted suite's
# The lifecycle benchmark's cases, sourced by tests/system/booted_system_test.sh
# (ONDREL_BOOTED_BENCH names this file) once the machine has booted: rounds
# of an install, an upgrade while the application runs and a removal of the
# example package through apt, each timed as a whole and in its parts (the
# lifecycle helper, ondrel's commands, systemd's and the bus's reloads, the
# units' stops and restarts). The raw intervals go to the file that
# ONDREL_BENCH_OUT names; bench/lifecycle/report.py makes the table.

bench_cases() {
  local rounds=${ONDREL_BENCH_ROUNDS:-11} round timing=$root/root/timing
  dpkg_in_machine -i "/root/debs/$ondrel_deb" || fail "ondrel's package installs"
  mkdir -p -- "$timing"
  # Each wrapper logs "NAME WHAT START END" (seconds) and hands on the
  # status; what it adds (one bash start) is a millisecond or two. dpkg
  # runs the maintainer scripts with a PATH of its own, so the tools are
  # wrapped where they are (the machine is a throwaway copy).
  local tool
  for tool in systemctl busctl journalctl; do
    in_machine mv "/usr/bin/$tool" "/usr/bin/$tool.timed"
    cat >"$root/usr/bin/$tool" <<WRAP
#!/bin/bash
start=\$EPOCHREALTIME
/usr/bin/$tool.timed "\$@"
status=\$?
what="\$*"
printf '%s %s %s %s\n' $tool "\${what// /_}" "\$start" "\$EPOCHREALTIME" >>/root/timing/log
exit \$status
WRAP
    chmod 0755 "$root/usr/bin/$tool"
  done
  local command
  for command in config remove; do
    in_machine rm -f "/usr/libexec/ondrel/$command"
    cat >"$root/usr/libexec/ondrel/$command" <<WRAP
#!/bin/bash
start=\$EPOCHREALTIME
(exec -a "\$0" /usr/libexec/ondrel/ondrel "\$@")
status=\$?
printf 'ondrel %s %s %s\n' $command "\$start" "\$EPOCHREALTIME" >>/root/timing/log
exit \$status
WRAP
  done
  in_machine mv /usr/libexec/ondrel/lifecycle /usr/libexec/ondrel/lifecycle.timed
  cat >"$root/usr/libexec/ondrel/lifecycle" <<'WRAP'
#!/bin/bash
start=$EPOCHREALTIME
/usr/libexec/ondrel/lifecycle.timed "$@"
status=$?
for script; do
  case $script in postinst | prerm | postrm) break ;; esac
done
printf 'lifecycle %s %s %s\n' "$script" "$start" "$EPOCHREALTIME" >>/root/timing/log
exit $status
WRAP
  cat >"$timing/op" <<'WRAP'
#!/bin/bash
# op NAME APT-ARGUMENT...: one apt operation, timed.
name=$1
shift
printf 'begin %s %s -\n' "$name" "$EPOCHREALTIME" >>/root/timing/log
start=$EPOCHREALTIME
apt-get -y -q --allow-downgrades -o Dpkg::Use-Pty=0 "$@" >/root/timing/apt.log 2>&1 || {
  cat /root/timing/apt.log >&2
  exit 1
}
printf 'apt %s %s %s\n' "$name" "$start" "$EPOCHREALTIME" >>/root/timing/log
WRAP
  chmod 0755 "$timing/op" "$root"/usr/libexec/ondrel/{config,remove,lifecycle}
  : >"$timing/log"

  for ((round = 1; round <= rounds; round++)); do
    in_machine /root/timing/op install install /root/debs/acme-viewer_1.4.2_good.deb || fail "round $round: install"
    answers pilo-other pilo.acme.Viewer.Process || fail "round $round: activation"
    in_machine /root/timing/op upgrade-running install /root/debs/acme-viewer_2.0.0_good.deb || fail "round $round: upgrade"
    answers pilo-other pilo.acme.Viewer.Process || fail "round $round: the upgraded application answers"
    in_machine /root/timing/op remove remove acme-viewer || fail "round $round: remove"
    in_machine /root/timing/op purge purge acme-viewer || fail "round $round: purge"
  done
  cp -- "$timing/log" "${ONDREL_BENCH_OUT:?}"
  echo "$rounds rounds on $bus"
}
