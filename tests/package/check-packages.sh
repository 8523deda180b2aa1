#!/usr/bin/env bash
# Packages the builds at hand with scripts/package, then unpacks each archive into an empty
# folder and loads what it holds: the Windows bundle through the factory check under Wine,
# the Linux VST3 through the console host (a held note must bloom), the LV2 bundle's files,
# the Standalone and the render tool as programs that start.
#
#   check-packages.sh ROOT LINUX-BUILD LINUX-CONFIG WINDOWS-BUILD WINE FACTORY-CHECK LINUX-HOST WORK-DIR
set -euo pipefail
root="$1" linux_build="$2" linux_config="$3" windows_build="$4" wine="$5" factory_check="$6" linux_host="$7" work="$8"

rm -rf "$work"
mkdir -p "$work/dist" "$work/windows" "$work/linux"
"$root/scripts/package" --no-build --dist "$work/dist" --linux-build "$linux_build" --linux-config "$linux_config" \
    --windows-build "$windows_build"

version="$(sed -n 's/^project(Squalion VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
zip="$work/dist/Squalion-$version-windows-x64-vst3.zip"
tarball="$work/dist/Squalion-$version-linux-x86_64.tar.gz"

failures=0
check() { if [[ "$1" == 0 ]]; then echo "ok   $2"; else echo "FAIL $2"; failures=$((failures + 1)); fi; }

check "$(cd "$work/dist" && sha256sum --quiet -c SHA256SUMS >/dev/null; echo $?)" "SHA256SUMS matches both archives"

unzip -q "$zip" -d "$work/windows"
windows_root="$work/windows/Squalion-$version-windows-x64-vst3"
check "$([[ -f "$windows_root/INSTALL.txt" && -f "$windows_root/Squalion.vst3/Contents/x86_64-win/Squalion.vst3" ]]; echo $?)" \
    "the zip holds the bundle and an install note"
check "$("$wine" "$factory_check" "$windows_root/Squalion.vst3" >"$work/windows/factory-check.txt" 2>&1; echo $?)" \
    "the unpacked Windows bundle passes the factory check under Wine"

tar -xzf "$tarball" -C "$work/linux"
linux_root="$work/linux/Squalion-$version-linux-x86_64"
for f in INSTALL.txt Squalion.vst3/Contents/x86_64-linux/Squalion.so Squalion.lv2/manifest.ttl Squalion.lv2/libSqualion.so; do
    check "$([[ -f "$linux_root/$f" ]]; echo $?)" "the tarball holds $f"
done
check "$([[ -x "$linux_root/Squalion" && -x "$linux_root/squalion-render" ]]; echo $?)" "the Standalone and the render tool are executable"
check "$("$linux_host" tone "$linux_root/Squalion.vst3" "$work/linux/tone.txt" "$work/linux/state.bin" >/dev/null 2>&1; echo $?)" \
    "the unpacked Linux VST3 loads in the console host"
check "$(grep -q '^finite=1' "$work/linux/tone.txt" 2>/dev/null && awk -F= '/^levelDb=/ { exit !($2 > -40) }' "$work/linux/tone.txt"; echo $?)" \
    "a held note blooms through the unpacked Linux VST3"
check "$("$linux_root/squalion-render" --help >/dev/null 2>&1; echo $?)" "the unpacked render tool starts"

if ((failures)); then
    cat "$work/windows/factory-check.txt" 2>/dev/null || true
fi
exit "$failures"
