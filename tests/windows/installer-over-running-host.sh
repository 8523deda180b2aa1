#!/usr/bin/env bash
# The installer and the uninstaller run silently under Wine while a host or the Standalone
# holds a file they would replace or remove (squalion_hold_file opens it without sharing, as a
# loaded module or a running program is held). A table of cases, each with its exit status and
# the installed files before and after:
#   nothing held          install 0, the built module and application in place
#   the module held       install non-zero, every installed file and the key as before
#   Squalion.exe held     install non-zero, as before
#   nothing held          install over the older files 0, the new files in place
#   the module held       uninstall non-zero, nothing removed
#   Squalion.exe held     uninstall non-zero, nothing removed
#   nothing held          uninstall 0, the bundle, the application and the key gone
# and the same with the user at the windows (squalion_answer_dialogs presses Next, Install,
# Uninstall, Finish and answers the message box), on an X display of its own when there is none:
#   the module held       install, Cancel: status 2, as before; the message names the module
#   Squalion.exe held     install, Retry after closing it: status 0, the new files in place
#   the module held       uninstall, Cancel: status 2, nothing removed
# The uninstaller runs from a copy with _?= (in place), the way its exit status reaches the
# caller; started plainly it hands over to a copy of itself in the temporary folder and its
# first process ends at once with 0, whatever the copy then finds.
#
#   installer-over-running-host.sh ROOT WINDOWS-BUILD WINE HOLD-FILE-EXE ANSWER-DIALOGS-EXE WORK-DIR
# (WINEPREFIX and the rest of Wine's environment come from CTest.)
set -euo pipefail
root="$1" windows_build="$2" wine="$3" hold_file="$4" answer_dialogs="$5" work="$6"
wineserver="$(dirname "$wine")/wineserver"

rm -rf "$work"
mkdir -p "$work"

# The message boxes need a display: a private X server when there is none.
xvfb_pid=""
if [[ -z "${DISPLAY:-}" ]]; then
    for n in $(seq 140 170); do
        if [[ ! -e "/tmp/.X11-unix/X$n" && ! -e "/tmp/.X$n-lock" ]]; then
            Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
            xvfb_pid=$!
            export DISPLAY=":$n"
            break
        fi
    done
    trap '[[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true' EXIT
    sleep 1
fi
log="$work/log.txt"
: >"$log"

failures=0
check() { if [[ "$1" == 0 ]]; then echo "ok   $2"; else echo "FAIL $2"; failures=$((failures + 1)); fi; }

version="$(sed -n 's/^project(Squalion VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
artefacts="$windows_build/source/plugin/Squalion_artefacts/Release"
built_dll="$artefacts/VST3/Squalion.vst3/Contents/x86_64-win/Squalion.vst3"
built_exe="$artefacts/Standalone/Squalion.exe"

# The installer, written from this build as scripts/package writes it (a plain side picture
# and a one-line notices file stand in for the packaged ones).
python3 - "$work/side.bmp" <<'PY'
import struct, sys
width, height = 164, 314
row = (width * 3 + 3) // 4 * 4
pixels = b"".join(bytes([40, 30, 20]) * width + b"\0" * (row - width * 3) for _ in range(height))
header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
header += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(sys.argv[1], "wb").write(header + pixels)
PY
printf 'Squalion third-party notices (test stand-in)\r\n' >"$work/notices.txt"
setup="$work/Squalion-$version-windows-x64-setup.exe"
"$root/packaging/windows/write-installer.sh" "$version" "$artefacts/VST3/Squalion.vst3" "$built_exe" \
    "$work/notices.txt" "$work/side.bmp" "$setup" >>"$log" 2>&1

drive_c="$WINEPREFIX/drive_c"
installed_bundle="$drive_c/Program Files/Common Files/VST3/Squalion.vst3"
installed_dll="$installed_bundle/Contents/x86_64-win/Squalion.vst3"
program_dir="$drive_c/Program Files/KORVANE/Squalion"
module_path='C:\Program Files\Common Files\VST3\Squalion.vst3\Contents\x86_64-win\Squalion.vst3'
application_path='C:\Program Files\KORVANE\Squalion\Squalion.exe'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Squalion'
hold_dir="$drive_c/squalion-hold"

# A clean start: no Squalion left by an earlier run.
rm -rf "$installed_bundle" "$drive_c/Program Files/KORVANE" "$hold_dir"
"$wine" reg delete "$uninstall_key" /f /reg:64 >>"$log" 2>&1 || true
mkdir -p "$hold_dir"

