#!/usr/bin/env bash
# Builds the libraries that the Windows build of Kalvora links, from Debian's
# source packages and with Debian's MinGW-w64 cross compilers, and prints the
# prefix that holds them all:
#   dependencies.sh CACHE
# Each library is built into a prefix of its own in CACHE, named after a hash
# of its recipe (its version, its build function, the shared helpers, the
# toolchain and the keys of the libraries it builds on), so a change to one
# library's recipe rebuilds that library and those above it, never Qt. A
# library's prefix is finished when its .complete is written; one left without
# it by a stopped run is built again. The prefix printed is a view of hard
# links into the libraries' prefixes, made anew in a moment when any changed.
# Source packages are kept in CACHE/sources. Progress goes to standard error.
set -euo pipefail

cache="$1"
source_cache="$cache/sources"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
toolchain="$here/toolchain.cmake"
jobs="$(nproc)"
host=x86_64-w64-mingw32
# Set per library by build_library below.
prefix=""
work=""

# The versions last built. Each library's cache key and its notices carry the
# version actually built: the pinned one while Debian's index offers it, else
# the newest offered version of the same upstream release (a point release
# replaces the pinned one; the log says so). bookworm's own: the security
# suite's sources are not on the mirror, so a version that can't be fetched
# is passed over.
declare -A versions=(
  [zlib]=1:1.2.13.dfsg-1
  [bzip2]=1.0.8-5
  [xz-utils]=5.4.1-1+deb12u2
  [libzstd]=1.5.4+dfsg2-5
  [libarchive]=3.6.2-1+deb12u5
  [curl]=7.88.1-10+deb12u15
  [qt6-base]=6.4.2+dfsg-10
  [libisal]=2.30.0-5
)

log() { echo "[windows dependencies] $*" >&2; }

# The versions of a source package that the index offers, newest first.
offered_versions() {
  apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -u |
    sort -r -V
}

# Fetches the source package NAME=VERSION into the source cache unless it is
# there; fails when the mirror has no such files.
fetch_source() {
  local name="$1" version="$2"
  [ -f "$source_cache/${name}_${version#*:}.dsc" ] && return 0
  (cd "$source_cache" && apt-get source --download-only -qq "$name=$version" >/dev/null 2>&1)
}

# Prints the version of source package NAME to build: the pinned one while
# it can be had, else the newest offered one of the same upstream release.
resolve_version() {
  local name="$1" pinned="${versions[$1]}" upstream candidate
  fetch_source "$name" "$pinned" && { echo "$pinned"; return 0; }
  upstream="${pinned%-*}"
  for candidate in $(offered_versions "$name"); do
    [ "${candidate%-*}" = "$upstream" ] || continue
    if fetch_source "$name" "$candidate"; then
      log "$name $pinned is no longer offered by Debian's index; building $candidate instead"
      echo "$candidate"
      return 0
    fi
  done
  return 1
}

# Unpacks the source package into $work/NAME, Debian's patches applied, and
# prints that folder. The source package and version go into the prefix, for
# the notices.
unpack() {
  local name="$1" version="${versions[$1]}"
  local dsc="$source_cache/${name}_${version#*:}.dsc"
  rm -rf "${work:?}/$name"
  dpkg-source --no-check -x "$dsc" "$work/$name" >/dev/null
  mkdir -p "$prefix/share/kalvora-sources"
  echo "$version" >"$prefix/share/kalvora-sources/$name"
  echo "$work/$name"
}

licence() {
  local name="$1"
  shift
  mkdir -p "$prefix/licences/$name"
  cp "$@" "$prefix/licences/$name/"
}

cmake_build() {
  local name="$1" source="$2"
  shift 2
  cmake -G Ninja -S "$source" -B "$work/$name-build" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$work/$name-configure.log"
  nice -n 10 cmake --build "$work/$name-build" --parallel "$jobs" >"$work/$name-build.log"
  cmake --install "$work/$name-build" >/dev/null
}

build_zlib() {
  local source
  source="$(unpack zlib)"
  # zlib's own configure names the tools after the compiler's prefix.
  (cd "$source" &&
    CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib CFLAGS=-O2 \
      ./configure --static --prefix="$prefix" >/dev/null &&
    nice -n 10 make -j"$jobs" libz.a >/dev/null &&
    make install >/dev/null)
  licence zlib "$source/LICENSE"
}

build_bzip2() {
  local source
  source="$(unpack bzip2)"
  (cd "$source" &&
    nice -n 10 make -j"$jobs" libbz2.a CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib \
      CFLAGS="-O2 -D_FILE_OFFSET_BITS=64" >/dev/null)
  mkdir -p "$prefix/include" "$prefix/lib"
  cp "$source/bzlib.h" "$prefix/include/"
  cp "$source/libbz2.a" "$prefix/lib/"
  licence bzip2 "$source/LICENSE"
}

build_xz() {
  local source
  source="$(unpack xz-utils)"
  (cd "$source" &&
    CC=$host-gcc-posix ./configure --host=$host --prefix="$prefix" --enable-static \
      --disable-shared --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo \
      --disable-lzma-links --disable-scripts --disable-doc --disable-nls >/dev/null &&
    nice -n 10 make -j"$jobs" -C src/liblzma >/dev/null &&
    make -C src/liblzma install >/dev/null)
  licence xz "$source/COPYING"
}

