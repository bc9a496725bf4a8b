# shellcheck shell=bash
# Control groups of a run's own, so that systemd-nspawn, which makes its
# machine's groups below the group it starts in, never puts two machines in
# one: two systemd that share their units' groups stop each other's
# processes. Sourced, not run.

own_groups=()

# own_cgroups NAME: sets own_groups to a new group NAME below this
# process's own in each hierarchy that systemd tracks processes in (the
# cgroup2 one, and the name=systemd one of a machine that still mounts the
# old hierarchies). Sets none where there is no such hierarchy.
own_cgroups() {
  local name=$1 hierarchy path
  own_groups=()
  for hierarchy in /sys/fs/cgroup /sys/fs/cgroup/unified /sys/fs/cgroup/systemd; do
    case $(stat -f -c %T "$hierarchy" 2>/dev/null) in
      cgroup2fs) path=$(sed -n 's/^0:://p' /proc/self/cgroup) ;;
      cgroupfs) path=$(sed -n 's/^[0-9]*:name=systemd://p' /proc/self/cgroup) ;;
      *) continue ;;
    esac
    [[ -n $path ]] || continue
    path=$hierarchy${path%/}/$name
    mkdir -- "$path"
    own_groups+=("$path")
  done
}

# enter_own_cgroups: moves this (sub)shell into the groups.
enter_own_cgroups() {
  local group
  for group in "${own_groups[@]}"; do
    echo "$BASHPID" >"$group/cgroup.procs"
  done
}

# remove_own_cgroups: kills what still runs in the groups (a machine that
# did not shut down in time leaves its processes there), then removes them
# and what was made below them (waiting 5 s at most for the processes to
# go).
remove_own_cgroups() {
  local group tries pid
  for group in "${own_groups[@]}"; do
    while read -r pid; do
      kill -KILL "$pid" 2>/dev/null || true
    done < <(find "$group" -name cgroup.procs -exec cat -- {} + 2>/dev/null)
  done
  for group in "${own_groups[@]}"; do
    tries=0
    while [[ -d $group ]] && ! find "$group" -depth -type d -exec rmdir -- {} + 2>/dev/null; do
      ((tries++ < 50)) || {
        echo "could not remove the control group $group" >&2
        break
      }
      sleep 0.1
    done
  done
  own_groups=()
}
