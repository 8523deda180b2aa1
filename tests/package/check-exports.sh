#!/usr/bin/env bash
# Holds every shipped binary under the given folders (unpacked packages, or a build's
# artefacts), Linux (ELF) and Windows (PE), to what it may show the process that loads it:
#   a VST3 module          exactly GetPluginFactory, ModuleEntry and ModuleExit (Linux), or
#                          GetPluginFactory, InitDll and ExitDll (Windows);
#   an LV2 module          exactly lv2_descriptor and lv2ui_descriptor;
#   a program              nothing: on Linux only what the linker puts there for the C library
#                          (_IO_stdin_used, and data it copies from a shared library, which
#                          carries that library's symbol version).
# Each extra or missing export is named. Where a file still has its symbol table (a build's
# binaries; the packages' are stripped) it must also carry no plug-in hosting: none of the LV2
# host libraries (lilv_, serd_, sord_, sratom_, zix_) and none of the framework's plug-in formats
# (juce::VST3PluginFormat, juce::LV2PluginFormat, juce::LADSPAPluginFormat) — except the render
# tool, squalion-render, whose --vst3 loads a built VST3: it may carry the VST3 format, and only
# that. Prints one line per file.
#
#   check-exports.sh [--expect N] DIR|FILE...
#     --expect N  fail unless exactly N binaries were found (a wrong path checks nothing)
# Exit status: 0 when every file passes, 1 when any check failed, 2 for a usage error.
set -euo pipefail

expect=""
if [[ "${1:-}" == --expect ]]; then
    expect="$2"
    shift 2
fi
if (($# == 0)); then
    echo "usage: check-exports.sh [--expect N] DIR|FILE..." >&2
    exit 2
fi

pe_objdump="$(command -v x86_64-w64-mingw32-objdump || command -v objdump)"
pe_nm="$(command -v x86_64-w64-mingw32-nm || command -v nm)"

magic() { head -c 4 "$1" | od -An -tx1 | tr -d ' \n'; }
files=()
missing=()
for arg; do
    [[ -e "$arg" ]] || { missing+=("$arg"); continue; }
    while IFS= read -r -d '' f; do
        case "$(magic "$f")" in
            7f454c46 | 4d5a*) files+=("$f") ;;
        esac
    done < <(find "$arg" -type f -print0 | sort -z)
done

failures=0
for m in "${missing[@]}"; do
    echo "FAIL $m: no such file or folder"
    failures=$((failures + 1))
done

lv2_host_libraries='^(lilv|serd|sord|sratom|zix)_'
for f in "${files[@]}"; do
    problems=()
    name="${f##*/}"
    exports=() allowed=() symbols=""
    if [[ "$(magic "$f")" == 7f454c46 ]]; then
        format=ELF
        if readelf -l -W "$f" 2>/dev/null | grep -q 'Requesting program interpreter'; then
            kind=program
        elif [[ "$f" == *.lv2/* ]]; then
            kind=LV2 allowed=(lv2_descriptor lv2ui_descriptor)
        elif [[ "$f" == */Contents/x86_64-linux/* ]]; then
            kind=VST3 allowed=(GetPluginFactory ModuleEntry ModuleExit)
        else
            kind=unknown
            problems+=("a shared object that is neither in a VST3 nor in an LV2 bundle")
        fi
        # The defined dynamic symbols: "Num: Value Size Type Bind Vis Ndx Name".
        while read -r symbol; do
            if [[ "$kind" == program ]]; then
                [[ "$symbol" == _IO_stdin_used ]] && continue
                # Data the linker copied from a shared library keeps that library's version.
                [[ "$symbol" =~ @+(GLIBC|GLIBCXX|CXXABI|GCC|ZLIB|ALSA)_[0-9.]+$ ]] && continue
            fi
            exports+=("${symbol%%@*}")
        done < <(readelf --dyn-syms -W "$f" | awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $8 != "" { print $8 }' | sort -u)
        if [[ -n "$(readelf -S -W "$f" | awk '$2 == ".symtab"')" ]]; then
            symbols="$(nm -C --defined-only "$f" 2>/dev/null | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }')"
        fi
    else
        format=PE
        tables="$("$pe_objdump" -p "$f" 2>/dev/null)" || { problems+=("objdump cannot read it"); tables=""; }
        if [[ "${name,,}" == *.exe ]]; then
            kind=program
        elif [[ "$f" == */Contents/x86_64-win/* ]]; then
            kind=VST3 allowed=(ExitDll GetPluginFactory InitDll)
        else
            kind=unknown
            problems+=("a DLL that is not in a VST3 bundle")
        fi
        # The export name table: lines "[   n] Name" after "[Ordinal/Name Pointer] Table".
        mapfile -t exports < <(awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
                                    on && /^\t*\[ *[0-9]+\] / { sub(/^\t*\[ *[0-9]+\] /, ""); print; next }
                                    on { on = 0 }' <<<"$tables" | sort -u)
        if [[ -n "$("$pe_nm" "$f" 2>/dev/null | head -n 1)" ]]; then
            symbols="$("$pe_nm" -C --defined-only "$f" 2>/dev/null | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }')"
        fi
    fi

    # Exactly the allowed exports, each extra and each missing one named.
    for symbol in "${exports[@]}"; do
        [[ " ${allowed[*]} " == *" $symbol "* ]] || problems+=("exports $symbol")
    done
    for symbol in "${allowed[@]}"; do
        [[ " ${exports[*]} " == *" $symbol "* ]] || problems+=("does not export $symbol")
    done

    hosting="not checked (stripped)"
    if [[ -n "$symbols" ]]; then
        formats='juce::(VST3PluginFormat|LV2PluginFormat|LADSPAPluginFormat)::'
        [[ "${name,,}" == squalion-render* ]] && formats='juce::(LV2PluginFormat|LADSPAPluginFormat)::'
        for pattern in "$lv2_host_libraries" "$formats"; do
            mapfile -t found < <(grep -E "$pattern" <<<"$symbols" | sed 's/(.*//' | sort -u || true)
            if ((${#found[@]} > 0)); then
                problems+=("carries plug-in hosting: ${#found[@]} symbols such as $(printf '%s, ' "${found[@]:0:4}")…")
            fi
        done
        hosting="no plug-in hosting"
        [[ "${name,,}" == squalion-render* ]] && hosting="no plug-in hosting but the VST3 format"
    fi

    if ((${#problems[@]} == 0)); then
        echo "ok   $f ($format $kind): exports ${exports[*]:-nothing}; $hosting"
    else
        for p in "${problems[@]}"; do echo "FAIL $f ($format $kind): $p"; done
        failures=$((failures + ${#problems[@]}))
    fi
done

if [[ -n "$expect" && "${#files[@]}" != "$expect" ]] || ((${#files[@]} == 0)); then
    echo "FAIL found ${#files[@]} binaries under $*, not ${expect:-any}"
    failures=$((failures + 1))
fi
((failures == 0))
