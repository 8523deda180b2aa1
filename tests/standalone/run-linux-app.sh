#!/usr/bin/env bash
# The Linux Standalone started as a player starts it, watched by squalion_app_check, on a
# machine where no audio device can be opened (a private, empty ALSA configuration, so the test
# needs no sound hardware and never touches the machine's sound setup), with settings that name
# the device the player chose the last time: it shows the panel with its input muted and the
# no-audio-device message, quits cleanly when its window is closed, keeps its state, and its
# settings still name the chosen device for the next start. Then, from a fresh start, ended by
# SIGTERM (the session ending) and by Ctrl-C: each ends cleanly and keeps its state too.
#
#   run-linux-app.sh APP-CHECK APP WORK-DIR
set -euo pipefail
check="$1" app="$2" work="$3"
started=$SECONDS

rm -rf "$work"
mkdir -p "$work/home"
export HOME="$work/home"
settings="$HOME/.config/Squalion.settings"

: >"$work/no-devices.conf"

# What the framework writes once the player has chosen a device in the audio settings.
mkdir -p "$(dirname "$settings")"
cat >"$settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="ALSA" audioOutputDeviceName="USB Audio Interface" audioInputDeviceName="USB Audio Interface"/>
  </VALUE>
</PROPERTIES>
XML

failures=0
run() {
    local name="$1" end="$2"
    echo "== $name"
    mkdir -p "$work/$name"
    ALSA_CONFIG_PATH="$work/no-devices.conf" "$check" --screenshots "$work/$name" --message yes --settings "$settings" \
        --end "$end" -- "$app" || failures=$((failures + $?))
}
verdict() { if [[ "$1" == 0 ]]; then echo "ok   $2"; else echo "FAIL $2"; failures=$((failures + 1)); fi; }
names_chosen_device() { grep -q 'audioOutputDeviceName=&quot;USB Audio Interface&quot;\|audioOutputDeviceName="USB Audio Interface"' "$settings"; }

run no-device close
verdict "$(names_chosen_device; echo $?)" "after a start without it, the settings still name the device chosen before"

for end in sigterm sigint; do
    rm -f "$settings"
    run "ended-by-$end" "$end"
done

echo "     (took $((SECONDS - started)) s; screenshots in $work/no-device)"
exit "$failures"
