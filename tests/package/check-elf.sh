#!/usr/bin/env bash
# Holds every ELF file under the given folders (unpacked packages, or a build's artefacts) to
# what a desktop Linux with glibc 2.35 or later has: each library it needs is in the allowed
# set below, and each symbol version it needs of them is no newer than the one that the oldest
# system we support (Ubuntu 22.04: glibc 2.35, the libstdc++ of GCC 12, zlib 1.2.11, alsa-lib
# 1.2.6) provides. Prints one line per file; a failure names the file, the library or symbol
# version, the limit, and the symbols that need that version.
#
#   check-elf.sh [--expect N] DIR|FILE...
#     --expect N  fail unless exactly N ELF files were found (a wrong path checks nothing)
# Exit status: 0 when every file passes, 1 when any check failed, 2 for a usage error.
set -euo pipefail

# Every binary may need these: the C library and its loader, the C++ runtime, FreeType, zlib.
allowed=(libc.so.6 libm.so.6 libdl.so.2 libpthread.so.0 librt.so.1 ld-linux-x86-64.so.2
         libstdc++.so.6 libgcc_s.so.1 libfreetype.so.6 libz.so.1)
# The Standalone (Squalion in the tarball, /usr/bin/squalion in the Debian package) plays
# through ALSA too; JACK and X11 are loaded at run time, when there.
standalone_allowed=(libasound.so.2)

# The newest version of each symbol-version family that Ubuntu 22.04 has (its libc6 2.35, its
# libstdc++6 and libgcc-s1 from GCC 12, zlib1g 1.2.11, libasound2 1.2.6.1).
declare -A limit=(
    [GLIBC]=2.35 [GLIBCXX]=3.4.30 [CXXABI]=1.3.13 [GCC]=12.0.0 [ZLIB]=1.2.9 [ALSA]=1.2.6
)

expect=""
if [[ "${1:-}" == --expect ]]; then
    expect="$2"
    shift 2
fi
if (($# == 0)); then
    echo "usage: check-elf.sh [--expect N] DIR|FILE..." >&2
    exit 2
fi

is_elf() { [[ -f "$1" && "$(head -c 4 "$1" | od -An -c | tr -d ' ')" == '177ELF' ]]; }
# Whether version $1 is newer than $2: dot-separated numbers, where a part may end in letters
# (0.9.0rc4). In the shell itself, as it runs for every version of every file.
newer() {
    local i a b na nb x y
    IFS=. read -ra x <<<"$1"
    IFS=. read -ra y <<<"$2"
    for ((i = 0; i < ${#x[@]} || i < ${#y[@]}; ++i)); do
        a="${x[i]:-0}" b="${y[i]:-0}"
        na="${a%%[!0-9]*}" nb="${b%%[!0-9]*}"
        if ((10#${na:-0} != 10#${nb:-0})); then
            ((10#${na:-0} > 10#${nb:-0}))
            return
        fi
        if [[ "$a" != "$b" ]]; then
            [[ "$a" > "$b" ]]
            return
        fi
    done
    return 1
}

files=()
missing=()
for arg; do
    [[ -e "$arg" ]] || { missing+=("$arg"); continue; }
    while IFS= read -r -d '' f; do
        is_elf "$f" && files+=("$f")
    done < <(find "$arg" -type f -print0 | sort -z)
done

echo "     allowed: ${allowed[*]}, and for the Standalone ${standalone_allowed[*]}; version limits:" \
    "$(for family in "${!limit[@]}"; do echo "${family}_${limit[$family]}"; done | sort | tr '\n' ' ')"
failures=0
for m in "${missing[@]}"; do
    echo "FAIL $m: no such file or folder"
    failures=$((failures + 1))
done
for f in "${files[@]}"; do
    problems=()
    name="${f##*/}"
    ok_libs=" ${allowed[*]} "
    if [[ "${name,,}" == squalion ]]; then ok_libs+="${standalone_allowed[*]} "; fi

    needed=()
    mapfile -t needed < <(readelf -d -W "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    for lib in "${needed[@]}"; do
        [[ "$ok_libs" == *" $lib "* ]] || problems+=("needs $lib, which is not in the allowed set")
    done

    # The version needs: each library with the versions of it that the file asks for.
    highest=()
    declare -A top=()
    while read -r lib version; do
        [[ "$ok_libs" == *" $lib "* ]] || continue # already named above
        if [[ ! "$version" =~ ^([A-Z]+)_([0-9][0-9A-Za-z.]*)$ ]]; then
            problems+=("needs $version of $lib, a version with no known limit")
            continue
        fi
        family="${BASH_REMATCH[1]}" number="${BASH_REMATCH[2]}"
        if [[ -z "${limit[$family]:-}" ]]; then
            problems+=("needs $version of $lib, a version family with no known limit")
        elif newer "$number" "${limit[$family]}"; then
            symbols="$(objdump -T "$f" | awk -v v="($version)" 'NF >= 2 && $(NF - 1) == v { print $NF }' | sort -u | head -n 8 | tr '\n' ' ')"
            problems+=("needs $version of $lib, newer than the limit ${family}_${limit[$family]} (for: ${symbols% })")
        fi
        if [[ -z "${top[$family]:-}" ]] || newer "$number" "${top[$family]}"; then top[$family]="$number"; fi
    done < <(readelf -V -W "$f" | awk '/Version needs section/ { on = 1; next }
                                      on && /File:/ { for (i = 1; i < NF; ++i) if ($i == "File:") lib = $(i + 1) }
                                      on && /Name:/ { print lib, $3 }')
    for family in $(printf '%s\n' "${!top[@]}" | sort); do highest+=("${family}_${top[$family]}"); done
    unset top

    if ((${#problems[@]} == 0)); then
        echo "ok   $f: needs ${needed[*]}; newest versions ${highest[*]}"
    else
        for p in "${problems[@]}"; do echo "FAIL $f: $p"; done
        failures=$((failures + ${#problems[@]}))
    fi
done

if [[ -n "$expect" && "${#files[@]}" != "$expect" ]] || ((${#files[@]} == 0)); then
    echo "FAIL found ${#files[@]} ELF files under $*, not ${expect:-any}"
    failures=$((failures + 1))
fi
((failures == 0))
