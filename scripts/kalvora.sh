#!/usr/bin/env bash
# Installs what is missing on a Debian machine, builds Kalvora, and then
# either starts it ("start") or runs the whole test suite ("test"). "windows"
# cross-builds the Windows program, tests it under Wine and zips it.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build"
packages=(
  g++ cmake make pkg-config
  qt6-base-dev libgl-dev libcurl4-openssl-dev libarchive-dev
  zlib1g-dev libbz2-dev liblzma-dev libzstd-dev
  googletest libgtest-dev libbenchmark-dev
  python3 openssl attr
  fonts-dejavu-core xvfb xauth x11-utils
)

install_missing_packages() {
  local missing=()
  for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local as_root=()
  [ "$(id -u)" -ne 0 ] && as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${missing[@]}"
}

build_all() {
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --parallel "$(nproc)"
}

start() {
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$build/app/kalvora"
  fi
  echo "No display found: starting Kalvora on a virtual display (Xvfb) to check start-up."
  xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" \
    bash "$here/scripts/check_window.sh" "$build/app/kalvora"
}

run_tests() {
  cd "$build"
  ctest --output-on-failure --parallel "$(nproc)" --timeout 300
}

case "${1:-}" in
  start) install_missing_packages; build_all; start ;;
  test) install_missing_packages; build_all; run_tests ;;
  windows) exec bash "$here/scripts/windows/windows.sh" ;;
  *) echo "usage: $0 start|test|windows" >&2; exit 2 ;;
esac
