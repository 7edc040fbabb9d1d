#!/usr/bin/env bash
# Installs what is missing on a Debian machine, builds Kalvora, and then
# either starts it ("start") or runs the whole test suite ("test"). "bench"
# builds in Release mode and compares Kalvora with curl, wget, unzip and
# bsdtar on this machine; it is never part of the tests.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build"
bench_build="$here/build-release"
packages=(
  g++ cmake make pkg-config
  qt6-base-dev libgl-dev libcurl4-openssl-dev libssl-dev libarchive-dev
  zlib1g-dev libbz2-dev liblzma-dev libzstd-dev
  googletest libgtest-dev libbenchmark-dev
  python3 openssl attr
  fonts-dejavu-core xvfb xauth x11-utils
)
# What the benchmark measures Kalvora against, and its server.
bench_packages=(nginx curl wget unzip libarchive-tools)

install_missing_packages() {
  local missing=()
  for package in "${packages[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local as_root=()
  [ "$(id -u)" -ne 0 ] && as_root=(sudo)
  quietly "$build/install.log" "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  quietly "$build/install.log" env DEBIAN_FRONTEND=noninteractive \
    "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
}

# Runs a command with its output kept in a log, shown only when it fails.
quietly() {
  local log="$1"
  shift
  mkdir -p "$(dirname "$log")"
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "Failed: $* (output above, also in $log)" >&2
    return 1
  fi
}

build_all() {
  echo "Building into $build"
  quietly "$build/build.log" cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  quietly "$build/build.log" cmake --build "$build" --parallel "$(nproc)"
}

# The benchmark's own build folder, so that it never slows the test build.
run_benchmark() {
  echo "Building into $bench_build"
  quietly "$bench_build/build.log" cmake -S "$here" -B "$bench_build" \
    -DCMAKE_BUILD_TYPE=Release -DKALVORA_BUILD_BENCHMARKS=ON
  quietly "$bench_build/build.log" cmake --build "$bench_build" --parallel "$(nproc)" \
    --target kalvora_window_run links_bench bench_zip_packer
  python3 "$here/bench/compare.py" --build "$bench_build" "$@"
}

start() {
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "Starting $build/app/kalvora in $(pwd): links.ini and Downloads/ are kept here."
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
  bench) shift; install_missing_packages "${bench_packages[@]}"; run_benchmark "$@" ;;
  *) echo "usage: $0 start|test|bench" >&2; exit 2 ;;
esac
