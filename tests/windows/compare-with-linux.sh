#!/usr/bin/env bash
# The Windows build against the Linux build, through the same console host compiled for each:
# both modules play the built-in phrase with every factory program and the golden phrase at
# every golden setting to the same bytes (the engine computes its own maths, the same on both);
# a held note blooms into a tone of the same pitch and level; and a state saved by either
# restores the same parameter values in the other.
#
#   compare-with-linux.sh WINE WINDOWS-HOST WINDOWS-BUNDLE LINUX-HOST LINUX-BUNDLE WORK-DIR
set -euo pipefail
absolute() { if [[ "$1" == /* ]]; then echo "$1"; else echo "$PWD/$1"; fi; }
wine="$1"
windows_host="$(absolute "$2")" windows_bundle="$(absolute "$3")"
linux_host="$(absolute "$4")" linux_bundle="$(absolute "$5")" work="$(absolute "$6")"

for f in "$linux_host" "$linux_bundle"; do
    if [[ ! -e "$f" ]]; then
        echo "FAIL the Linux build is missing $f (scripts/test builds it before the Windows stage)"
        exit 1
    fi
done
mkdir -p "$work"
cd "$work"
rm -rf linux-* windows-*

echo "== the phrase and the golden takes, Linux"
"$linux_host" renders "$linux_bundle" linux-renders >/dev/null
echo "== the phrase and the golden takes, Windows (Wine)"
"$wine" "$windows_host" renders "$windows_bundle" windows-renders >/dev/null

echo "== held note, Linux"
"$linux_host" tone "$linux_bundle" linux-tone.txt linux-state.bin
echo "== held note, Windows (Wine)"
"$wine" "$windows_host" tone "$windows_bundle" windows-tone.txt windows-state.bin
echo "== each restores its own state and the other's"
for state in linux windows; do
    "$linux_host" restore "$linux_bundle" "$state-state.bin" "linux-restored-$state.txt"
    "$wine" "$windows_host" restore "$windows_bundle" "$state-state.bin" "windows-restored-$state.txt"
done

value() { grep "^$1=" "$2" | head -1 | cut -d= -f2-; }
failures=0
check() { # condition-status what
    if [[ "$1" == 0 ]]; then echo "ok   $2"; else echo "FAIL $2"; failures=$((failures + 1)); fi
}

for side in linux windows; do
    check "$([[ "$(value finite "$side-tone.txt")" == 1 ]]; echo $?)" "$side: every output sample finite"
done

linux_hz="$(value pitchHz linux-tone.txt)" windows_hz="$(value pitchHz windows-tone.txt)"
linux_db="$(value levelDb linux-tone.txt)" windows_db="$(value levelDb windows-tone.txt)"
cents="$(awk -v a="$windows_hz" -v b="$linux_hz" 'BEGIN { if (a <= 0 || b <= 0) print 9999; else { c = 1200 * log(a / b) / log(2); print (c < 0 ? -c : c) } }')"
decibels="$(awk -v a="$windows_db" -v b="$linux_db" 'BEGIN { d = a - b; print (d < 0 ? -d : d) }')"
check "$(awk -v h="$linux_hz" 'BEGIN { exit !(h > 100 && h < 1000) }'; echo $?)" "Linux: a tone on the note's partials ($linux_hz Hz)"
check "$(awk -v l="$linux_db" 'BEGIN { exit !(l > -40) }'; echo $?)" "Linux: the tone is there ($linux_db dBFS)"
check "$([[ "$windows_hz" == "$linux_hz" ]]; echo $?)" "pitch: Windows $windows_hz Hz, Linux $linux_hz Hz ($cents cents apart)"
check "$([[ "$windows_db" == "$linux_db" ]]; echo $?)" "level: Windows $windows_db dBFS, Linux $linux_db dBFS ($decibels dB apart)"

# Every take, byte for byte; a difference names the take and its first differing sample.
takes=0
for linux_take in linux-renders/*.f32; do
    name="$(basename "$linux_take" .f32)"
    takes=$((takes + 1))
    windows_take="windows-renders/$name.f32"
    if [[ ! -f "$windows_take" ]]; then
        check 1 "$name: the Windows build rendered it"
        continue
    fi
    if first="$(cmp "$linux_take" "$windows_take" 2>&1)"; then
        check 0 "$name: Windows and Linux give the same $(stat -c %s "$linux_take") bytes"
    else
        byte="$(echo "$first" | grep -o 'byte [0-9]*' | grep -o '[0-9]*' || true)"
        sample=$(( (${byte:-1} - 1) / 4 ))
        check 1 "$name: Windows and Linux differ from output sample $sample on"
    fi
done
check "$([[ $takes -ge 15 ]]; echo $?)" "every take rendered on Linux ($takes)"

# The parameter lines of a report: param.N=normalised text. What a host reads back after a
# restore is the value the plug-in holds (on its grid), so the four restores are compared with
# each other, and with the setting that was saved.
params() { grep '^param\.' "$1" | sort; }
check "$(diff <(params linux-restored-linux.txt) <(params windows-restored-windows.txt) >/dev/null; echo $?)" \
    "each build restores its own state to the same values"
check "$(diff <(params linux-restored-linux.txt) <(params linux-restored-windows.txt) >/dev/null; echo $?)" \
    "the state saved on Windows restores on Linux the values Linux saved"
check "$(diff <(params windows-restored-windows.txt) <(params windows-restored-linux.txt) >/dev/null; echo $?)" \
    "the state saved on Linux restores on Windows the values Windows saved"
check "$([[ "$(params linux-restored-windows.txt | wc -l)" -ge 11 ]]; echo $?)" "the reports list every parameter"
# Texts of the setting the host made (normalised 0.137 × (n + 1), wrapped): not the defaults.
check "$(diff <(params windows-tone.txt | cut -d' ' -f2) <(params linux-restored-windows.txt | cut -d' ' -f2) >/dev/null; echo $?)" \
    "the restored values read as the setting that was saved"
check "$(cmp -s linux-state.bin windows-state.bin; echo $?)" "the two builds save the same setting as the same bytes"

if ((failures)); then
    echo "-- reports:"; head -50 ./*-tone.txt ./*-restored-*.txt
fi
exit "$failures"
