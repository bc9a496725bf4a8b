#!/usr/bin/env bash
# ondrel's Debian package as its source package builds it: a copy of the
# source tree (without .git, the build directory and what an earlier
# dpkg-buildpackage left) in OUT_DIR, built there with
# `dpkg-buildpackage -b` without its checks (the nocheck profile: no test is
# built, none of the tests' build dependencies is needed), so that the tests
# that install the package (packaging.debian_package, the booted suite) get
# the very .deb that Debian's tools make, not one of this build tree. The
# package ends as OUT_DIR/ondrel_VERSION_ARCH.deb, the build's log as
# OUT_DIR/build.log.
#
# Usage: make_deb.sh SOURCE_DIR BUILD_DIR OUT_DIR
# Environment: ONDREL_DEB_JOBS, the compile jobs (default the processors).
# Exit status: 0 when the package is made, 1 when the build fails, 77
# (skipped) when dpkg-buildpackage, debhelper or a build dependency is
# missing, except under CI=true, where that fails.
set -euo pipefail

source_dir=$(realpath -- "${1:?usage: make_deb.sh SOURCE_DIR BUILD_DIR OUT_DIR}")
build_dir=$(realpath -m -- "${2:?}")
out=${3:?}
# shellcheck source=../support/verdicts.sh
source "$source_dir/tests/support/verdicts.sh"
# shellcheck source=../support/source_copy.sh
source "$source_dir/tests/support/source_copy.sh"

need_tools "apt-get install dpkg-dev debhelper cmake ninja-build" dpkg-buildpackage dh dpkg-parsechangelog cmake ninja

rm -rf -- "$out"
mkdir -p -- "$out"
out=$(realpath -- "$out")
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
tree=$out/ondrel-$version

# The build directory stays out of the copy when it lies in the source tree.
in_tree=()
if [[ $build_dir == "$source_dir"/* ]]; then
  in_tree=("./${build_dir#"$source_dir"/}")
fi
mkdir -- "$tree"
copy_source_tree "$source_dir" "$tree" "${in_tree[@]}"

unmet=$( (cd "$tree" && dpkg-checkbuilddeps -Pnocheck) 2>&1 || true)
[[ -z $unmet ]] || skip "${unmet#dpkg-checkbuilddeps: }"

started=$SECONDS
# With the source package's own flags, not those of the build that runs this.
if ! (cd "$tree" && with_own_build_flags \
  DEB_BUILD_OPTIONS="nocheck parallel=${ONDREL_DEB_JOBS:-$(nproc)}" \
  dpkg-buildpackage -b -uc -us -Pnocheck) >"$out/build.log" 2>&1; then
  tail -n 40 -- "$out/build.log"
  echo "FAIL: dpkg-buildpackage -b -uc -us -Pnocheck"
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=ondrel_${version}_$arch.deb
[[ -f $out/$deb ]] || {
  ls -- "$out"
  echo "FAIL: dpkg-buildpackage made no $deb"
  exit 1
}
rm -rf -- "$tree"
echo "built $deb in $((SECONDS - started)) s"
