#!/usr/bin/env bash
# Every static library that the linker puts into a shipped binary has its record in
# packaging/third-party/components.txt, so that the packages' THIRD-PARTY-NOTICES name it
# with its licence: the libraries are read from each binary's link command in the build
# (ninja), every archive that the build does not make itself (Debian's, or the Windows build's
# copies of Debian's codecs), and on Windows also the run-times that -static and the C run-time
# start-up link in. Then the notices of the platform's packages are written once, which needs
# every copyright file they quote. A failure names the archive and the binary.
#
#   check-notices.sh linux|windows BUILD-DIR TARGET...
set -euo pipefail
platform="$1" build="$2"
shift 2
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "$build" && pwd)"
notices="$root/packaging/third-party/notices.py"

failures=0
for target in "$@"; do
    command="$(ninja -C "$build" -t commands "$target" | tail -n 1)"
    linked=()
    for word in $command; do
        [[ "$word" == *.a && "$word" != -* ]] && linked+=("$word")
    done
    # Ours are the ones this build makes (ninja knows a rule that writes them); every other
    # archive is another project's.
    archives=()
    if ((${#linked[@]} > 0)); then
        mapfile -t archives < <(ninja -C "$build" -t query "${linked[@]}" 2>/dev/null |
            awk '/^[^ ].*:$/ { if (path != "" && !made) print path; path = substr($0, 1, length($0) - 1); made = 0; next }
                 /^  input: / { made = 1 }
                 END { if (path != "" && !made) print path }')
    fi
    if [[ "$platform" == windows ]]; then
        archives+=(libmingw32.a libmingwex.a libmoldname.a)
        [[ " $command " == *" -static "* ]] && archives+=(libstdc++.a libgcc.a libgcc_eh.a libwinpthread.a)
    fi
    if ((${#archives[@]} == 0)); then
        echo "FAIL $target: no static library found in its link command (was it read?)"
        failures=$((failures + 1))
        continue
    fi
    mapfile -t names < <(printf '%s\n' "${archives[@]##*/}" | sort -u)
    if missing="$(python3 "$notices" --archives "$platform" "${names[@]}")"; then
        echo "ok   $target: ${names[*]} each have their notice"
    else
        for name in $missing; do
            echo "FAIL $target: links $name, which has no record of the $platform packages in packaging/third-party/components.txt"
            failures=$((failures + 1))
        done
    fi
done

packages=(linux)
[[ "$platform" == windows ]] && packages=(windows web)
for package in "${packages[@]}"; do
    if python3 "$notices" --package "$package" -o /dev/null; then
        echo "ok   the notices of the $package packages are written"
    else
        echo "FAIL the notices of the $package packages cannot be written"
        failures=$((failures + 1))
    fi
done
exit "$failures"
