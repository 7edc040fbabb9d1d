#!/usr/bin/env bash
# Writes the release into FOLDER: kalvora-VERSION-windows-x64.zip with
# kalvora.exe, every DLL that it and its Qt plugins import (found by walking
# the imports, so a new dependency can't be forgotten), the platforms/ and
# styles/ plugins, LICENSE, README.txt and THIRD-PARTY-NOTICES.txt; beside it
# kalvora-VERSION-windows-x64.debug, the program's symbols, which a crash
# report is read against, and SHA256SUMS. The same commit gives the same
# bytes: every time stamp is SOURCE_DATE_EPOCH's. The release is checked as
# a user and a packager meet it (check_zip.py). Prints the zip's path.
#   package.sh BUILD_FOLDER LIBRARY_PREFIX FOLDER
set -euo pipefail
build="$1"
prefix="$2"
folder="$(realpath "$3")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
: "${SOURCE_DATE_EPOCH:?the commit's time, for the zip's time stamps}"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "No project version in $build/CMakeCache.txt" >&2; exit 1; }
name="kalvora-$version-windows-x64"
zip_file="$folder/$name.zip"
symbols="$folder/$name.debug"
objdump=x86_64-w64-mingw32-objdump
compiler=x86_64-w64-mingw32-g++-posix
system_libraries="$(dirname "$($compiler -print-file-name=libkernel32.a)")"
search=(
  "$prefix/bin"
  "$(dirname "$($compiler -print-file-name=libstdc++-6.dll)")"
  "$(dirname "$($compiler -print-file-name=libwinpthread-1.dll)")"
)

stage="$(mktemp -d)"
origins="$(mktemp)"
trap 'rm -rf "$stage" "$origins"' EXIT

# Windows itself provides a DLL when MinGW-w64 links against it through an
# import library of the same name (kernel32.dll: libkernel32.a).
is_system_dll() {
  local base
  base="$(tr '[:upper:]' '[:lower:]' <<<"${1%.*}")"
  [ -f "$system_libraries/lib$base.a" ] || [[ "$base" == api-ms-win-* ]]
}

find_dll() {
  local folder
  for folder in "${search[@]}"; do
    [ -f "$folder/$1" ] && { realpath -s "$folder/$1"; return 0; }
  done
  return 1
}

# Copies FILE to NAME in the stage, noting where it came from for the
# notices.
take() {
  mkdir -p "$(dirname "$stage/$2")"
  cp "$1" "$stage/$2"
  printf '%s\t%s\n' "$2" "$1" >>"$origins"
}

# Copies into the zip's root every DLL that FILE needs, then what they need.
copy_imports() {
  local dll found
  for dll in $("$objdump" -p "$1" | awk '/DLL Name:/ {print $3}'); do
    [ -f "$stage/$dll" ] && continue
    if found="$(find_dll "$dll")"; then
      take "$found" "$dll"
      copy_imports "$stage/$dll"
    elif ! is_system_dll "$dll"; then
      echo "No DLL found for $dll, which $(basename "$1") imports." >&2
      exit 1
    fi
  done
}

cp "$build/app/kalvora.exe" "$stage/"
take "$prefix/plugins/platforms/qwindows.dll" platforms/qwindows.dll
for style in "$prefix/plugins/styles/"*.dll; do
  take "$style" "styles/$(basename "$style")"
done
for file in "$stage"/kalvora.exe "$stage"/platforms/*.dll "$stage"/styles/*.dll; do
  copy_imports "$file"
done

# Windows' Notepad of old shows a file with Unix line endings as one line.
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
crlf "$here/../../LICENSE" "$stage/LICENSE"
sed "s/@VERSION@/$version/g; s/@NAME@/$name/g" "$here/README.txt" >"$stage/README.unix"
crlf "$stage/README.unix" "$stage/README.txt"
rm "$stage/README.unix"
python3 "$here/notices.py" "$stage" "$prefix" "$build" "$origins" \
  "$stage/THIRD-PARTY-NOTICES.txt"

# Tests stay behind. The program's symbols go into a file of their own
# beside the zip: a minidump or an address from Windows' event log is read
# against them, and gdb finds them through the debug link, which names the
# file and holds its checksum, once the file lies beside kalvora.exe. The
# DLLs are stripped of theirs.
mkdir -p "$folder"
x86_64-w64-mingw32-objcopy --only-keep-debug "$stage/kalvora.exe" "$symbols"
x86_64-w64-mingw32-strip --strip-unneeded "$stage"/*.exe "$stage"/*.dll \
  "$stage"/platforms/*.dll "$stage"/styles/*.dll
(cd "$folder" && x86_64-w64-mingw32-objcopy --add-gnu-debuglink="$(basename "$symbols")" \
  "$stage/kalvora.exe")
python3 "$here/reproducible_zip.py" "$stage" "$zip_file"
(cd "$folder" && sha256sum "$(basename "$zip_file")" "$(basename "$symbols")" >SHA256SUMS)
unzip -l "$zip_file" >&2
cat "$folder/SHA256SUMS" >&2
python3 "$here/check_zip.py" "$zip_file" "$version" >&2
echo "$zip_file"
