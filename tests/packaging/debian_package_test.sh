#!/usr/bin/env bash
# The Debian package that the source package (debian/) builds: its control
# fields and its files, a hardened and stripped executable, lintian finding
# no error and no warning (where lintian is installed; CI has it), dpkg
# installing and removing it in a scratch root (run inside the sandbox, and
# with dpkg's log off, so that neither the machine's package database nor
# its /etc is touched), and the packaged ondrel judging the examples in the
# sandbox.
#
# Usage: debian_package_test.sh SOURCE_DIR VERSION DEB_DIR WORK_DIR
#   VERSION  the project's version, which the package's must be
#   DEB_DIR  where tests/packaging/make_deb.sh put ondrel_*.deb
# Exit status: 0 on success, 1 on a failure, 77 (skipped) when dpkg, the
# package or the sandbox is missing, except under CI=true, where that fails.
set -euo pipefail

source_dir=$1
version=$2
deb_dir=$3
work=$4
# shellcheck source=../support/verdicts.sh
source "$source_dir/tests/support/verdicts.sh"

need_tools "apt-get install dpkg" dpkg dpkg-deb

rm -rf -- "$work"
mkdir -p -- "$work"
debs=("$deb_dir"/ondrel_*.deb)
[[ -f ${debs[0]} ]] || skip "no ondrel package in $deb_dir (packaging.deb did not make it)"
((${#debs[@]} == 1)) || fail "more than one package in $deb_dir: ${debs[*]}"
deb=${debs[0]}
echo "checking ${deb##*/}"

field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == ondrel ]] || fail "Package is '$(field Package)'"
# The source package is its own upstream: its version is the project's.
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', not '$version'"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)' is not 'name <address>'"
[[ $(field Section) == admin ]] || fail "Section is '$(field Section)'"
[[ -n $(field Description) ]] || fail "no Description"
depends=$(field Depends)
for needed in dbus mount passwd systemd libc6 libexpat1 libstdc++6; do
  [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done
[[ $(field Provides) == dh-sequence-ondrel ]] || fail "Provides is '$(field Provides)', not dh-sequence-ondrel"
# Essential packages are always there: a dependency on one is only for a
# version of it.
for essential in bsdutils coreutils grep util-linux; do
  [[ ", $depends," != *", $essential,"* ]] || fail "Depends names the Essential $essential without a version: $depends"
done

# Every file under /usr, exactly these, with these modes and link targets.
expected="drwxr-xr-x ./usr/
drwxr-xr-x ./usr/bin/
-rwxr-xr-x ./usr/bin/dh_ondrel
drwxr-xr-x ./usr/libexec/
drwxr-xr-x ./usr/libexec/ondrel-preview/
-rwxr-xr-x ./usr/libexec/ondrel-preview/busctl
-rwxr-xr-x ./usr/libexec/ondrel-preview/logger
-rwxr-xr-x ./usr/libexec/ondrel-preview/ondrel-stage-file
drwxr-xr-x ./usr/libexec/ondrel/
lrwxrwxrwx ./usr/libexec/ondrel/config -> ondrel
-rwxr-xr-x ./usr/libexec/ondrel/lifecycle
-rwxr-xr-x ./usr/libexec/ondrel/ondrel
lrwxrwxrwx ./usr/libexec/ondrel/remove -> ondrel
lrwxrwxrwx ./usr/libexec/ondrel/validate -> ondrel
drwxr-xr-x ./usr/local/
drwxr-xr-x ./usr/local/packages/
drwxr-xr-x ./usr/sbin/
-rwxr-xr-x ./usr/sbin/ondrel-claims
-rwxr-xr-x ./usr/sbin/ondrel-preview
drwxr-xr-x ./usr/share/
drwxr-xr-x ./usr/share/debhelper/
drwxr-xr-x ./usr/share/debhelper/autoscripts/
-rw-r--r-- ./usr/share/debhelper/autoscripts/postinst-ondrel
-rw-r--r-- ./usr/share/debhelper/autoscripts/postrm-ondrel
-rw-r--r-- ./usr/share/debhelper/autoscripts/prerm-ondrel
drwxr-xr-x ./usr/share/doc/
drwxr-xr-x ./usr/share/doc/ondrel/
-rw-r--r-- ./usr/share/doc/ondrel/changelog.gz
-rw-r--r-- ./usr/share/doc/ondrel/copyright
drwxr-xr-x ./usr/share/lintian/
drwxr-xr-x ./usr/share/lintian/overrides/
-rw-r--r-- ./usr/share/lintian/overrides/ondrel
drwxr-xr-x ./usr/share/man/
drwxr-xr-x ./usr/share/man/man1/
-rw-r--r-- ./usr/share/man/man1/dh_ondrel.1.gz
drwxr-xr-x ./usr/share/man/man8/
-rw-r--r-- ./usr/share/man/man8/ondrel-claims.8.gz
-rw-r--r-- ./usr/share/man/man8/ondrel-preview.8.gz
-rw-r--r-- ./usr/share/man/man8/ondrel.8.gz
drwxr-xr-x ./usr/share/ondrel/
-rw-r--r-- ./usr/share/ondrel/exit-statuses
-rw-r--r-- ./usr/share/ondrel/report.sh
drwxr-xr-x ./usr/share/perl5/
drwxr-xr-x ./usr/share/perl5/Debian/
drwxr-xr-x ./usr/share/perl5/Debian/Debhelper/
drwxr-xr-x ./usr/share/perl5/Debian/Debhelper/Sequence/
-rw-r--r-- ./usr/share/perl5/Debian/Debhelper/Sequence/ondrel.pm"
contents=$(dpkg-deb --contents "$deb" | awk '$6 != "./" { $2 = $3 = $4 = $5 = ""; print }' | tr -s ' ' | sort -k2)
[[ $contents == "$expected" ]] || fail "the package's files differ:
$(diff <(echo "$expected") <(echo "$contents") || true)"
owners=$(dpkg-deb --contents "$deb" | awk '{ print $2 }' | sort -u)
[[ $owners == root/root ]] || fail "files are owned by $owners"

# What the files hold.
dpkg-deb --extract "$deb" "$work/unpacked"
doc=$work/unpacked/usr/share/doc/ondrel
# A native package's changelog is the package's own, changelog.gz.
[[ $(zcat -- "$doc/changelog.gz") == "$(cat -- "$source_dir/debian/changelog")" ]] ||
  fail "the packaged changelog is not debian/changelog"
top=$(zcat -- "$doc/changelog.gz" | head -n 1)
[[ $top == "ondrel ($(field Version)) "* ]] || fail "the changelog's top entry is not the package's version: $top"
[[ $(head -n 1 -- "$doc/copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'Copyright: 2026 The ondrel developers' -- "$doc/copyright" || fail "the copyright file does not name the ondrel developers"
# Every line of the licence after its copyright line, as a continuation line.
while IFS= read -r line; do
  grep -qxF -- " ${line:-.}" "$doc/copyright" || fail "the copyright file lacks the licence's line '$line'"
done < <(tail -n +5 -- "$source_dir/LICENSE")
# ondrel, ondrel-claims, and the preview's stager of a package's files.
for executable in "$work/unpacked/usr/libexec/ondrel/ondrel" "$work/unpacked/usr/sbin/ondrel-claims" \
  "$work/unpacked/usr/libexec/ondrel-preview/ondrel-stage-file"; do
  sections=$(readelf --wide --section-headers -- "$executable")
  for section in .symtab .comment .debug_info; do
    [[ $sections != *" $section "* ]] || fail "${executable##*/} keeps its $section section"
  done
  [[ $(readelf --wide --program-headers -- "$executable") == *GNU_RELRO* ]] ||
    fail "${executable##*/} has no read-only relocations"
  [[ $(readelf --wide --dynamic -- "$executable") =~ FLAGS[^$'\n']*BIND_NOW ]] || fail "${executable##*/} is not bound at start"
  [[ $(readelf --wide --dyn-syms -- "$executable") == *__stack_chk_fail* ]] || fail "${executable##*/} has no stack protector"
done

# lintian: no error and no warning.
if command -v lintian >/dev/null; then
  lintian --info "$deb" >"$work/lintian.log" 2>&1 || true
  if grep -E '^[EW]: ' -- "$work/lintian.log"; then
    fail "lintian finds the errors and warnings above"
  fi
elif [[ ${CI-} == true ]]; then
  fail "lintian is missing (CI must have it)"
else
  echo "lintian is missing (apt-get install lintian): the package is not checked with it"
fi

# dpkg installs and removes it in a scratch root. There is no maintainer
# script; the dependencies are not installed there, hence --force-depends.
sandbox=$source_dir/tests/sandbox/ondrel-sandbox
target=$work/dpkg-root
mkdir -p -- "$target/var/lib/dpkg/updates" "$target/var/lib/dpkg/info"
: >"$target/var/lib/dpkg/status"
dpkg_in_sandbox() {
  "$sandbox" "$work/sandbox" dpkg --root="$target" --log=/dev/null "$@"
}
status=0
dpkg_in_sandbox --force-depends --install "$deb" >"$work/dpkg.log" 2>&1 || status=$?
((status != 77)) || skip "the sandbox cannot run on this machine"
((status == 0)) || fail "dpkg --install failed: $(cat -- "$work/dpkg.log")"
[[ $(dpkg-query --admindir="$target/var/lib/dpkg" -W -f '${db:Status-Abbrev}' ondrel) == "ii " ]] ||
  fail "dpkg does not list ondrel as installed"
[[ -x $target/usr/libexec/ondrel/ondrel && $(readlink "$target/usr/libexec/ondrel/validate") == ondrel ]] ||
  fail "dpkg did not install the executable and its links"
zcat -- "$target/usr/share/man/man8/ondrel.8.gz" | cmp -s - "$source_dir/docs/ondrel.8" ||
  fail "the packaged manual page is not docs/ondrel.8"
for page in ondrel-preview ondrel-claims; do
  zcat -- "$target/usr/share/man/man8/$page.8.gz" | cmp -s - "$source_dir/docs/$page.8" ||
    fail "the packaged manual page of $page is not docs/$page.8"
done
# The packaged addon calls the packaged helper.
grep -qx "my \$lifecycle = '/usr/libexec/ondrel/lifecycle';" -- "$target/usr/bin/dh_ondrel" ||
  fail "the packaged dh_ondrel does not call /usr/libexec/ondrel/lifecycle"
# The packaged preview runs the packaged ondrel, where the package puts it.
grep -qx "readonly ondrel_dir='/usr/libexec/ondrel'" -- "$target/usr/sbin/ondrel-preview" ||
  fail "the packaged ondrel-preview does not run /usr/libexec/ondrel"
dpkg_in_sandbox --remove ondrel >>"$work/dpkg.log" 2>&1 || fail "dpkg --remove failed: $(cat -- "$work/dpkg.log")"
left=$(find "$target" -path "$target/var" -prune -o -mindepth 1 -print)
[[ -z $left ]] || fail "dpkg --remove left: $left"

# The packaged ondrel, unpacked, judges the examples in the sandbox.
for case in "0 viewer" "81 mistakes/vendor-mismatch"; do
  read -r expected example <<<"$case"
  status=0
  "$source_dir/try" --ondrel "$work/unpacked/usr/libexec/ondrel" validate \
    "$source_dir/examples/$example" pilo-viewer >"$work/try.log" 2>&1 || status=$?
  ((status != 77)) || skip "the sandbox cannot run on this machine"
  ((status == expected)) || fail "the packaged validate on examples/$example ended with $status: $(cat -- "$work/try.log")"
done

conclude "the package holds the executable, its links, the manual page and the Debian documents, is lintian-clean, and installs and removes cleanly"
