#!/usr/bin/env bash
# The tree keeps its style (.clang-format): every C++ file as clang-format
# would write it; where one is not, each line that differs, as FILE:LINE.
source "$(dirname "$0")/../scripts/common.sh"
cd "$ROOT"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find core ui app tests bench fuzz tools -name '*.cpp' -o -name '*.h' | sort)
fi
said=$(clang-format --dry-run "${files[@]}" 2>&1 | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' || true)
if [ -n "$said" ]; then
  echo "not in the tree's style (run clang-format -i on them):"
  sed 's/^\([^:]*:[0-9]*\):.*/  \1/' <<<"$said" | uniq
  exit 1
fi
echo "${#files[@]} files in the tree's style"
