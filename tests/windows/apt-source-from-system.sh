#!/usr/bin/env bash
# scripts/build-windows fetches Debian's libpng and libjpeg-turbo sources from the archive that
# the system's own apt sources name, never from an address of its own. Each case below is a
# machine with another apt configuration (a scratch one, through APT_CONFIG), naming a mirror
# in a scratch folder: the private configuration must name that mirror, for this release's
# main component, whichever file form the system uses; a system with no archive for this
# release must stop the script with one line.
#
#   apt-source-from-system.sh ROOT WORK-DIR
set -euo pipefail
root="$1" work="$2"
codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
rm -rf "$work"
mkdir -p "$work"

failures=0
check() { if [[ "$1" == 0 ]]; then echo "ok   $2"; else echo "FAIL $2"; failures=$((failures + 1)); fi; }

# A scratch apt configuration whose only sources are the given one-line and deb822 texts.
machine() {
    local name="$1" list="$2" deb822="$3" dir="$work/$1"
    mkdir -p "$dir/sources.list.d"
    printf '%b' "$list" >"$dir/sources.list"
    [[ -z "$deb822" ]] || printf '%b' "$deb822" >"$dir/sources.list.d/system.sources"
    printf 'Dir::Etc::SourceList "%s/sources.list";\nDir::Etc::SourceParts "%s/sources.list.d";\n' "$dir" "$dir" >"$dir/apt.conf"
    echo "$dir/apt.conf"
}
source_line() { APT_CONFIG="$1" "$root/scripts/build-windows" --print-apt-source 2>"$work/stderr"; }

mirror_a="file://$work/mirror-a/debian" mirror_b="file://$work/mirror-b/debian" other="file://$work/other"
expected_a="deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] file:$work/mirror-a/debian/ $codename main"
expected_b="deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] file:$work/mirror-b/debian/ $codename main"

config="$(machine deb822 "" "Types: deb\nURIs: $other\nSuites: $codename-updates\nComponents: main\n\nTypes: deb\nURIs: $mirror_a\nSuites: $codename $codename-updates\nComponents: main contrib\n")"
line="$(source_line "$config" || true)"
check "$([[ "$line" == "$expected_a" ]]; echo $?)" "a deb822 source names the mirror for '$codename main' (got: $line)"

config="$(machine one-line "deb $other $codename-security main\ndeb $mirror_b $codename contrib main non-free-firmware\n" "")"
line="$(source_line "$config" || true)"
check "$([[ "$line" == "$expected_b" ]]; echo $?)" "a one-line source names the mirror for '$codename main' (got: $line)"

config="$(machine no-archive "deb $other $codename-updates main\n" "")"
rc=0
line="$(source_line "$config")" || rc=$?
check "$([[ $rc != 0 && -z "$line" && "$(wc -l <"$work/stderr")" == 1 ]] && grep -q "no archive for '$codename main'" "$work/stderr"; echo $?)" \
    "no archive for this release: one line, no source ($(tr '\n' ' ' <"$work/stderr"))"

exit "$failures"
