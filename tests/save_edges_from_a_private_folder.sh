#!/usr/bin/env bash
# The save tests whose children drop root for an unprivileged user, run
# from a folder only root can enter, as a clone in root's 0700 home is:
# what such a child needs (the helper, the preloaded shim, the sanitizers'
# suppressions) must come from the test's own temporary folder.
#   save_edges_from_a_private_folder.sh EDGES ROUTES HELPER SHIM
source "$(dirname "$0")/../scripts/common.sh"
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root, whose children drop to an unprivileged user"; exit 77; }
work=$(mktemp -d)
on_exit "rm -rf '$work'"
private=$work/home/checkout/build
mkdir -p "$private"
chmod 0700 "$work/home"
cp "$@" "$private/"
# The suppressions the sanitizers are told of, read from there too.
# The path in quotes, where it may hold blanks.
if [[ ${ASAN_OPTIONS:-} == *suppressions=* ]]; then
  supp=$(sed -E 's/.*suppressions=("([^"]*)"|([^:]*)).*/\2\3/' <<<"$ASAN_OPTIONS")
  cp "$supp" "$private/"
  ASAN_OPTIONS=${ASAN_OPTIONS//$supp/$private/$(basename "$supp")}
fi
rows=("writable file, folder takes no new files" "another user's file, writable by the saver's group"
      "root's lock left beside, the user's folder" "a read-only lock left beside"
      "another user may write it through an ACL")
arguments=()
for row in "${rows[@]}"; do arguments+=("saveAtTheEdges:$row"); done
"$private/$(basename "$1")" "${arguments[@]}"
"$private/$(basename "$2")" inPlaceSaveHeldAtAMoment
