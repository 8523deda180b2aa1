#!/usr/bin/env bash
# scripts/check-juce8's report, without a download: a build of two files against the framework
# this build uses, checked against a second framework that holds only its core module. The file
# that needs only the core compiles, and on the next run is not compiled again; the one that
# includes the events module fails the run with one line naming it and its first error, and is
# tried again on every run.
#
#   check-juce8-reports.sh ROOT WORK-DIR MODULES-DIR
set -euo pipefail
root="$1" work="$2" modules="$3"
fixtures="$root/tests/compat/juce8-check"
rm -rf "$work"
mkdir -p "$work/build" "$work/other"
ln -s "$modules/juce_core" "$work/other/juce_core"

entry() {
    printf '{ "directory": "%s", "command": "c++ -std=c++17 -DJUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 -isystem %s -o %s.o -c %s", "file": "%s" }' \
        "$work/build" "$modules" "$1" "$fixtures/$1" "$fixtures/$1"
}
printf '[\n%s,\n%s\n]\n' "$(entry UsesOnlyTheCore.cpp)" "$(entry UsesTheEventsModule.cpp)" >"$work/build/compile_commands.json"

failures=0
check() { if [[ "$1" == 0 ]]; then echo "ok   $2"; else echo "FAIL $2"; failures=$((failures + 1)); fi; }
run() {
    local rc=0
    python3 "$root/scripts/juce8_check.py" --build-dir "$work/build" --modules "$work/other" --label "the core alone" \
        --jobs 2 >"$work/stdout" 2>"$work/stderr" || rc=$?
    echo "$rc"
}
expected_error="scripts/check-juce8: tests/compat/juce8-check/UsesTheEventsModule.cpp does not compile against the core alone: $fixtures/UsesTheEventsModule.cpp:3:10: fatal error: juce_events/juce_events.h: No such file or directory"

rc="$(run)"
check "$([[ "$rc" == 1 ]]; echo $?)" "a file that does not compile fails the run (exit $rc)"
check "$([[ "$(head -1 "$work/stderr")" == "$expected_error" ]]; echo $?)" \
    "the first line names the file and its first error (got: $(head -1 "$work/stderr"))"
check "$(grep -q "UsesOnlyTheCore" "$work/stderr"; [[ $? == 1 ]]; echo $?)" "the file that compiles is not named"
check "$(grep -qx 'scripts/check-juce8: 1 of 2 translation units compile against the core alone (2 compiled now, 0 unchanged since they passed)' "$work/stdout"; echo $?)" \
    "the summary counts both files, both compiled ($(cat "$work/stdout"))"

rc="$(run)"
check "$([[ "$rc" == 1 && "$(head -1 "$work/stderr")" == "$expected_error" ]]; echo $?)" "the next run fails the same way (exit $rc)"
check "$(grep -q '(1 compiled now, 1 unchanged since they passed)' "$work/stdout"; echo $?)" \
    "the next run compiles only the file that failed ($(cat "$work/stdout"))"

exit "$failures"
