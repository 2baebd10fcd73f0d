#!/usr/bin/env bash
# Fails when a C++ source file of the tree is not laid out as .clang-format says, and lists
# those files with the count of lines that would move. tools/check-format.sh --fix rewrites
# them instead. Only files that git knows or would add are looked at, so build folders and
# ignored files never count.
set -eu
cd "$(dirname "$0")/.."

format=clang-format-14  # the version .clang-format is written for
fix=0
[ "${1:-}" = "--fix" ] && fix=1

mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c' | sort -u)
unformatted=0
moved=0
for f in "${files[@]}"; do
  [ -f "$f" ] || continue  # deleted but not yet staged
  if [ $fix -eq 1 ]; then
    "$format" -i --style=file "$f"
    continue
  fi
  lines=$("$format" --style=file "$f" | diff "$f" - | grep -c '^>' || true)
  if [ "$lines" -gt 0 ]; then
    echo "not formatted: $f ($lines lines)"
    unformatted=$((unformatted + 1))
    moved=$((moved + lines))
  fi
done
[ $fix -eq 1 ] && exit 0
if [ $unformatted -gt 0 ]; then
  echo "$unformatted of ${#files[@]} files need formatting ($moved lines); run tools/check-format.sh --fix"
  exit 1
fi
echo "all ${#files[@]} files formatted"
