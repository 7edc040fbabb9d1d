#!/usr/bin/env bash
# Builds the Windows release of the current commit twice, from two clones in
# two folders of different names, and compares the two byte for byte: the zip
# and the symbols, through their SHA256SUMS. Prints both and fails when they
# differ. The libraries come from the shared cache, as in any build.
#   reproducible.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
commit="$(git -C "$here" rev-parse HEAD)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for folder in first-clone "second clone, elsewhere"; do
  git clone -q "$here" "$work/$folder"
  git -C "$work/$folder" checkout -q "$commit"
  echo "Building $commit in $work/$folder"
  bash "$work/$folder/scripts/windows/windows.sh" --zip-only >"$work/$folder.log" 2>&1 || {
    cat "$work/$folder.log" >&2
    exit 1
  }
  echo "$folder:"
  sed 's/^/  /' "$work/$folder/SHA256SUMS"
done
if cmp -s "$work/first-clone/SHA256SUMS" "$work/second clone, elsewhere/SHA256SUMS"; then
  echo "Reproducible: both builds of $commit gave the same bytes."
else
  echo "Not reproducible: the two builds of $commit differ." >&2
  exit 1
fi
