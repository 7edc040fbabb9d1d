#!/usr/bin/env bash
# Makes the Wine prefix that the Windows tests run in (WINEPREFIX), once.
# Wine hands no QT_* variable of the Unix environment to a Windows program,
# so the test settings go into the prefix's registry instead.
set -euo pipefail
[ -f "$WINEPREFIX/.kalvora-ready" ] && exit 0
mkdir -p "$WINEPREFIX"
# No Mono or Gecko: nothing here needs them, and they would be downloaded.
WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all wineboot --init >/dev/null 2>&1
WINEDEBUG=-all wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f >/dev/null
# The offscreen plugin reads font files from a folder, and the prefix's
# Fonts folder is empty. Wine's own Tahoma gives an average character width
# of about 1,260 pixels through FreeType, which throws every layout that is
# sized in characters; DejaVu, as the Linux tests use, has sound metrics.
WINEDEBUG=-all wine reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /d 'Z:\usr\share\fonts\truetype\dejavu' /f >/dev/null
# A direct connection, as Internet Settings hold it: without the value Wine
# answers "detect automatically", and every run would first look for a
# proxy script on a network that has none. A test that needs a proxy sets
# its own and puts this back.
WINEDEBUG=-all wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections' \
  /v DefaultConnectionSettings /t REG_BINARY \
  /d 460000000100000001000000000000000000000000000000 /f >/dev/null
wineserver -w
touch "$WINEPREFIX/.kalvora-ready"
