#!/usr/bin/env bash
# The Windows Standalone started under Wine as a player starts it, watched from the X server
# by the Linux build's squalion_app_check: its window opens with the panel and its input
# muted; with Wine's audio drivers switched off no audio device can be opened, so it shows its
# message; closing its window ends it cleanly, and its settings file keeps the state.
#
#   run-windows-app.sh WINE APP-CHECK SQUALION-EXE WORK-DIR
# (WINEPREFIX and the rest of Wine's environment come from CTest.)
set -euo pipefail
wine="$1" check="$2" application="$3" work="$4"

if [[ ! -x "$check" ]]; then
    echo "FAIL the Linux build is missing $check (scripts/test builds it before the Windows stage)"
    exit 1
fi
rm -rf "$work"
mkdir -p "$work"

# No audio device: Wine without its ALSA, PulseAudio and OSS drivers has none to offer.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winealsa.drv,winepulse.drv,wineoss.drv=d"
settings="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Roaming/KORVANE/Squalion Standalone.settings"
rm -f "$settings"

status=0
"$check" --timeout 120 --screenshots "$work" --message yes --settings "$settings" -- "$wine" "$application" || status=$?
"$(dirname "$wine")/wineserver" -w || true
exit "$status"
