# Sourced by kalvora.sh and windows/windows.sh: installs with apt-get those of
# the named Debian packages that are missing, as root or through sudo. Its
# output goes to LOG and is shown only when it fails.
#   install_missing LOG [--with-sources] PACKAGE...
# With --with-sources, a deb-src twin of the system's sources list is added
# first, for apt-get source (add_source_twin below).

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

# Writes the deb-src twin of the system's sources list, for apt-get source:
# every deb822 stanza of Types "deb" in the sources folder's .sources files,
# and every one-line "deb" entry of sources.list and the folder's .list
# files, as deb-src. Where apt keeps its lists is asked of apt-config, so
# APT_CONFIG can point it elsewhere. The twin appears whole or not at all;
# returns 1 with a message when there is nothing to twin.
add_source_twin() {
  local list parts twin made
  eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
  twin="$parts/kalvora-deb-src.sources"
  [ -s "$twin" ] && return 1
  made="$(mktemp)"
  {
    local file
    for file in "$parts"/*.sources; do
      [ -f "$file" ] && [ "$file" != "$twin" ] || continue
      # Blank lines part the stanzas; only whole "deb" stanzas are twinned.
      awk 'BEGIN { RS = ""; FS = "\n" }
        { twin = ""; wanted = 0
          for (i = 1; i <= NF; i++) {
            line = $i
            if (line ~ /^Types:/) {
              n = split(substr(line, 7), types, /[ \t]+/)
              for (j = 1; j <= n; j++) if (types[j] == "deb") wanted = 1
              line = "Types: deb-src"
            }
            twin = twin line "\n"
          }
          if (wanted) print twin }' "$file"
    done
    for file in "$list" "$parts"/*.list; do
      [ -f "$file" ] || continue
      # "deb [options] URI suite components" becomes its deb822 stanza.
      sed -n 's/^[ \t]*deb[ \t]\+//p' "$file" | awk '
        { options = ""
          if ($1 ~ /^\[/) { while ($1 !~ /\]$/) { options = options " " $1; $1 = ""; $0 = $0 }
                            options = options " " $1; $1 = ""; $0 = $0 }
          uri = $1; suite = $2; components = ""
          for (i = 3; i <= NF; i++) components = components " " $i
          print "Types: deb-src"; print "URIs: " uri; print "Suites: " suite
          if (components != "") print "Components:" components
          if (match(options, /signed-by=[^] ]+/))
            print "Signed-By: " substr(options, RSTART + 10, RLENGTH - 10)
          print "" }'
    done
  } >"$made"
  if ! grep -q '^Types: deb-src' "$made"; then
    rm -f "$made"
    echo "No Debian sources to fetch source packages from in $list or $parts." >&2
    return 1
  fi
  as_root install -m 644 "$made" "$twin.part" && as_root mv "$twin.part" "$twin" || {
    rm -f "$made"
    as_root rm -f "$twin.part"
    return 1
  }
  rm -f "$made"
}

install_missing() {
  local log="$1" fresh_sources=no missing=() package
  shift
  if [ "${1:-}" = --with-sources ]; then
    shift
    # Already there, or nothing to twin: the latter fails apt-get source
    # later with its own words.
    if add_source_twin; then fresh_sources=yes; fi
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