build_zstd() {
  local source
  source="$(unpack libzstd)"
  cmake_build zstd "$source/build/cmake" -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
    -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF \
    -DZSTD_LEGACY_SUPPORT=OFF
  licence zstd "$source/LICENSE"
}

# A DLL, with the compressors linked into it: CMake's FindLibArchive knows
# nothing of a static libarchive's own dependencies. Its check whether zlib
# was built with ZLIB_WINAPI runs a program, which CMake 3.25 crashes on in a
# cross build without an emulator; this zlib wasn't, and an "emulator" that
# fails gives that answer.
build_libarchive() {
  local source
  source="$(unpack libarchive)"
  cmake_build libarchive "$source" -DENABLE_TEST=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF \
    -DENABLE_CAT=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF \
    -DENABLE_LIBB2=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_LIBXML2=OFF \
    -DENABLE_EXPAT=OFF -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF \
    -DENABLE_ZLIB=ON -DENABLE_BZip2=ON -DENABLE_LZMA=ON -DENABLE_ZSTD=ON \
    -DENABLE_CNG=ON -DENABLE_WERROR=OFF -DCMAKE_CROSSCOMPILING_EMULATOR=false
  licence libarchive "$source/COPYING"
}

# Schannel, the system's own TLS, so certificates are checked against the
# Windows certificate store and no OpenSSL is shipped. No CA bundle path may
# be baked in: the one found here would be a Linux path. Internationalised
# host names ("bücher.example") go through Windows' own IdnToAscii
# (normaliz.dll), as libidn2 would elsewhere.
build_curl() {
  local source
  source="$(unpack curl)"
  cmake_build curl "$source" -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=ON -DCURL_ZLIB=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_UNIX_SOCKETS=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
  licence curl "$source/COPYING"
}

# ISA-L's own makefile knows MinGW-w64; it names yasm there, and Debian's
# nasm assembles the same sources. Laid out as Debian's libisal-dev is, so the
# program finds it the same way on both systems.
build_isal() {
  local source
  source="$(unpack libisal)"
  (cd "$source" &&
    nice -n 10 make -f Makefile.unx -j"$jobs" arch=mingw AS=nasm \
      CC=$host-gcc-posix AR=$host-ar lib >/dev/null)
  mkdir -p "$prefix/include/isa-l" "$prefix/lib"
  cp "$source"/include/{crc,crc64,erasure_code,gf_vect_mul,igzip_lib,mem_routines,raid,types}.h \
    "$prefix/include/isa-l/"
  cp "$source/bin/isa-l.a" "$prefix/lib/libisal.a"
  licence isa-l "$source/LICENSE"
}

