#!/usr/bin/env bash
# The Windows build: installs the cross tools and Wine, builds the Windows
# libraries once into a cache outside the work tree, cross-builds Kalvora and
# its tests, runs the suite under Wine, writes kalvora-VERSION-windows-x64.zip
# with its symbols and SHA256SUMS into the clone's root and tries the zip
# alone, as a user would. With --zip-only it builds and packages the program
# alone, without the tests.
#   windows.sh [--zip-only]
set -euo pipefail
zip_only=no
[ "${1:-}" = --zip-only ] && zip_only=yes

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
scripts="$here/scripts/windows"
build="$here/build-windows"
# Outside the work tree, so a fresh clone finds the libraries built; a user
# who is not root keeps them in their own cache folder unless KALVORA_CACHE
# names another.
if [ "$(id -u)" -eq 0 ]; then
  cache="${KALVORA_CACHE:-/var/cache/kalvora}"
else
  cache="${KALVORA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kalvora}"
fi
# winbind brings Samba's ntlm_auth, through which Wine's SSPI offers NTLM:
# without it the test of a proxy that asks who the user is skips.
packages=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 cmake ninja-build make
  pkg-config dpkg-dev perl qt6-base-dev qt6-base-dev-tools googletest
  nasm wine64 winbind fonts-dejavu-core xvfb xauth xdotool python3 openssl zip unzip
  librsvg2-bin icoutils git
)
# Every time stamp in the zip is the commit's, so the same commit gives the
# same bytes whenever it is built.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$here" log -1 --format=%ct 2>/dev/null || echo 315532800)"
fi
export SOURCE_DATE_EPOCH

step_start=$SECONDS
step() {
  echo "[windows] $1 took $((SECONDS - step_start)) s"
  step_start=$SECONDS
}

# shellcheck source=../install_missing.sh
source "$here/scripts/install_missing.sh"

# Each library is cached under a key of its own recipe; the script prints
# the prefix that holds them all.
build_dependencies() {
  mkdir -p "$cache"
  bash "$scripts/dependencies.sh" "$cache"
}

build_kalvora() {
  local prefix="$1"
  export KALVORA_WINDOWS_PREFIX="$prefix"
  # A cross-built Qt takes moc, rcc and uic from the host's Qt of the same
  # version; the tests run through Wine.
  local tests=ON
  [ "$zip_only" = yes ] && tests=OFF
  cmake -G Ninja -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKALVORA_BUILD_TESTS="$tests" \
    -DCMAKE_TOOLCHAIN_FILE="$scripts/toolchain.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$scripts/wine_run.sh;$prefix;$build/wine" >/dev/null
  nice -n 10 cmake --build "$build" --parallel "$(nproc)"
}

run_tests() {
  export KALVORA_WINDOWS_PREFIX="$1"
  export WINEPREFIX="$build/wine"
  bash "$scripts/wine_prefix.sh"
  # One wineserver for the whole suite, its services started here: a
  # service started by a test's first Wine process would inherit CTest's
  # pipe and hold it open, and CTest would wait on it until its time-out.
  # The suite shares one virtual display too: Wine's desktop process, which
  # the first Wine process starts, draws every later window on its own
  # display, and the tests of the window as Windows runs it need one.
  local display_file="$build/display"
  rm -f "$display_file"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  local display_server=$!
  local waited=0
  until [ -s "$display_file" ]; do
    sleep 0.1
    waited=$((waited + 1))
    [ "$waited" -lt 100 ] || { echo "the virtual display did not start" >&2; return 1; }
  done
  export DISPLAY=":$(head -n1 "$display_file")"
  wineserver -p
  trap "wineserver -k 2>/dev/null || true; kill $display_server 2>/dev/null || true" EXIT
  WINEDEBUG=-all wine cmd /c exit >/dev/null 2>&1 </dev/null
  # Read as the Linux suites read: a count, each failure's whole output,
  # each skip with its reason, "N passed, N failed, N skipped".
  python3 "$here/scripts/quiet_ctest.py" "$build" --parallel "$(nproc)" --timeout 300
}

install_missing "$build/install.log" --with-sources "${packages[@]}"
step "installing the tools"
prefix="$(build_dependencies)"
step "the Windows libraries ($prefix)"
build_kalvora "$prefix"
step "cross-building Kalvora"
if [ "$zip_only" = no ]; then
  run_tests "$prefix"
  step "the test suite under Wine"
fi
zip_file="$(bash "$scripts/package.sh" "$build" "$prefix" "$here")"
step "the zip"
if [ "$zip_only" = no ]; then
  bash "$scripts/try_zip.sh" "$zip_file"
  step "the zip tried alone in a fresh Wine prefix"
fi
