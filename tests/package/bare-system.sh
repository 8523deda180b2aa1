#!/usr/bin/env bash
# Runs the programs and plug-ins of an unpacked Linux tarball on a bare system: a private root,
# made in a scratch folder and entered with bwrap (this machine's own system is never touched),
# that holds only the dynamic loader, glibc, libstdc++, libgcc, FreeType with the libraries it
# needs, and zlib. In it:
#   squalion-render  renders the built-in phrase to WAV and to FLAC, byte for byte what it
#                    renders outside;
#   the console host loads the VST3 and the LV2 bundle, and a held note blooms through each;
#   the Standalone   (ALSA added to the root) every symbol of it binds when it starts (the
#                    loader's bind-now trace); then, with the X11 client libraries that the
#                    framework loads at run time added too, its window appears on the display.
#
#   bare-system.sh PACKAGE-DIR CROSS-HOST WORK-DIR
# Needs bwrap and, for the Standalone's window, a display (DISPLAY, as scripts/test provides).
# Exit status: the number of failed checks.
set -euo pipefail
pkg="$(cd "$1" && pwd)" cross_host="$2" work="$3"
libdir=usr/lib/x86_64-linux-gnu

for tool in bwrap:bubblewrap xwininfo:x11-utils; do
    if ! command -v "${tool%%:*}" >/dev/null; then
        echo "FAIL ${tool%%:*} is missing (Debian package ${tool#*:}; scripts/setup installs it)"
        exit 1
    fi
done

failures=0
check() { if [[ "$1" == 0 ]]; then echo "ok   $2"; else echo "FAIL $2"; failures=$((failures + 1)); fi; }

rm -rf "$work"
root="$work/root" io="$work/io" outside="$work/outside"
mkdir -p "$root/$libdir" "$root/lib64" "$root/proc" "$root/dev" "$root/tmp" "$root/pkg" "$root/host" "$root/io" \
    "$io" "$outside"
ln -s usr/lib "$root/lib"
ldconfig -p >"$work/ldconfig.txt"

# A library by its soname, with every library it needs, copied from this system.
add_lib() {
    local name="$1" path dep
    [[ -e "$root/$libdir/$name" ]] && return 0
    path="$(awk -v n="$name" '$1 == n && /x86-64/ { print $NF; exit }' "$work/ldconfig.txt")"
    if [[ -z "$path" ]]; then
        echo "bare-system.sh: this system has no $name to put in the root" >&2
        return 1
    fi
    cp -L "$path" "$root/$libdir/$name"
    for dep in $(readelf -d -W "$path" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        add_lib "$dep"
    done
}
for lib in ld-linux-x86-64.so.2 libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 libfreetype.so.6 libz.so.1; do
    add_lib "$lib"
done
ln -s "../$libdir/ld-linux-x86-64.so.2" "$root/lib64/ld-linux-x86-64.so.2"
echo "     the bare root holds: $(ls "$root/$libdir" | tr '\n' ' ')"

# One command in the root: nothing of this system but the package, the console host and a
# folder for the results; no network, a clean environment.
in_root() {
    bwrap --ro-bind "$root" / --proc /proc --dev /dev --tmpfs /tmp \
        --ro-bind "$pkg" /pkg --ro-bind "$(dirname "$cross_host")" /host --bind "$io" /io \
        --unshare-all --die-with-parent --clearenv --setenv HOME /tmp --setenv LANG C.UTF-8 \
        "${root_env[@]}" --chdir /io -- "$@"
}
root_env=()
log="$work/log.txt"
status() { "$@" >>"$log" 2>&1 && echo 0 || echo $?; }

#-- the render tool ------------------------------------------------------------------------
render=(--preset "Octave Squeal")
for out in phrase.wav phrase.flac; do
    (cd "$outside" && "$pkg/squalion-render" "${render[@]}" -o "$out" >>"$log" 2>&1)
    check "$(status in_root /pkg/squalion-render "${render[@]}" -o "/io/$out")" "squalion-render runs in the bare root ($out)"
    check "$(cmp -s "$outside/$out" "$io/$out"; echo $?)" "its $out of the built-in phrase is byte for byte the one rendered outside"
done

#-- the plug-ins in the console host ---------------------------------------------------------
for bundle in Squalion.vst3 Squalion.lv2; do
    report="$io/$bundle.txt"
    check "$(status in_root "/host/$(basename "$cross_host")" tone "/pkg/$bundle" "/io/$bundle.txt" "/io/$bundle.state")" \
        "the console host loads $bundle in the bare root"
    check "$(grep -q '^finite=1' "$report" 2>/dev/null && awk -F= '/^levelDb=/ { exit !($2 > -40) }' "$report"; echo $?)" \
        "a held note blooms through $bundle there ($(grep -E '^(pitchHz|levelDb)=' "$report" 2>/dev/null | tr '\n' ' '))"
done

#-- the Standalone ---------------------------------------------------------------------------
add_lib libasound.so.2
trace="$work/standalone-trace.txt"
root_env=(--setenv LD_TRACE_LOADED_OBJECTS 1 --setenv LD_BIND_NOW 1 --setenv LD_WARN 1)
trace_status="$(in_root /pkg/Squalion >"$trace" 2>&1 && echo 0 || echo $?)"
root_env=()
check "$([[ "$trace_status" == 0 ]] && ! grep -qE 'not found|undefined symbol' "$trace"; echo $?)" \
    "every library and symbol of the Standalone binds in the bare root with ALSA ($(grep -c '=>' "$trace") libraries: $trace)"

display_number="${DISPLAY:-}"
display_number="${display_number#:}"
display_number="${display_number%%.*}"
if [[ -z "$display_number" || ! -S "/tmp/.X11-unix/X$display_number" ]]; then
    check 1 "the Standalone's window: no local display to show it on (DISPLAY='${DISPLAY:-}')"
else
    for lib in libX11.so.6 libXext.so.6 libXcursor.so.1 libXinerama.so.1 libXrender.so.1 libXrandr.so.2; do
        add_lib "$lib"
    done
    root_env=(--ro-bind /tmp/.X11-unix /tmp/.X11-unix --setenv DISPLAY "$DISPLAY")
    in_root /pkg/Squalion >"$work/standalone.txt" 2>&1 &
    standalone_pid=$!
    root_env=()
    shown=1
    for _ in $(seq 1 60); do
        windows="$(xwininfo -root -tree 2>/dev/null || true)"
        if [[ "$windows" == *'"Squalion"'* ]]; then shown=0; break; fi
        kill -0 "$standalone_pid" 2>/dev/null || break
        sleep 0.25
    done
    kill "$standalone_pid" 2>/dev/null || true
    wait "$standalone_pid" 2>/dev/null || true
    check "$shown" "the Standalone starts in the bare root with X11's client libraries added: its window is on the display"
    ((shown == 0)) || tail -n 20 "$work/standalone.txt"
fi

exit "$failures"