# Every installed file with its checksum, and the uninstall key's version.
snapshot() {
    { find "$installed_bundle" "$program_dir" -type f -print0 2>/dev/null | sort -z | xargs -0 -r md5sum
      "$wine" reg query "$uninstall_key" /v DisplayVersion /reg:64 2>/dev/null | tr -d '\r' | grep DisplayVersion || true
    } | sed "s|$drive_c||"
}

# Runs a Windows program to its end and prints its exit status.
run_windows() { local rc=0; "$wine" "$@" >>"$log" 2>&1 || rc=$?; "$wineserver" -w || true; echo "$rc"; }

# Runs "$@" while the Windows file HELD (a C:\ path, or "nothing") is held open, with the
# user's ANSWER to the "in use" message box: silent (none: the program runs with /S), cancel,
# or retry (the file is released first); prints the exit status of "$@".
holder_pid=""
run_holding() {
    local held="$1" answer="$2"; shift 2
    rm -f "$hold_dir/ready" "$hold_dir/stop" "$hold_dir/done"
    if [[ "$held" != nothing ]]; then
        "$wine" "$hold_file" "$held" 300 'C:\squalion-hold\ready' 'C:\squalion-hold\stop' >>"$log" 2>&1 &
        holder_pid=$!
        local waited=0
        while [[ ! -e "$hold_dir/ready" ]] && ((waited < 600)) && kill -0 "$holder_pid" 2>/dev/null; do
            sleep 0.1
            waited=$((waited + 1))
        done
        if [[ ! -e "$hold_dir/ready" ]]; then
            echo "holder-failed"
            return
        fi
    fi
    local answerer_pid=""
    if [[ "$answer" != silent ]]; then
        "$wine" "$answer_dialogs" 300 "$answer" 'C:\squalion-hold\message.txt' 'C:\squalion-hold\done' \
            'C:\squalion-hold\stop' >>"$log" 2>&1 &
        answerer_pid=$!
    fi
    local rc=0
    timeout 300 "$wine" "$@" >>"$log" 2>&1 || rc=$?
    touch "$hold_dir/done" "$hold_dir/stop"
    [[ -z "$answerer_pid" ]] || wait "$answerer_pid" || true
    [[ "$held" == nothing ]] || wait "$holder_pid" || true
    "$wineserver" -w || true
    echo "$rc"
}

# The uninstaller in place (its exit status is the run's), from a copy outside its folder:
#   uninstall HELD silent|cancel
# _?= takes the rest of the command line unquoted, so cmd passes it on as written.
uninstall() {
    local silent=/S
    [[ "$2" == silent ]] || silent=""

    cp "$program_dir/Uninstall.exe" "$hold_dir/Uninstall.exe"
    run_holding "$1" "$2" cmd /c "C:\\squalion-hold\\Uninstall.exe $silent _?=C:\\Program Files\\KORVANE\\Squalion"
}

printf '%-34s %-12s %-6s %s\n' "case" "held" "status" "files" >"$work/table.txt"
row() { printf '%-34s %-12s %-6s %s\n' "$1" "$2" "$3" "$4" >>"$work/table.txt"; }

#-- install, nothing held
rc="$(run_holding nothing silent "$setup" /S)"
installed="$([[ -f "$installed_dll" ]] && cmp -s "$built_dll" "$installed_dll" && cmp -s "$built_exe" "$program_dir/Squalion.exe"; echo $?)"
row "install" nothing "$rc" "$([[ "$installed" == 0 ]] && echo "installed, the built ones" || echo "NOT installed")"
check "$([[ "$rc" == 0 && "$installed" == 0 ]]; echo $?)" \
    "a silent install with nothing held ends with 0 and installs the built module and application (status $rc)"

# Older files in place: the module and the application each one byte longer.
echo >>"$installed_dll"
echo >>"$program_dir/Squalion.exe"
"$wine" reg add "$uninstall_key" /v DisplayVersion /d 1.0.0 /f /reg:64 >>"$log" 2>&1

for held in module application; do
    path="$module_path"
    [[ "$held" == application ]] && path="$application_path"
    before="$(snapshot)"
    rc="$(run_holding "$path" silent "$setup" /S)"
    after="$(snapshot)"
    same="$([[ "$before" == "$after" ]]; echo $?)"
    row "install" "$held" "$rc" "$([[ "$same" == 0 ]] && echo "unchanged" || echo "CHANGED")"
    check "$([[ "$rc" != 0 && "$rc" != holder-failed && "$same" == 0 ]]; echo $?)" \
        "a silent install while the $held is held ends non-zero and changes no file (status $rc)"
    [[ "$same" == 0 ]] || diff <(echo "$before") <(echo "$after") || true
