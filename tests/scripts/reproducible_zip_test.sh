#!/usr/bin/env bash
# The release zip's writer gives the same bytes for the same files, whatever
# their folder, their times on disk, their permissions or the umask.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

make_folder() {
  local folder="$1" stamp="$2" mode="$3"
  mkdir -p "$folder/platforms" "$folder/styles"
  printf 'program' >"$folder/kalvora.exe"
  printf 'plugin' >"$folder/platforms/qwindows.dll"
  printf 'style' >"$folder/styles/qwindowsvistastyle.dll"
  printf 'notices\r\n' >"$folder/THIRD-PARTY-NOTICES.txt"
  find "$folder" -type f -exec chmod "$mode" {} + -exec touch -d "$stamp" {} +
}

make_folder "$work/one" "2001-02-03 04:05:06" 644
make_folder "$work/second folder" "2030-01-01 00:00:00" 755
SOURCE_DATE_EPOCH=1765000000 python3 "$here/scripts/windows/reproducible_zip.py" \
  "$work/one" "$work/one.zip"
SOURCE_DATE_EPOCH=1765000000 python3 "$here/scripts/windows/reproducible_zip.py" \
  "$work/second folder" "$work/two.zip"
cmp "$work/one.zip" "$work/two.zip"
# The commit's time, not the files', and the entries in one order.
python3 - "$work/one.zip" <<'CHECK'
import sys, zipfile
entries = zipfile.ZipFile(sys.argv[1]).infolist()
names = [e.filename for e in entries]
assert names == sorted(names), names
assert all(e.date_time == (2025, 12, 6, 5, 46, 40) for e in entries), [e.date_time for e in entries]
CHECK
SOURCE_DATE_EPOCH=1765000002 python3 "$here/scripts/windows/reproducible_zip.py" \
  "$work/one" "$work/later.zip"
! cmp -s "$work/one.zip" "$work/later.zip"
echo "The same files gave the same zip; another commit's time another."
