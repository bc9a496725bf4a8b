# shellcheck shell=bash
# A fresh copy of a cached Debian root (cached_root.sh) with a copy of the
# source tree in it, made the root of private mount namespaces: what CI
# builds on a Debian release that the host does not run (.ci/other-release)
# and where it builds the source package (.ci/source-package). Sourced, not
# run.

# shellcheck source=source_copy.sh
source "${BASH_SOURCE[0]%/*}/source_copy.sh"

# unpack_release_root ROOT_TAR ROOT SOURCE_DIR INNER_DIR: unpacks the root
# into ROOT and copies the source tree (copy_source_tree) to ROOT/INNER_DIR.
unpack_release_root() {
  local root_tar=$1 root=$2 source_dir=$3 inner_dir=$4
  mkdir -- "$root"
  tar -C "$root" -xf "$root_tar"
  mkdir -p -- "$root$inner_dir"
  copy_source_tree "$source_dir" "$root$inner_dir"
}

# enter_release_root ROOT CACHE CACHE_MOUNT WITH_CGROUP: in a private mount
# namespace (and PID namespace, for its /proc), makes ROOT this namespace's
# root with pivot_root (not chroot, under which no user namespace can be
# made), a mount of its own, so that tests can make private mount namespaces
# in it. It sees its own /etc, a fresh /run, /tmp and /dev/shm, its own
# /proc, /sys read-only and the machine's /dev; CACHE at CACHE_MOUNT (where
# the booted suite keeps its roots); with WITH_CGROUP non-empty the
# namespace's cgroup hierarchy, writable; the machine's name servers.
enter_release_root() {
  local root=$1 cache=$2 cache_mount=$3 with_cgroup=$4
  mount --bind -- "$root" "$root"
  mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
  mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys"
  # This namespace's cgroup root is the run's own cgroup: the mount shows
  # that group and what is made below it, nothing above.
  if [[ -n $with_cgroup ]]; then
    mount -t cgroup2 -o nosuid,nodev,noexec cgroup2 "$root/sys/fs/cgroup"
  fi
  mount --rbind /dev "$root/dev"
  mount --make-rslave "$root/dev"
  mount -t tmpfs -o mode=1777,nosuid,nodev ondrel-shm "$root/dev/shm"
  mount -t tmpfs -o mode=0755,nosuid,nodev ondrel-run "$root/run"
  mount -t tmpfs -o mode=1777,nosuid,nodev ondrel-tmp "$root/tmp"
  mkdir -p -- "$root$cache_mount"
  mount --bind -- "$cache" "$root$cache_mount"
  cp --remove-destination -- /etc/resolv.conf "$root/etc/resolv.conf"
  cd -- "$root" || return
  pivot_root . .
  umount -l .
  cd /
}