# Debian's host tools of the same Qt version (qt6-base-dev-tools) stand in for
# the ones a cross build needs. Direct2D stays on: in 6.4 the DirectWrite font
# code of qwindows.dll goes with it. The offscreen plugin, which the tests use,
# needs FreeType. Tablet input is off because Debian's sources leave out the
# Wintab header.
build_qtbase() {
  local source
  source="$(unpack qt6-base)"
  cmake_build qtbase "$source" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_C_FLAGS_RELEASE=-O1 -DCMAKE_CXX_FLAGS_RELEASE=-O1 \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF \
    -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_direct2d=ON -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF \
    -DFEATURE_harfbuzz=ON -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_zlib=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF -DFEATURE_jpeg=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF \
    -DFEATURE_pkg_config=OFF -DFEATURE_androiddeployqt=OFF -DFEATURE_windeployqt=OFF
  # Qt's own licences, and those of the libraries bundled into it.
  licence qt "$source"/LICENSES/*
  # What the notices are made from: every attribution that Qt's sources
  # carry with the licence files it names, and each target's compiled files
  # and headers as the compiler's dependency records give them, so the
  # packaging step credits exactly the bundled code that this configuration
  # built into the DLLs it ships.
  ninja -C "$work/qtbase-build" -t deps |
    python3 -c '
import os, re, sys
source, build, out = sys.argv[1:4]
files = set()
target = None
for line in sys.stdin:
    if not line.strip():
        continue
    if not line.startswith(" "):
        match = re.search(r"CMakeFiles/([^/]+)\.dir/", line)
        target = match.group(1) if match else None
        continue
    if target is None:
        continue
    path = os.path.normpath(os.path.join(build, line.strip()))
    if path.startswith(source + os.sep):
        files.add((target, os.path.relpath(path, source)))
with open(out, "w") as listing:
    for target, path in sorted(files):
        listing.write(f"{target}\t{path}\n")
' "$source" "$work/qtbase-build" "$prefix/licences/qt/built-files.tsv"
  (cd "$source" &&
    find . -name qt_attribution.json -not -path "*/tests/*" -not -path "*/examples/*" |
    python3 -c '
import json, os, shutil, sys
out = sys.argv[1]
for name in sys.stdin.read().split():
    folder = os.path.dirname(name)
    entries = json.loads(open(name, encoding="utf-8").read(), strict=False)
    if isinstance(entries, dict):
        entries = [entries]
    wanted = [name]
    for entry in entries:
        licence_files = entry.get("LicenseFiles") or [entry.get("LicenseFile")]
        wanted += [os.path.join(folder, f) for f in licence_files if f]
    for path in wanted:
        if os.path.isfile(path):
            os.makedirs(os.path.join(out, os.path.dirname(path)), exist_ok=True)
            shutil.copyfile(path, os.path.join(out, path))
' "$prefix/licences/qt/attributions")
}

# Debian's googletest package ships its sources for exactly this: building it
# with the compiler of the tests.
build_googletest() {
  cmake_build googletest /usr/src/googletest -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
}

# The MinGW-w64 runtime DLLs that the program and Qt import.
licence_runtime() {
  licence gcc-runtime /usr/share/doc/gcc-mingw-w64-base/copyright
  licence mingw-w64-runtime /usr/share/doc/mingw-w64-common/copyright
}

# What each library builds on; their prefixes are linked into its own
# before it is built, where the toolchain file looks.
declare -A builds_on=(
  [libarchive]="zlib bzip2 xz zstd"
)
all_libraries=(zlib bzip2 xz zstd libarchive curl googletest qtbase isal)
declare -A keys=()

source_package() {
  case "$1" in
    xz) echo xz-utils ;;
    zstd) echo libzstd ;;
    qtbase) echo qt6-base ;;
    isal) echo libisal ;;
    *) echo "$1" ;;
  esac
}

# The hash of what decides a library's build: comments inside the functions
# are not part of it, as bash prints functions without them.
recipe_key() {
  local name="$1" package dep
  package="$(source_package "$name")"
  {
    echo "$name ${versions[$package]:-none}"
    declare -f "build_$name" unpack licence cmake_build
    cat "$toolchain"
    for dep in ${builds_on[$name]:-}; do echo "$dep ${keys[$dep]}"; done
  } | sha256sum | cut -c1-16
}

build_library() {
  local name="$1" dep start
  prefix="$cache/windows-$name-${keys[$name]}"
  [ -f "$prefix/.complete" ] && return 0
  log "building $name into $prefix"
  start=$SECONDS
  rm -rf "${prefix:?}"
  mkdir -p "$prefix"
  for dep in ${builds_on[$name]:-}; do
    cp -al "$cache/windows-$dep-${keys[$dep]}/." "$prefix/"
  done
  rm -f "$prefix/.complete"
  work="$prefix/.build"
  mkdir -p "$work"
  export KALVORA_WINDOWS_PREFIX="$prefix"
  "build_$name"
  rm -rf "${work:?}"
  touch "$prefix/.complete"
  log "$name took $((SECONDS - start)) s"
}

mkdir -p "$cache" "$source_cache"
# Two runs at once (a developer's and CI's) would each take the other's
# unfinished library for a stopped one and start it afresh.
exec 9>"$cache/.lock"
flock 9
# The versions are settled before any key is made, for each key names one.
resolve_all() {
  local package version
  for package in "${!versions[@]}"; do
    version="$(resolve_version "$package")" || return 1
    versions[$package]="$version"
  done
}
if ! resolve_all; then
  # An index older than the mirror names files that are gone: read it anew
  # once before giving up.
  log "refreshing Debian's package index"
  apt-get -o DPkg::Lock::Timeout=600 update -qq >&2
  resolve_all || {
    log "no offered source version fits the pins above; update them"
    exit 1
  }
fi
for name in "${all_libraries[@]}"; do
  keys[$name]="$(recipe_key "$name")"
done
for name in "${all_libraries[@]}"; do
  build_library "$name"
done

# What the zip's notices are made from: each library's name, cache key,
# Debian source package and version, and what it was built on.
describe_libraries() {
  local name package
  for name in "${all_libraries[@]}"; do
    package="$(source_package "$name")"
    printf '%s\t%s\t%s\t%s\t%s\n' "$name" "${keys[$name]}" "$package" \
      "${versions[$package]:-}" "${builds_on[$name]:-}"
  done
}

# The view that the program's build, its tests and the zip use.
view_key="$(for name in "${all_libraries[@]}"; do echo "$name ${keys[$name]}"; done |
  cat - /usr/share/doc/gcc-mingw-w64-base/copyright /usr/share/doc/mingw-w64-common/copyright \
    <(declare -f describe_libraries licence_runtime) |
  sha256sum | cut -c1-16)"
view="$cache/windows-$view_key"
if [ ! -f "$view/.complete" ]; then
  rm -rf "${view:?}"
  mkdir -p "$view"
  for name in "${all_libraries[@]}"; do
    # Libraries share what they were built on; the first copy stands.
    cp -al -n "$cache/windows-$name-${keys[$name]}/." "$view/"
  done
  rm -f "$view/.complete"
  prefix="$view"
  licence_runtime
  mkdir -p "$view/share"
  describe_libraries >"$view/share/kalvora-libraries.tsv"
  touch "$view/.complete"
fi
echo "$view"
