#!/usr/bin/env python3
"""Compiles the project's translation units syntax-only against another JUCE (scripts/check-juce8
fetches JUCE 8 and runs this).

  juce8_check.py --build-dir DIR --modules JUCE8-MODULES --label TEXT [--jobs N]

The translation units are the project's own files in DIR/compile_commands.json whose compile
command puts the framework's modules on the include path and that include a header of the
framework (as the build recorded it in DIR/.ninja_deps; a file the build has not compiled yet is
checked anyway). Each is compiled with its own command from the build: the compiler launcher,
the object and dependency-file options dropped, every path into the build's framework modules
moved to JUCE8-MODULES, `-fsyntax-only` added. Everything else stays as the build has it: the
defines the framework's CMake functions wrote, the warnings and -Werror, the headers generated
in the build folder.

The compiles run through Ninja (DIR/juce8/check.ninja), so a translation unit is compiled again
only when its command, its source or one of the headers it read has changed since it last
passed; the results are kept in DIR/juce8/results. Exits 1 when one does not compile, naming
each such file and its first error; its whole compiler output is in the .log beside its result.
"""

import argparse
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import time

PROGRAM = "scripts/check-juce8"
DROPPED_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
DROPPED_ALONE = {"-c", "-MD", "-MMD"}
LAUNCHERS = {"ccache", "sccache"}
ERROR_LINE = re.compile(r"(?:^|: )(?:fatal )?error: ")


def fail(message):
    print(f"{PROGRAM}: {message}", file=sys.stderr)
    sys.exit(1)


def include_dirs(arguments):
    """Every folder the command puts on the include path, in order."""
    folders = []
    for index, argument in enumerate(arguments):
        for flag in ("-I", "-isystem", "-iquote", "-idirafter"):
            if argument == flag and index + 1 < len(arguments):
                folders.append(arguments[index + 1])
            elif argument.startswith(flag) and len(argument) > len(flag):
                folders.append(argument[len(flag):])
    return folders


def framework_modules(arguments):
    """The build's framework modules folder: the include folder that holds juce_core."""
    for folder in include_dirs(arguments):
        if os.path.isfile(os.path.join(folder, "juce_core", "juce_core.h")):
            return os.path.normpath(folder)
    return None


