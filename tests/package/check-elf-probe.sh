#!/usr/bin/env bash
# check-elf.sh run on a probe that needs libpng16.so.16 and GLIBC_2.36: it must fail, and say
# which file, which library, which version, its limit and the symbol that needs it.
#   check-elf-probe.sh CHECK-ELF PROBE
set -uo pipefail
check_elf="$1" probe="$2"
out="$(bash "$check_elf" "$probe" 2>&1)"
rc=$?
echo "$out"
if ((rc != 1)); then
    echo "check-elf.sh exited with $rc on a probe that breaks both limits, not 1"
    exit 1
fi
for line in "FAIL $probe: needs libpng16.so.16, which is not in the allowed set" \
            "FAIL $probe: needs GLIBC_2.36 of libc.so.6, newer than the limit GLIBC_2.35 (for: arc4random)"; do
    if ! grep -qxF "$line" <<<"$out"; then
        echo "missing: $line"
        exit 1
    fi
done
