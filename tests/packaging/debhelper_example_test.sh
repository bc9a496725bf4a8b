#!/usr/bin/env bash
# The example application package built with debhelper
# (examples/debian-package): dpkg-buildpackage -us -uc -b on a copy of it in
# a temporary directory, with ondrel's debhelper addon of this build, builds
# acme-viewer; the package holds the files where ondrel and the platform want
# them, the unit in /etc/systemd/system as a conffile and nothing in
# /lib/systemd; its maintainer scripts are exactly the addon's calls of the
# lifecycle helper (no code of debhelper's that enables, starts or stops a
# unit); its debian/ names ondrel only in Build-Depends; and lintian, on the
# .deb and the .changes, reports
# exactly the tags that the layout forces, all overridden, and nothing else,
# and nothing on the source package (dpkg-buildpackage -S).
#
# Usage: debhelper_example_test.sh SOURCE_DIR BUILD_DIR VERSION
#   VERSION  the project's version, which the addon names
# Exit status: 0 on success, 1 on a failure, 77 (skipped) when
# dpkg-buildpackage, debhelper, lintian or the build dependencies are
# missing, except under CI=true, where that fails.
set -euo pipefail

source_dir=$(realpath -- "${1:?usage: debhelper_example_test.sh SOURCE_DIR BUILD_DIR VERSION}")
build_dir=$(realpath -- "${2:?usage: debhelper_example_test.sh SOURCE_DIR BUILD_DIR VERSION}")
version=${3:?}
example=$source_dir/examples/debian-package
# shellcheck source=../support/verdicts.sh
source "$source_dir/tests/support/verdicts.sh"

need_tools "apt-get install dpkg-dev debhelper lintian cmake" dpkg-buildpackage dh dpkg-deb lintian cmake

