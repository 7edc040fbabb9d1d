#!/usr/bin/env bash
# The deb-src twin that the Windows build fetches its libraries' sources
# through, made from each format a Debian system keeps its sources in, and
# read back by apt itself from a scratch folder that apt is pointed at.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../../scripts/install_missing.sh
source "$here/scripts/install_missing.sh"
# The scratch folder is the test's own.
as_root() { "$@"; }

failures=0
check() {
  local case="$1" what="$2"
  shift 2
  if "$@"; then echo "ok: $case: $what"; else echo "FAILED: $case: $what"; failures=$((failures + 1)); fi
}

# Sources that apt reads for source packages, as "URI suite" lines.
source_targets() {
  apt-get -o Dir::State::Lists="$scratch/lists" indextargets --no-release-info --format '$(REPO_URI) $(RELEASE)' \
    'Created-By: Sources' 2>/dev/null | sort -u
}

run_case() {
  local case="$1" list="$2" part="$3" expected="$4"
  scratch="$(mktemp -d)"
  mkdir -p "$scratch/etc/sources.list.d" "$scratch/etc/apt.conf.d" "$scratch/etc/preferences.d" "$scratch/lists"
  cat >"$scratch/apt.conf" <<CONF
Dir::Etc "$scratch/etc";
Dir::Etc::sourcelist "sources.list";
Dir::Etc::sourceparts "sources.list.d";
CONF
  export APT_CONFIG="$scratch/apt.conf"
  [ -n "$list" ] && printf '%s' "$list" >"$scratch/etc/sources.list"
  [ -n "$part" ] && printf '%s' "$part" >"$scratch/etc/sources.list.d/debian.sources"
  local twin="$scratch/etc/sources.list.d/kalvora-deb-src.sources"
  if [ -n "$expected" ]; then
    check "$case" "twin written" add_source_twin
    check "$case" "apt reads the twin's sources" [ "$(source_targets)" = "$expected" ]
    check "$case" "a second call leaves it alone" bash -c "! (source '$here/scripts/install_missing.sh'; add_source_twin)"
  else
    check "$case" "refused" bash -c "! (source '$here/scripts/install_missing.sh'; as_root() { \"\$@\"; }; add_source_twin 2>/dev/null)"
    check "$case" "nothing left behind" [ -z "$(ls -A "$scratch/etc/sources.list.d")" ]
  fi
  check "$case" "no partial file" [ ! -e "$twin.part" ]
  unset APT_CONFIG
  rm -rf "$scratch"
}

run_case "deb822" "" \
"Types: deb
# a mirror's comment
URIs: http://deb.example.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://src-only.example.org/debian
Suites: sid
Components: main
" \
"http://deb.example.org/debian/ bookworm
http://deb.example.org/debian/ bookworm-updates
http://src-only.example.org/debian/ sid"

run_case "one-line" \
"# deb http://commented.example.org/debian bookworm main
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.example.org/debian bookworm main contrib
deb http://security.example.org/debian-security bookworm-security main
" "" \
"http://deb.example.org/debian/ bookworm
http://security.example.org/debian-security/ bookworm-security"

run_case "nothing to twin" "# deb http://commented.example.org/debian bookworm main
" "" ""


[ "$failures" -eq 0 ]
