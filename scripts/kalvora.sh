#!/usr/bin/env bash
# Installs what is missing on a Debian machine, builds Kalvora, and then
# either starts it ("start") or runs the whole test suite ("test"): once as
# built, once more built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, and then each fuzz target for a short while.
# "bench" builds in Release mode and compares Kalvora with curl, wget, unzip
# and bsdtar on this machine; it is never part of the tests.
# "windows" cross-builds the Windows program, tests it under Wine and zips it.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build"
bench_build="$here/build-release"
sanitized_build="$here/build-sanitize"
fuzz_seconds="${KALVORA_FUZZ_SECONDS:-30}"
# 7zip and unzip are other ZIP readers, which the Deflate64 tests check
# Kalvora's output against.
packages=(
  g++ cmake make pkg-config
  qt6-base-dev libgl-dev libcurl4-openssl-dev libssl-dev libarchive-dev libisal-dev
  zlib1g-dev libbz2-dev liblzma-dev libzstd-dev
  googletest libgtest-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  python3 openssl attr 7zip unzip
  fonts-dejavu-core xvfb xauth x11-utils
)
# What the benchmark measures Kalvora against, and its server.
bench_packages=(nginx curl wget unzip libarchive-tools 7zip)

# shellcheck source=install_missing.sh
source "$here/scripts/install_missing.sh"

install_missing_packages() {
  install_missing "$build/install.log" "${packages[@]}" "$@"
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

# Quiet while the tests pass: a count, then each failure's whole output, each
# skipped test with its reason, and "N passed, N failed, N skipped".
quiet_ctest() {
  python3 "$here/scripts/quiet_ctest.py" "$@"
}

run_tests() {
  echo "Testing the build in $build"
  quiet_ctest "$build" --parallel "$(nproc)" --timeout 300
}

# The fuzz targets need clang's libFuzzer, and the sanitizers check the whole
# suite in the same build, GUI tests included, so clang builds it once: only
# the tests and fuzz targets, with assertions on, light optimisation and line
# tables for the stack traces, which keeps the build short.
sanitized_targets=(links_tests download_tests app_tests platform_tests system_proxy_tests
  links_file_fuzz list_line_fuzz file_names_fuzz central_directory_fuzz zip_extraction_fuzz
  links_file_replay list_line_replay file_names_replay central_directory_replay
  zip_extraction_replay)

build_sanitized() {
  echo "Building with sanitizers and fuzz targets into $sanitized_build"
  quietly "$sanitized_build/build.log" env CC=clang-14 CXX=clang++-14 cmake -S "$here" \
    -B "$sanitized_build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
    -DKALVORA_BUILD_FUZZERS=ON
  quietly "$sanitized_build/build.log" cmake --build "$sanitized_build" --parallel "$(nproc)" \
    --target "${sanitized_targets[@]}"
}

sanitizer_environment() {
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$here/scripts/ubsan.supp"
  export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
  export QT_QPA_PLATFORM=offscreen
}

run_sanitized_tests() {
  echo "Testing the sanitizer build in $sanitized_build"
  (sanitizer_environment && quiet_ctest "$sanitized_build" --parallel "$(nproc)" --timeout 600)
}

# Each target runs on its committed seeds, the archive targets also on the
# shared corpus of real archives; what they find lands in build-sanitize.
fuzz_one() {
  # A busy machine, not a hang, can hold one input up for seconds, so an
  # input counts as hung only after a minute.
  local target="$1" seeds=("$here/fuzz/corpus/$1") options=(-timeout=60)
  case "$target" in
    central_directory|zip_extraction)
      [ -d "$here/../shared/corpus/zips" ] && seeds+=("$(cd "$here/../shared/corpus/zips" && pwd)")
      options+=(-max_len=65536) ;;
  esac
  local corpus="$sanitized_build/fuzz-corpus/$target" findings="$sanitized_build/fuzz-findings"
  mkdir -p "$corpus" "$findings"
  # The targets write files on every input; a memory file system spares the
  # disk, and links.ini's wait for it.
  local scratch="${TMPDIR:-/tmp}"
  [ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm
  TMPDIR="$scratch" "$sanitized_build/fuzz/${target}_fuzz" -max_total_time="$fuzz_seconds" \
    -artifact_prefix="$findings/$target-" "${options[@]}" "$corpus" "${seeds[@]}" \
    >"$sanitized_build/fuzz-$target.log" 2>&1
}

# All at once, so the command takes the half-minute once, not five times;
# read as the suites read: each failure's output (libFuzzer's lines of
# progress and of new coverage left out), then "N passed, N failed, N
# skipped".
run_fuzz_targets() {
  sanitizer_environment
  local targets=(links_file list_line file_names central_directory zip_extraction)
  local pids=() failed=() index target
  echo "Fuzzing ${#targets[@]} targets for ${fuzz_seconds} s each in $sanitized_build"
  for target in "${targets[@]}"; do
    fuzz_one "$target" &
    pids+=($!)
  done
  for index in "${!targets[@]}"; do
    wait "${pids[$index]}" || failed+=("${targets[$index]}")
  done
  for target in "${failed[@]}"; do
    echo
    echo "==== fuzz target $target found a fault; its input is in $sanitized_build/fuzz-findings ===="
    grep -v -E '^#[0-9]+[[:space:]]|^[[:space:]]+NEW_FUNC' "$sanitized_build/fuzz-$target.log" || true
  done
  [ ${#failed[@]} -eq 0 ] || echo
  echo "$((${#targets[@]} - ${#failed[@]})) passed, ${#failed[@]} failed, 0 skipped (fuzzing)"
  [ ${#failed[@]} -eq 0 ]
}

case "${1:-}" in
  start) install_missing_packages; build_all; start ;;
  test)
    install_missing_packages; build_all; run_tests
    build_sanitized; run_sanitized_tests; run_fuzz_targets ;;
  bench) shift; install_missing_packages "${bench_packages[@]}"; run_benchmark "$@" ;;
  windows) exec bash "$here/scripts/windows/windows.sh" ;;
  *) echo "usage: $0 start|test|bench|windows" >&2; exit 2 ;;
esac
