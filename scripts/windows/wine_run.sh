#!/usr/bin/env bash
# CTest's emulator for the Windows build: runs a Windows program under Wine
# with the DLLs of the Windows libraries and of the MinGW-w64 runtime found
# on its path.
#   wine_run.sh LIBRARY_PREFIX WINE_PREFIX PROGRAM [ARGUMENTS...]
set -euo pipefail
library_prefix="$1"
export WINEPREFIX="$2"
shift 2

windows_path() { echo "Z:${1//\//\\}"; }
runtime="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
threads="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")"
export WINEPATH="$(windows_path "$library_prefix/bin");$(windows_path "$runtime");$(windows_path "$threads")"
export WINEDEBUG="${WINEDEBUG:--all}"
exec wine "$@"
