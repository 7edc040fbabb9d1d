# Sourced by kalvora.sh and windows/windows.sh: installs with apt-get those of
# the named Debian packages that are missing, as root or through sudo. Its
# output goes to LOG and is shown only when it fails.
#   install_missing LOG [--with-sources] PACKAGE...
# With --with-sources, a deb-src twin of the system's sources list is added
# first, for apt-get source.

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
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

install_missing() {
  local log="$1" fresh_sources=no missing=() package
  shift
  if [ "${1:-}" = --with-sources ]; then
    shift
    local twin=/etc/apt/sources.list.d/kalvora-deb-src.sources
    if [ ! -f "$twin" ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
        as_root tee "$twin" >/dev/null
      fresh_sources=yes
    fi
  fi
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -gt 0 ] || [ "$fresh_sources" = yes ]; then
    quietly "$log" as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
  fi
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  quietly "$log" as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
}
