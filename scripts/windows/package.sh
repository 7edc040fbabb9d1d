#!/usr/bin/env bash
# Writes the portable zip: kalvora.exe, every DLL that it and its Qt plugins
# import (found by walking the imports, so a new dependency can't be
# forgotten), the platforms/ and styles/ plugins and the licences; and beside
# the zip kalvora.exe.debug, the program's symbols, which a crash report is
# read against.
#   package.sh BUILD_FOLDER LIBRARY_PREFIX ZIP
set -euo pipefail
build="$1"
prefix="$2"
zip_file="$3"
objdump=x86_64-w64-mingw32-objdump
compiler=x86_64-w64-mingw32-g++-posix
system_libraries="$(dirname "$($compiler -print-file-name=libkernel32.a)")"
search=(
  "$prefix/bin"
  "$(dirname "$($compiler -print-file-name=libstdc++-6.dll)")"
  "$(dirname "$($compiler -print-file-name=libwinpthread-1.dll)")"
)

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT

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
    [ -f "$folder/$1" ] && { echo "$folder/$1"; return 0; }
  done
  return 1
}

# Copies into the zip's root every DLL that FILE needs, then what they need.
copy_imports() {
  local name found
  for name in $("$objdump" -p "$1" | awk '/DLL Name:/ {print $3}'); do
    [ -f "$stage/$name" ] && continue
    if found="$(find_dll "$name")"; then
      cp "$found" "$stage/$name"
      copy_imports "$stage/$name"
    elif ! is_system_dll "$name"; then
      echo "No DLL found for $name, which $(basename "$1") imports." >&2
      exit 1
    fi
  done
}

cp "$build/app/kalvora.exe" "$stage/"
mkdir -p "$stage/platforms" "$stage/styles"
cp "$prefix/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$prefix/plugins/styles/"*.dll "$stage/styles/"
for file in "$stage"/kalvora.exe "$stage"/platforms/*.dll "$stage"/styles/*.dll; do
  copy_imports "$file"
done
cp -r "$prefix/licences" "$stage/licences"

# Tests stay behind. The program's symbols go into a file of their own
# beside the zip: a minidump or an address from Windows' event log is read
# against them, and gdb finds them through the debug link, which names the
# file and holds its checksum, once the file lies beside kalvora.exe. The
# DLLs are stripped of theirs.
symbols="$(dirname "$zip_file")/kalvora.exe.debug"
x86_64-w64-mingw32-objcopy --only-keep-debug "$stage/kalvora.exe" "$symbols"
x86_64-w64-mingw32-strip --strip-unneeded "$stage"/*.exe "$stage"/*.dll \
  "$stage"/platforms/*.dll "$stage"/styles/*.dll
x86_64-w64-mingw32-objcopy --add-gnu-debuglink="$symbols" "$stage/kalvora.exe"
rm -f "$zip_file"
(cd "$stage" && zip -q -r -X "$zip_file" .)
unzip -l "$zip_file"
ls -l "$symbols"
