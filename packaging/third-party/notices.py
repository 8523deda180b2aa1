#!/usr/bin/env python3
"""Writes a package's THIRD-PARTY-NOTICES from packaging/third-party/components.txt: for each
project the package carries, what of it is in the package, then its copyright holders and
licence texts as its Debian copyright file on this machine gives them (only the paragraphs that
govern the files the package carries code of, with the licences they name), and the full text of
the common licences it only names.

  notices.py --package linux|windows|web [--debian] [--crlf] [-o FILE]
      --debian  point to /usr/share/common-licenses instead of appending those texts (the
                Debian package's copyright file)
      --crlf    Windows line ends
  notices.py --archives linux|windows ARCHIVE...
      prints each archive (a file name, libpng16.a) that no record of that package covers;
      exit status 1 when there is one

A missing copyright file, a probe that no paragraph governs or a licence without its text stops
it with one line on stderr and exit status 1.
"""

import argparse
import fnmatch
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TABLE = os.path.join(HERE, "components.txt")
DOC = "/usr/share/doc"
COMMON = "/usr/share/common-licenses"
RULE = "=" * 78


class Failure(Exception):
    pass


def paragraphs(text):
    """RFC 822 style paragraphs as (fields, raw text): continuation lines start with a blank."""
    result = []
    for block in re.split(r"\n[ \t]*\n", text):
        if not block.strip():
            continue
        fields, name = {}, None
        for line in block.split("\n"):
            if line.startswith("#"):
                continue
            if line[:1] in (" ", "\t") and name is not None:
                fields[name] += "\n" + line.strip()
            elif ":" in line:
                name, value = line.split(":", 1)
                fields[name.strip()] = value.strip()
        result.append((fields, block.strip("\n")))
    return result


def read_table():
    with open(TABLE, encoding="utf-8") as f:
        records = [fields for fields, _ in paragraphs(f.read()) if "Name" in fields]
    for r in records:
        for key in ("What", "Packages", "Copyright-File"):
            if not r.get(key):
                raise Failure(f"{TABLE}: {r['Name']} has no {key}")
    return records


def words(record, key):
    return record.get(key, "").split()


def licence_names(expression):
    """The licence names in a DEP-5 licence expression: "Expat or NCSA~Mozilla" -> both."""
    first_line = expression.split("\n", 1)[0]
    names = re.split(r"\s+(?:or|and)\s+|,\s*", first_line)
    return [re.sub(r"\s+with\s+.*$", "", n).strip() for n in names if n.strip()]


def governing_paragraphs(path, text, probes):
    """DEP-5: for each probe the last Files paragraph that matches it, in file order, and the
    stand-alone License paragraphs of the licences those name."""
    paras = paragraphs(text)
    files_paras = [(i, f) for i, (f, _) in enumerate(paras) if "Files" in f]
    chosen = set()
    for probe in probes:
        match = None
        for i, fields in files_paras:
            if any(fnmatch.fnmatchcase(probe, pattern) for pattern in fields["Files"].split()):
                match = i
        if match is None:
            raise Failure(f"{path}: no Files paragraph governs {probe}")
        chosen.add(match)
    needed = []
    for i in sorted(chosen):
        license_field = paras[i][0].get("License", "")
        if "\n" not in license_field:  # the text is elsewhere, in a stand-alone paragraph
            needed += licence_names(license_field)
    standalone = {}
    for i, (fields, _) in enumerate(paras):
        if "License" in fields and "Files" not in fields and "Format" not in fields:
            standalone.setdefault(licence_names(fields["License"])[0], i)
    for name in needed:
        if name not in standalone:
            raise Failure(f"{path}: no text for the licence {name}")
        chosen.add(standalone[name])
    header = [paras[0][1]] if "Format" in paras[0][0] else []
    return "\n\n".join(header + [paras[i][1] for i in sorted(chosen)])


def opening_comment(path):
    lines = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("//"):
                break
            lines.append(line[2:].rstrip()[1:] if line[2:3] == " " else line[2:].rstrip())
    if not lines:
        raise Failure(f"{path} opens with no comment")
    return "\n".join(lines).strip("\n")


def copyright_text(record):
    source = record["Copyright-File"]
    if source.startswith("tree:"):
        return opening_comment(os.path.join(ROOT, source[len("tree:"):]))
    path = os.path.join(DOC, source, "copyright")
    if not os.path.isfile(path):
        raise Failure(f"no {path} (install the Debian package {source})")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    probes = words(record, "Probes")
    return governing_paragraphs(path, text, probes) if probes else text.strip("\n")


def notices(package, debian):
    out = [
        "Squalion: notices of the code of other projects in this package",
        "",
        "Squalion is copyright (c) 2026 KORVANE. This package also carries code of the projects",
        "below, each under its own licence: what of it is here, then its copyright holders and",
        "licence texts.",
    ]
    common = []
    for record in read_table():
        if package not in words(record, "Packages"):
            continue
        out += ["", RULE, record["Name"], RULE, "", record["What"].replace("\n", " "), "", copyright_text(record)]
        for name in words(record, "Common-Licenses"):
            if name not in common:
                common.append(name)
    for name in common:
        path = os.path.join(COMMON, name)
        if not os.path.isfile(path):
            raise Failure(f"no {path}")
        out += ["", RULE, f"The licence {name}", RULE, ""]
        if debian:
            out.append(f"On Debian systems the complete text of {name} is in {path}.")
        else:
            with open(path, encoding="utf-8") as f:
                out.append(f.read().strip("\n"))
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--package", choices=["linux", "windows", "web"])
    parser.add_argument("--debian", action="store_true")
    parser.add_argument("--crlf", action="store_true")
    parser.add_argument("-o", "--output")
    parser.add_argument("--archives", choices=["linux", "windows"])
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    try:
        if args.archives:
            covered = set()
            for record in read_table():
                if args.archives in words(record, "Packages"):
                    covered.update(words(record, "Archives"))
            missing = [n for n in args.names if os.path.basename(n) not in covered]
            for n in missing:
                print(n)
            return 1 if missing else 0
        if not args.package:
            parser.error("give --package or --archives")
        text = notices(args.package, args.debian)
        if args.crlf:
            text = text.replace("\n", "\r\n")
        if args.output:
            with open(args.output, "w", encoding="utf-8", newline="") as f:
                f.write(text)
        else:
            sys.stdout.write(text)
        return 0
    except Failure as failure:
        print(f"notices.py: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
