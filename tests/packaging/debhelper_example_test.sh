#!/usr/bin/env bash
# The example application package built with debhelper
# (examples/debian-package): dpkg-buildpackage -us -uc -b on a copy of it in
# a temporary directory builds acme-viewer; the package holds the files where
# ondrel and the platform want them, the unit in /etc/systemd/system as a
# conffile and nothing in /lib/systemd; its maintainer scripts are the
# example's, with no code of debhelper's in them (none that enables, starts
# or stops a unit); and lintian, on the .deb and the .changes, reports
# exactly the tags that the layout forces, all overridden, and nothing else,
# and nothing on the source package (dpkg-buildpackage -S).
#
# Usage: debhelper_example_test.sh SOURCE_DIR
# Exit status: 0 on success, 1 on a failure, 77 (skipped) when
# dpkg-buildpackage, debhelper, lintian or the build dependencies are
# missing, except under CI=true, where that fails.
set -euo pipefail

source_dir=$(realpath -- "${1:?usage: debhelper_example_test.sh SOURCE_DIR}")
example=$source_dir/examples/debian-package
# shellcheck source=../support/verdicts.sh
source "$source_dir/tests/support/verdicts.sh"

need_tools "apt-get install dpkg-dev debhelper lintian" dpkg-buildpackage dh dpkg-deb lintian

make_work_dir
# The example's links (to ../viewer, the maintainer scripts and the program's
# source) become files of the copy, as a user's copy would have them.
cp -RL -- "$example" "$work/acme-viewer"
(cd "$work/acme-viewer" && dpkg-checkbuilddeps) >"$work/builddeps.log" 2>&1 ||
  skip "$(cat -- "$work/builddeps.log")"
if ! (cd "$work/acme-viewer" && dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1; then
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
if ! (cd "$work/acme-viewer" && dpkg-buildpackage -us -uc -S) >"$work/source.log" 2>&1; then
  tail -n 30 -- "$work/source.log"
  echo "FAIL: dpkg-buildpackage -us -uc -S"
  exit 1
fi
dsc=$work/acme-viewer_1.4.2.dsc
echo "built ${deb##*/} and ${dsc##*/}"

depends=$(dpkg-deb --field "$deb" Depends)
for needed in ondrel passwd libsystemd0; do
  [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done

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
for script in postinst prerm postrm; do
  diff <(sed 's/^#DEBHELPER#$//' -- "$source_dir/examples/maintainer-scripts/$script") "$work/control/$script" ||
    fail "the packaged $script is not the example's with nothing at #DEBHELPER#"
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