done

rc="$(run_holding nothing silent "$setup" /S)"
installed="$(cmp -s "$built_dll" "$installed_dll" && cmp -s "$built_exe" "$program_dir/Squalion.exe"; echo $?)"
row "install over older files" nothing "$rc" "$([[ "$installed" == 0 ]] && echo "replaced by the built ones" || echo "NOT replaced")"
check "$([[ "$rc" == 0 && "$installed" == 0 ]]; echo $?)" \
    "a silent install over older files with nothing held ends with 0 and replaces them (status $rc)"

# The user at the installer's windows, over older files again.
echo >>"$installed_dll"
echo >>"$program_dir/Squalion.exe"
before="$(snapshot)"
rc="$(run_holding "$module_path" cancel "$setup")"
after="$(snapshot)"
same="$([[ "$before" == "$after" ]]; echo $?)"
told="$(grep -qF "$module_path is in use." "$hold_dir/message.txt" 2>/dev/null && grep -qF 'Close every program that uses Squalion (your DAW, Squalion.exe) and press Retry.' "$hold_dir/message.txt"; echo $?)"
row "install, user answers Cancel" module "$rc" "$([[ "$same" == 0 ]] && echo "unchanged" || echo "CHANGED")$([[ "$told" == 0 ]] && echo ", told which file" || echo ", NOT told")"
check "$([[ "$rc" == 2 && "$same" == 0 && "$told" == 0 ]]; echo $?)" \
    "an install answered with Cancel while the module is held names the module, ends with 2 and changes no file (status $rc)"
rm -f "$hold_dir/message.txt"

rc="$(run_holding "$application_path" retry "$setup")"
installed="$(cmp -s "$built_dll" "$installed_dll" && cmp -s "$built_exe" "$program_dir/Squalion.exe"; echo $?)"
told="$(grep -qF "$application_path is in use." "$hold_dir/message.txt" 2>/dev/null; echo $?)"
row "install, user closes it, Retry" application "$rc" "$([[ "$installed" == 0 ]] && echo "replaced by the built ones" || echo "NOT replaced")$([[ "$told" == 0 ]] && echo ", told which file" || echo ", NOT told")"
check "$([[ "$rc" == 0 && "$installed" == 0 && "$told" == 0 ]]; echo $?)" \
    "an install answered with Retry after Squalion.exe was closed ends with 0 and installs the new files (status $rc)"
rm -f "$hold_dir/message.txt"

for held in module application; do
    path="$module_path"
    [[ "$held" == application ]] && path="$application_path"
    before="$(snapshot)"
    rc="$(uninstall "$path" silent)"
    after="$(snapshot)"
    same="$([[ "$before" == "$after" && -n "$before" ]]; echo $?)"
    row "uninstall" "$held" "$rc" "$([[ "$same" == 0 ]] && echo "unchanged" || echo "CHANGED")"
    check "$([[ "$rc" != 0 && "$rc" != holder-failed && "$same" == 0 ]]; echo $?)" \
        "a silent uninstall while the $held is held ends non-zero and removes nothing (status $rc)"
    [[ "$same" == 0 ]] || diff <(echo "$before") <(echo "$after") || true
done

before="$(snapshot)"
rc="$(uninstall "$module_path" cancel)"
after="$(snapshot)"
same="$([[ "$before" == "$after" && -n "$before" ]]; echo $?)"
row "uninstall, user answers Cancel" module "$rc" "$([[ "$same" == 0 ]] && echo "unchanged" || echo "CHANGED")"
check "$([[ "$rc" == 2 && "$same" == 0 ]]; echo $?)" \
    "an uninstall answered with Cancel while the module is held ends with 2 and removes nothing (status $rc)"

rc="$(uninstall nothing silent)"
gone="$([[ ! -e "$installed_bundle" && ! -e "$program_dir" ]] && ! "$wine" reg query "$uninstall_key" /reg:64 >/dev/null 2>&1; echo $?)"
row "uninstall" nothing "$rc" "$([[ "$gone" == 0 ]] && echo "removed, key gone" || echo "NOT removed")"
check "$([[ "$rc" == 0 && "$gone" == 0 ]]; echo $?)" \
    "a silent uninstall with nothing held ends with 0 and removes the bundle, the application and the key (status $rc)"

rm -rf "$hold_dir"
cat "$work/table.txt"
echo "$failures failed"
((failures == 0))
