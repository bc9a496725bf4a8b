# shellcheck shell=bash
# The source tree as the builds of CI and of the tests copy it: without
# .git, the build directories, and whatever an earlier dpkg-buildpackage in
# the tree left (its obj-* directory and debhelper's stamps and staging
# trees, which would have a copy skip steps it must run). Sourced, not run.

# copy_source_tree SOURCE_DIR DEST_DIR [EXCLUDE...]: copies SOURCE_DIR's
# tree into DEST_DIR (which must exist), leaving out also each EXCLUDE, a
# path below SOURCE_DIR in tar's "./PATH" form.
copy_source_tree() {
  local source_dir=$1 dest_dir=$2
  shift 2
  local excludes=(--exclude=./.git --exclude=./build --exclude='./obj-*' --exclude=./debian/.debhelper
    --exclude=./debian/ondrel --exclude=./debian/tmp --exclude=./debian/files --exclude='./debian/*.substvars'
    --exclude=./debian/debhelper-build-stamp --exclude='./debian/*.debhelper.log')
  local path
  for path in "$@"; do
    excludes+=("--exclude=$path")
  done
  tar -C "$source_dir" "${excludes[@]}" -cf - . | tar -C "$dest_dir" -xf -
}
