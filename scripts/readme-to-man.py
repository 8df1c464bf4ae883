#!/usr/bin/env python3
"""Writes a manual page from a section of the manual (docs/manual.md):
morvane(1) from "Command line", perdix(1) from "Perdix".

    scripts/readme-to-man.py docs/manual.md PAGE FOOTER OUTPUT

FOOTER names the program and its version ("Perdix 2.0.3").

The build runs it, so the page says what the manual says. The section's
Markdown is the plain kind the manual uses: paragraphs, indented code
blocks, "- " lists (continued by indented lines), tables of two columns and
`code` spans. A page is for the installed programs' users: a section that
speaks of the checkout (build/, bench/, src/, dev.sh) stops the build.
"""
import os
import re
import sys

DEVELOPER_TEXT = re.compile(r"\b(build/|bench/|src/|dev\.sh)")

PAGES = {
    "morvane": {
        "section": "## Command line",
        "name": "morvane \\- view, edit and convert pictures",
        "synopsis": [
            ".B morvane",
            ".RI [ FILE ]",
            ".br",
            ".B morvane",
            ".I \\(aqFOLDER/MASK\\(aq",
            ".RI [ OPTION \" ...]\"",
            ".BI \\-\\-output= FOLDER/PATTERN.EXT",
            ".br",
            ".B morvane",
            ".BR \\-\\-help \" | \" \\-\\-version",
        ],
        "description": [
            "With no parameter, or the name of a picture, \\fBmorvane\\fR opens its main window:",
            "the viewer, editor and batch converter. The rest of this page is the command line.",
        ],
        "files": [
            ".TP",
            ".I ~/.config/morvane/",
            "The settings, recent lists and languages of the windows ($XDG_CONFIG_HOME/morvane/).",
        ],
        "see": "perdix (1)",
    },
    "perdix": {
        "section": "## Perdix",
        "name": "perdix \\- collect icons and export them as icons or pictures",
        "synopsis": [
            ".B perdix",
            ".RI [ FILE \" ...]\"",
            ".br",
            ".B perdix",
            ".BR \\-\\-help \" | \" \\-\\-version",
        ],
        "description": [],
        "files": [
            ".TP",
            ".I ~/.config/morvane/perdix/Options.ini",
            "The settings of the window.",
        ],
        "see": "morvane (1)",
    },
}


def section_lines(readme, title, source):
    lines = readme.splitlines()
    try:
        start = lines.index(title) + 1
    except ValueError:
        sys.exit(f"readme-to-man: no '{title}' section in {source}")
    end = next((i for i in range(start, len(lines)) if lines[i].startswith("## ")), len(lines))
    section = lines[start:end]
    for number, line in enumerate(section, start + 1):
        if DEVELOPER_TEXT.search(line):
            sys.exit(f"readme-to-man: {source}:{number}: the '{title}' section speaks of the checkout: {line.strip()}")
    return section


def escape(text):
    """Roff text: backslashes and hyphens escaped; `code` in bold."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return re.sub(r"`([^`]*)`", r"\\fB\1\\fR", text)


def line_safe(text):
    """A text line must not start with a control character ("." or "'")."""
    return "\\&" + text if text[:1] in (".", "'") else text


def table_cells(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def convert(lines):
    out = []
    paragraph = []

    def flush():
        if paragraph:
            out.append(".PP")
            out.append(line_safe(escape(" ".join(paragraph))))
            paragraph.clear()

    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            flush()
            i += 1
        elif line.startswith("    "):
            flush()
            out.append(".PP")
            out.append(".RS 4")
            out.append(".nf")
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                if lines[i].strip():
                    out.append(line_safe(lines[i][4:].replace("\\", "\\e").replace("-", "\\-")))
                i += 1
            out.append(".fi")
            out.append(".RE")
        elif line.startswith("- "):
            flush()
            item = [line[2:]]
            i += 1
            while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                item.append(lines[i].strip())
                i += 1
            out.append(".IP \\(bu 2")
            out.append(line_safe(escape(" ".join(item))))
        elif line.startswith("|"):
            flush()
            i += 1  # the header row
            if i < len(lines) and lines[i].startswith("|---"):
                i += 1
            while i < len(lines) and lines[i].startswith("|"):
                cells = table_cells(lines[i])
                out.append(".TP")
                out.append(line_safe(escape(cells[0])))
                out.append(line_safe(escape(" | ".join(cells[1:]))))
                i += 1
        else:
            paragraph.append(line.strip())
            i += 1
    flush()
    return out


def main():
    if len(sys.argv) != 5 or sys.argv[2] not in PAGES:
        sys.exit(f"usage: readme-to-man.py MANUAL.md {'|'.join(PAGES)} FOOTER OUTPUT")
    readme, name, footer, output = sys.argv[1:]
    spec = PAGES[name]
    with open(readme, encoding="utf-8") as f:
        body = convert(section_lines(f.read(), spec["section"], os.path.basename(readme)))
    page = [f'.TH {name.upper()} 1 "" "{footer}" "User Commands"', ".SH NAME", spec["name"], ".SH SYNOPSIS"]
    page += spec["synopsis"]
    page += [".SH DESCRIPTION"] + spec["description"]
    page += body
    page += [".SH FILES"] + spec["files"]
    page += [".SH SEE ALSO", ".BR " + spec["see"], ""]
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(page))


main()
