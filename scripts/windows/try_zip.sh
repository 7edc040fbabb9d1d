#!/usr/bin/env bash
# Tries the zip as a Windows user would: unpacked alone into an empty folder
# and started under Wine, in a Wine prefix of its own with nothing else
# installed, on a virtual display. One press of "Download Files" fetches an
# archive from a server on 127.0.0.1, which is then unpacked. Saves a picture
# of the window when asked to.
#   try_zip.sh ZIP [SCREENSHOT.png]
set -euo pipefail
if [ -z "${KALVORA_TRY_ZIP_DISPLAY:-}" ] && [ -n "${2:-}" ]; then
  # The picture is taken with ImageMagick's import.
  # shellcheck source=../install_missing.sh
  source "$(dirname "${BASH_SOURCE[0]}")/../install_missing.sh"
  install_missing "${TMPDIR:-/tmp}/kalvora-try-zip-install.log" imagemagick
fi
if [ -z "${KALVORA_TRY_ZIP_DISPLAY:-}" ]; then
  exec env KALVORA_TRY_ZIP_DISPLAY=1 xvfb-run --auto-servernum \
    --server-args="-screen 0 800x500x24" "$0" "$@"
fi
zip_file="$(realpath "$1")"
screenshot="${2:+$(realpath -m "$2")}"
work="$(mktemp -d)"
export WINEPREFIX="$work/wine" WINEDEBUG=-all
server=""
program=""
finish() {
  [ -n "$program" ] && kill "$program" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

mkdir "$work/kalvora" "$work/served"
unzip -q "$zip_file" -d "$work/kalvora"
printf 'Installed by Kalvora.\r\n' >"$work/served/readme.txt"
head -c 3000000 /dev/urandom >"$work/served/tool.bin"
(cd "$work/served" && zip -q -0 sample.zip readme.txt tool.bin && rm readme.txt tool.bin)
# Served at about 1 MB a second, so that the run's progress can be seen.
python3 -u - "$work/served" >"$work/server.log" 2>&1 <<'SERVER' &
import http.server, os, sys, time
root = sys.argv[1]
class Slow(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = os.path.join(root, os.path.basename(self.path))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        body = open(path, "rb").read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        for start in range(0, len(body), 65536):
            self.wfile.write(body[start:start + 65536])
            time.sleep(0.06)
server = http.server.HTTPServer(("127.0.0.1", 0), Slow)
print("listening on port %d ." % server.server_address[1])
server.serve_forever()
SERVER
server=$!
port=""
for _ in $(seq 1 50); do
  port="$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/server.log")"
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "The loopback server did not start." >&2; exit 1; }
printf '[links]\r\n1 = http://127.0.0.1:%s/sample.zip\r\n' "$port" >"$work/kalvora/links.ini"

# No Mono or Gecko: nothing here needs them, and they would be downloaded.
WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1
wineserver -w
cd "$work/kalvora"
wine kalvora.exe >"$work/console.log" 2>&1 </dev/null &
program=$!
window=""
for _ in $(seq 1 100); do
  window="$(xdotool search --name '^Kalvora$' 2>/dev/null | head -1)" && [ -n "$window" ] && break
  sleep 0.3
done
[ -n "$window" ] || { echo "Kalvora's window did not appear." >&2; cat "$work/console.log" >&2; exit 1; }
sleep 1
# A real click on "Download Files", the second button under the title.
xdotool mousemove --window "$window" 300 118 click 1
sleep 2
[ -n "$screenshot" ] && import -window "$window" "$screenshot"
for _ in $(seq 1 100); do
  [ -f Downloads/readme.txt ] && break
  sleep 0.3
done
echo "What kalvora.exe printed:"
sed 's/^/  /' "$work/console.log"
[ -f Downloads/readme.txt ] || { echo "The archive was not downloaded and unpacked." >&2; exit 1; }
echo "Downloaded and unpacked: $(cd Downloads && ls | tr '\n' ' ')"