make_work_dir
# The addon as the ondrel package installs it (under /usr), in a scratch
# tree: debhelper finds its module, its program and its snippets there.
DESTDIR=$work/addon cmake --install "$build_dir" --prefix /usr >"$work/install.log" 2>&1 || {
  cat -- "$work/install.log"
  echo "FAIL: cmake --install of the build tree"
  exit 1
}
# The example is built with its own flags (with_own_build_flags), on which
# its lintian tags depend.
with_addon() {
  with_own_build_flags \
    PERL5LIB="$work/addon/usr/share/perl5${PERL5LIB:+:$PERL5LIB}" PATH="$work/addon/usr/bin:$PATH" \
    DH_AUTOSCRIPTDIR="$work/addon/usr/share/debhelper/autoscripts" "$@"
}
# The example's links (to ../viewer and the program's source) become files
# of the copy, as a user's copy would have them.
cp -RL -- "$example" "$work/acme-viewer"
# Every build dependency but the addon, which is not installed here (dpkg
# 1.21 says "Unmet build dependencies", 1.22 "unmet build dependencies").
unmet=$( (cd "$work/acme-viewer" && dpkg-checkbuilddeps) 2>&1 || true)
unmet=${unmet#*[Uu]nmet build dependencies: }
[[ -z $unmet || $unmet == dh-sequence-ondrel ]] || skip "unmet build dependencies: $unmet"
if ! (cd "$work/acme-viewer" && with_addon dpkg-buildpackage -us -uc -b -d) >"$work/build.log" 2>&1; then
  tail -n 30 -- "$work/build.log"
  echo "FAIL: dpkg-buildpackage -us -uc -b"
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$work/acme-viewer_1.4.2_$arch.deb
changes=$work/acme-viewer_1.4.2_$arch.changes
[[ -f $deb && -f $changes ]] || {
  ls -- "$work"
  echo "FAIL: no acme-viewer_1.4.2_$arch.deb and .changes"
  exit 1
}
# And the source package, from the same tree (dpkg-buildpackage cleans it first).
if ! (cd "$work/acme-viewer" && with_addon dpkg-buildpackage -us -uc -S -d) >"$work/source.log" 2>&1; then
  tail -n 30 -- "$work/source.log"
  echo "FAIL: dpkg-buildpackage -us -uc -S"
  exit 1
fi
dsc=$work/acme-viewer_1.4.2.dsc
echo "built ${deb##*/} and ${dsc##*/}"

depends=$(dpkg-deb --field "$deb" Depends)
for needed in "ondrel (>= $version)" libsystemd0; do
  [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done
# Nothing of the lifecycle in the package's own debian/: control names
# ondrel in Build-Depends alone, and no script, rule or list names it (the
# copyright and the lintian overrides' comments may).
mentions=$(grep -rl ondrel -- "$example/debian" | sed "s|^$example/||" | sort | tr '\n' ' ')
mentions=${mentions/debian\/acme-viewer.lintian-overrides /}
mentions=${mentions/debian\/copyright /}
[[ $mentions == "debian/control " ]] || fail "debian/ files that name ondrel: $mentions"
if [[ $(grep -c ondrel -- "$example/debian/control") != 1 ]] ||
  ! grep -q '^Build-Depends:.*dh-sequence-ondrel' -- "$example/debian/control"; then
  fail "debian/control names ondrel elsewhere than in Build-Depends"
fi

# Every file, with its mode; the unit where config copies it from.
expected="drwxr-xr-x ./etc/
drwxr-xr-x ./etc/systemd/
drwxr-xr-x ./etc/systemd/system/
-rw-r--r-- ./etc/systemd/system/sdkViewer.service
drwxr-xr-x ./usr/
drwxr-xr-x ./usr/local/
drwxr-xr-x ./usr/local/packages/
drwxr-xr-x ./usr/local/packages/Viewer/
drwxr-xr-x ./usr/local/packages/Viewer/bin/
-rwxr-xr-x ./usr/local/packages/Viewer/bin/viewer
-rw-r--r-- ./usr/local/packages/Viewer/manifest.json
-rw-r--r-- ./usr/local/packages/Viewer/pilo.acme.Viewer.xml
drwxr-xr-x ./usr/share/
drwxr-xr-x ./usr/share/doc/
drwxr-xr-x ./usr/share/doc/acme-viewer/
-rw-r--r-- ./usr/share/doc/acme-viewer/changelog.gz
-rw-r--r-- ./usr/share/doc/acme-viewer/copyright
drwxr-xr-x ./usr/share/lintian/
drwxr-xr-x ./usr/share/lintian/overrides/
-rw-r--r-- ./usr/share/lintian/overrides/acme-viewer"
contents=$(dpkg-deb --contents "$deb" | awk '$6 != "./" { print $1, $6 }' | sort -k2)
[[ $contents == "$expected" ]] || fail "the package's files differ:
$(diff <(echo "$expected") <(echo "$contents") || true)"
dpkg-deb --control "$deb" "$work/control"
[[ $(cat -- "$work/control/conffiles") == /etc/systemd/system/sdkViewer.service ]] ||
  fail "the conffiles are not the unit alone: $(cat -- "$work/control/conffiles" 2>&1)"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./etc/systemd/system/sdkViewer.service |
  cmp -s - "$source_dir/examples/viewer/sdkViewer.service" || fail "the packaged unit is not examples/viewer/sdkViewer.service"
call="/usr/libexec/ondrel/lifecycle --package=acme-viewer --app=Viewer --manifest=/usr/local/packages/Viewer/manifest.json --user=pilo-viewer"
for script in postinst prerm postrm; do
  if [[ $script == postinst ]]; then
    body="$call $script \"\$@\""
  else
    body="if [ -x /usr/libexec/ondrel/lifecycle ]; then
	$call $script \"\$@\"
fi"
  fi
  diff <(printf '#!/bin/sh\nset -e\n# Automatically added by dh_ondrel/%s\n%s\n# End automatically added section\n' "$version" "$body") \
    "$work/control/$script" || fail "the packaged $script is not the addon's call of the lifecycle helper alone"
done

# lintian, on the package and on the upload: every tag overridden, and the
# overridden tags exactly these (those that /usr/local/packages and the unit
# in /etc/systemd/system force; examples/debian-package/README.md says why).
# On the source package: none.
expected_tags="O: acme-viewer: dir-in-usr-local [usr/local/packages/]
O: acme-viewer: dir-in-usr-local [usr/local/packages/Viewer/]
O: acme-viewer: dir-in-usr-local [usr/local/packages/Viewer/bin/]
O: acme-viewer: file-in-unusual-dir [usr/local/packages/Viewer/bin/viewer]
O: acme-viewer: file-in-unusual-dir [usr/local/packages/Viewer/manifest.json]
O: acme-viewer: file-in-unusual-dir [usr/local/packages/Viewer/pilo.acme.Viewer.xml]
O: acme-viewer: file-in-usr-local [usr/local/packages/Viewer/bin/viewer]
O: acme-viewer: file-in-usr-local [usr/local/packages/Viewer/manifest.json]
O: acme-viewer: file-in-usr-local [usr/local/packages/Viewer/pilo.acme.Viewer.xml]
O: acme-viewer: systemd-service-in-odd-location [etc/systemd/system/sdkViewer.service]"
expected_tags=$(LC_ALL=C sort <<<"$expected_tags")
for target in "$deb" "$changes" "$dsc"; do
  want=$expected_tags
  [[ $target != "$dsc" ]] || want=
  status=0
  lintian --display-info --pedantic --show-overrides -- "$target" >"$work/lintian.log" 2>"$work/lintian.err" || status=$?
  # 2: a tag was reported, overridden ones counting here; 1: lintian failed.
  ((status == 0 || status == 2)) || fail "lintian ${target##*/} ended with $status: $(cat -- "$work/lintian.err")"
  # The example declares the Standards-Version of the oldest release it is
  # built on (a newer one is a warning there); the lintian of a later release
  # notes it as out of date, which says which lintian ran, not what is wrong.
  tags=$(grep -E '^[EWIPXO]: ' -- "$work/lintian.log" | grep -v '^I: [^ ]* source: out-of-date-standards-version ' |
    LC_ALL=C sort -u || true)
  [[ $tags == "$want" ]] || fail "lintian ${target##*/} reports other tags:
$(diff <(echo "$want") <(echo "$tags") || true)"
done
while read -r tag; do
  grep -qF -- "\`$tag\`" "$example/README.md" || fail "examples/debian-package/README.md does not explain $tag"
done < <(awk '{ print $3 }' <<<"$expected_tags" | sort -u)

conclude "acme-viewer builds with debhelper, holds the example's files and scripts, and lintian reports only the overridden tags of its layout"