def recorded_headers(build_dir):
    """The headers each object of the build read when it was last compiled, as Ninja keeps them."""
    try:
        listing = subprocess.run(["ninja", "-C", build_dir, "-t", "deps"], check=True, capture_output=True,
                                 text=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return {}
    headers, current = {}, None
    for line in listing.splitlines():
        if line and not line[0].isspace():
            current = os.path.normpath(os.path.join(build_dir, line.split(": #deps", 1)[0]))
            headers[current] = []
        elif line.strip() and current is not None:
            headers[current].append(line.strip())
    return headers


def syntax_only_command(entry, old_modules, new_modules):
    arguments = shlex.split(entry["command"])
    while arguments and os.path.basename(arguments[0]) in LAUNCHERS:
        arguments.pop(0)
    source = entry["file"]
    kept, skip, output = [], False, None
    for index, argument in enumerate(arguments):
        if skip:
            skip = False
            continue
        if argument in DROPPED_WITH_VALUE:
            if argument == "-o" and index + 1 < len(arguments):
                output = arguments[index + 1]
            skip = True
            continue
        if argument in DROPPED_ALONE:
            continue
        if index > 0 and os.path.normpath(os.path.join(entry["directory"], argument)) == source:
            continue
        kept.append(re.sub(re.escape(old_modules) + r"(?=/|$)", new_modules.replace("\\", "\\\\"), argument))
    return kept + ["-fsyntax-only", source], output


def translation_units(build_dir, project_root, new_modules):
    database = os.path.join(build_dir, "compile_commands.json")
    try:
        with open(database, encoding="utf-8") as file:
            entries = json.load(file)
    except OSError as error:
        fail(f"cannot read {database} ({error.strerror}): configure and build {build_dir} first")
    headers = recorded_headers(build_dir)
    build_real = os.path.realpath(build_dir)
    units, seen = [], set()
    for entry in entries:
        source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        entry = dict(entry, file=source)
        inside_project = source.startswith(project_root + os.sep)
        generated = os.path.realpath(source).startswith(build_real + os.sep)
        if not inside_project or generated or not source.endswith(".cpp"):
            continue
        old_modules = framework_modules(shlex.split(entry["command"]))
        if old_modules is None:
            continue
        command, output = syntax_only_command(entry, old_modules, new_modules)
        read = headers.get(os.path.normpath(os.path.join(entry["directory"], output or "")))
        if read is not None and not any(h.startswith(old_modules + os.sep) for h in read):
            continue  # the build saw it include nothing of the framework
        key = (source, tuple(command))
        if key in seen:
            continue
        seen.add(key)
        units.append((source, entry["directory"], command))
    return units


def ninja_path(path):
    return path.replace("$", "$$").replace(" ", "$ ").replace(":", "$:")


def write_ninja_file(work, units):
    results = os.path.join(work, "results")
    os.makedirs(results, exist_ok=True)
    lines = [
        "ninja_required_version = 1.10",
        f"builddir = {ninja_path(work)}",
        "",
        "# A result is written only when the file compiled; a failure leaves its log and an empty",
        "# dependency list (the command itself succeeds, so that every file is tried).",
        "rule syntax",
        "  command = cd $dir && rm -f '$out' && { $cmd -MD -MF '$out.d' -MT '$out' >'$out.log' 2>&1"
        " && touch '$out' || printf '%s:\\n' '$out' >'$out.d'; }",
        "  depfile = $out.d",
        "  deps = gcc",
        "  description = $source",
        "",
    ]
    plan = []
    for source, directory, command in units:
        digest = hashlib.sha1("\0".join(command).encode()).hexdigest()[:10]
        result = os.path.join(results, os.path.basename(source) + "-" + digest + ".ok")
        plan.append((source, result))
        shell_command = " ".join(shlex.quote(argument) for argument in command)
        lines += [f"build {ninja_path(result)}: syntax {ninja_path(source)}",
                  f"  dir = {shlex.quote(directory).replace('$', '$$')}",
                  f"  cmd = {shell_command.replace('$', '$$')}",
                  f"  source = {source.replace('$', '$$')}"]
    lines.append("")
    ninja_file = os.path.join(work, "check.ninja")
    with open(ninja_file + ".new", "w", encoding="utf-8") as file:
        file.write("\n".join(lines))
    os.replace(ninja_file + ".new", ninja_file)
    return ninja_file, plan


def first_error(log_path):
    try:
        with open(log_path, encoding="utf-8", errors="replace") as file:
            lines = file.read().splitlines()
    except OSError:
        return "(no compiler output)"
    for line in lines:
        if ERROR_LINE.search(line):
            return line.strip()
    return next((line.strip() for line in lines if line.strip()), "(no compiler output)")


def main():
    parser = argparse.ArgumentParser(prog=PROGRAM)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--modules", required=True, help="the other JUCE's modules folder")
    parser.add_argument("--label", required=True, help="the other JUCE's name in messages")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    options = parser.parse_args()

    project_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build_dir = os.path.abspath(options.build_dir)
    modules = os.path.abspath(options.modules)
    if not os.path.isfile(os.path.join(modules, "juce_core", "juce_core.h")):
        fail(f"{modules} holds no JUCE modules")
    work = os.path.join(build_dir, "juce8")
    units = translation_units(build_dir, project_root, modules)
    if not units:
        fail(f"{build_dir}/compile_commands.json lists no translation unit of the project that uses JUCE")

    ninja_file, plan = write_ninja_file(work, units)
    started = time.time()
    run = subprocess.run(["ninja", "-f", ninja_file, "-j", str(max(1, options.jobs)), "-k", "0", "--quiet"])
    if run.returncode != 0:
        fail(f"ninja could not run the compiles ({ninja_file})")

    failed = [(source, result) for source, result in plan if not os.path.exists(result)]
    compiled_now = sum(1 for _, result in plan if not os.path.exists(result) or os.path.getmtime(result) >= started)
    for source, result in failed:
        relative = os.path.relpath(source, project_root)
        print(f"{PROGRAM}: {relative} does not compile against {options.label}: {first_error(result + '.log')}",
              file=sys.stderr)
        print(f"{PROGRAM}:     (the whole compiler output: {result}.log)", file=sys.stderr)
    summary = (f"{len(plan) - len(failed)} of {len(plan)} translation units compile against {options.label} "
               f"({compiled_now} compiled now, {len(plan) - compiled_now} unchanged since they passed)")
    print(f"{PROGRAM}: {summary}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
