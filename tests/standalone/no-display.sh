#!/usr/bin/env bash
# The Standalone application without a graphical session: with no display named at all and
# with DISPLAY naming an X server that is not there it prints one line saying it needs a
# graphical session and ends with status 1 (never a crash, never a hang); --help and
# --version answer without any display.
#
#   no-display.sh APP VERSION WORK
set -uo pipefail
app="$1" version="$2" work="$3"
rm -rf "$work"
mkdir -p "$work/home"
export HOME="$work/home"

# A display number no X server serves here.
absent=""
for n in $(seq 150 250); do
    if [[ ! -e "/tmp/.X11-unix/X$n" && ! -e "/tmp/.X$n-lock" ]]; then
        absent=":$n"
        break
    fi
done
[[ -n "$absent" ]] || { echo "FAIL no free display number to point DISPLAY at"; exit 1; }

failures=0
# case name; DISPLAY (- for unset); argument; status; stdout (a pattern for the whole text); stderr
cases=(
    "no display named;-;;1;;Squalion needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set."
    "DISPLAY names an X server that is not there;$absent;;1;;Squalion needs a graphical session: the X display \"$absent\" cannot be opened."
    "--help without a display;-;--help;0;Usage: $(basename "$app") \[--help | --version\]*;"
    "--version without a display;-;--version;0;Squalion $version;"
)
for entry in "${cases[@]}"; do
    IFS=';' read -r name display argument expected_status expected_out expected_err <<<"$entry"
    environment=(env -u WAYLAND_DISPLAY)
    if [[ "$display" == - ]]; then environment+=(-u DISPLAY); else environment+=("DISPLAY=$display"); fi
    arguments=()
    [[ -n "$argument" ]] && arguments=("$argument")
    out="$work/${name// /-}.out" err="$work/${name// /-}.err"
    timeout 60 "${environment[@]}" "$app" "${arguments[@]}" >"$out" 2>"$err"
    status=$?
    problems=()
    ((status == expected_status)) || problems+=("exit status $status, expected $expected_status")
    # shellcheck disable=SC2053 # the expected texts are patterns
    [[ "$(cat "$out")" == $expected_out ]] || problems+=("stdout '$(head -c 300 "$out")', expected '$expected_out'")
    [[ "$(cat "$err")" == "$expected_err" ]] || problems+=("stderr '$(head -c 300 "$err")', expected '$expected_err'")
    if ((${#problems[@]} == 0)); then
        echo "ok   $name"
    else
        echo "FAIL $name: ${problems[*]}"
        failures=$((failures + 1))
    fi
done
exit "$failures"
