#!/usr/bin/env bash
# The same source, built again at another path, gives the same download,
# bit for bit: the source tree (as it is now) is copied to a new folder,
# built there with the same commit date, and its archive compared with
# ARCHIVE. On a difference, the files that differ are named. The same,
# its SHA-256 is the one the README publishes.
#   rebuild.sh linux ARCHIVE             scripts/bundle
#   rebuild.sh arm64 ARCHIVE             scripts/arm64 --bundle-only, against the same sysroot
#   rebuild.sh windows ARCHIVE           scripts/windows, against the same Qt
#   rebuild.sh windows ARCHIVE --cold    the same with a Qt of its own, built
#                                        in a new cache folder
source "$(dirname "$0")/../scripts/common.sh"
kind=$1 archive=$2 cold=${3:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/vxremote-rebuild.XXXXXX")
on_exit "rm -rf '$work'"
SOURCE_DATE_EPOCH=$(source_date_epoch)
export SOURCE_DATE_EPOCH
mkdir "$work/copy"
(cd "$ROOT" && git ls-files -co --exclude-standard -z | tar --null -T - -cf -) | tar -xf - -C "$work/copy"
# The copy's build folders, where the presets put them.
bundle_dir=$(preset_dir bundle) arm64_dir=$(preset_dir bundle-arm64) windows_dir=$(preset_dir windows)
case $kind in
  linux)
    "$work/copy/scripts/bundle"
    dir=$work/copy/${bundle_dir#"$ROOT"/}
    again=$dir/$(package_name "$dir").tar.gz ;;
  arm64)
    "$work/copy/scripts/arm64" --bundle-only
    dir=$work/copy/${arm64_dir#"$ROOT"/}
    again=$dir/$(package_name "$dir").tar.gz ;;
  windows)
    [ "$cold" = --cold ] && export VX_WINDOWS_CACHE=$work/qt-cache
    "$work/copy/scripts/windows" --remote-only
    dir=$work/copy/${windows_dir#"$ROOT"/}
    again=$dir/$(package_name "$dir").zip ;;
  *) echo "usage: rebuild.sh linux|arm64|windows ARCHIVE [--cold]" >&2; exit 2 ;;
esac
if cmp -s "$archive" "$again"; then
  echo "rebuilt at another path: the same archive, $(cut -d' ' -f1 "$archive.sha256")"
  if sources_as_committed; then
    readme_sum_check "$archive"
  else
    echo "the README's SHA-256 of $(basename "$archive") not checked: this tree's sources are not those of its commit"
  fi
  exit
fi
echo "rebuilt at another path, the archive differs:"
sha256sum "$archive" "$again"
mkdir "$work/a" "$work/b"
case $archive in
  *.zip) unzip -q "$archive" -d "$work/a"; unzip -q "$again" -d "$work/b" ;;
  *) tar -xzf "$archive" -C "$work/a"; tar -xzf "$again" -C "$work/b" ;;
esac
diff -rq "$work/a" "$work/b" || true
exit 1
