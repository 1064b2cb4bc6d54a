#!/usr/bin/python3
"""Writes the manual page rasterkit.1 from the program's option and format tables.

Every option with its values and default, and every output format with its depths, comes from
the tables that the help text and the HTML manual are made from (see command_line_reference.py
and make_manual_tables.py); the sections around them are written here.

Usage: /usr/bin/python3 scripts/make_man_page.py OUTPUT VERSION [--strict]
  --strict  stop when an option of the front end has no text (instead of a warning).
"""
import html
import re
import sys

import command_line_reference as ref

# Manual HTML entities as groff escapes, so the page is plain ASCII.
ENTITIES = {
    "ndash": r"\(en", "mdash": r"\(em", "minus": r"\-", "hellip": r"\&...", "times": r"\(mu",
    "nbsp": r"\~", "ldquo": r"\(lq", "rdquo": r"\(rq", "lsquo": r"\(oq", "rsquo": r"\(cq",
    "amp": "&", "lt": "<", "gt": ">", "quot": '"', "copy": r"\(co",
}


def escape(text):
    """Plain text as roff text: backslashes and minus signs escaped, non-ASCII as \\[uXXXX]."""
    text = text.replace("\\", r"\e").replace("-", r"\-")
    return "".join(c if ord(c) < 128 else r"\[u%04X]" % ord(c) for c in text)


def roff(fragment):
    """A manual HTML fragment as roff text: <code> in bold, links as their text, <br> as a
    line break, entities as groff escapes."""
    out = []
    for token in re.split(r"(<[^>]+>|&\w+;|&#\d+;)", fragment):
        if not token:
            continue
        if token.startswith("<"):
            tag = token.strip("<>/ ").split()[0].lower()
            if tag == "code" or tag == "var":
                out.append(r"\fR" if token.startswith("</") else
                           (r"\fB" if tag == "code" else r"\fI"))
            elif tag == "br":
                out.append("\n.br\n")
            continue
        if token.startswith("&"):
            name = token[1:-1]
            if name in ENTITIES:
                out.append(ENTITIES[name])
            else:
                out.append(escape(html.unescape(token)))
            continue
        text = escape(re.sub(r"\s+", " ", token))
        # Text that may start a line must not read as a request.
        out.append("\\&" + text if text[:1] in (".", "'") else text)
    lines = [line.strip(" ") for line in "".join(out).split("\n")]
    return "\n".join(line for line in lines if line)


def option_heading(short, long_names, value, optional):
    """The .TP tag of a front-end option: -i FILE, --input=FILE."""
    parts = []
    for name in short:
        shown = r"\fB%s\fR" % escape(name)
        if value:
            shown += (r" [\fI%s\fR]" if optional else r" \fI%s\fR") % value
        parts.append(shown)
    for name in long_names:
        shown = r"\fB%s\fR" % escape(name)
        if value:
            shown += r"=\fI%s\fR" % value
        parts.append(shown)
    return ", ".join(parts)


def front_end_section(options):
    by_key = {o["key"]: o for o in options}
    placed = set()
    out = []
    for heading, keys in ref.FRONT_END_GROUPS:
        out.append('.SS "%s"' % heading)
        for key in keys + ([k for k in by_key if k not in placed and
                            k not in sum((g[1] for g in ref.FRONT_END_GROUPS), [])]
                           if heading == ref.FRONT_END_GROUPS[-1][0] else []):
            if key not in by_key or key in placed:
                continue
            o = by_key[key]
            placed.add(key)
            out.append(".TP")
            out.append(option_heading(o["short"], o["long"], o["value"], o["optional"]))
            text = roff(o["text"])
            if o["first"]:
                text += "\nCounts only as the first argument."
            out.append(text)
    return out


def advanced_section(options):
    out = []
    group = None
    for o in options:
        if o["group"] != group:
            group = o["group"]
            out.append('.SS "%s"' % escape(group))
        out.append(".TP")
        if o["kind"] == "Flag":
            out.append(r"\fB%s\fR" % escape(o["name"]))
        else:
            label = {"Integer": "NUM", "Decimal": "NUM", "Word": "WORD",
                     "Text": "TEXT", "Profile": "FILE"}.get(o["kind"], "VALUE")
            out.append(r"\fB%s\fR=\fI%s\fR" % (escape(o["name"]), label))
        out.append(roff(o["description"]))
        out.append(".br")
        out.append("Value: " + roff(o["value"]).replace("\n.br\n", "; "))
        out.append(".br")
        out.append("Default: " + roff(o["default"]))
    return out


def formats_section(formats):
    out = [".SH FORMATS",
           "Output formats for \\fB\\-c\\fR, with the bit depths their \\fB\\-\\-\\fIformat"
           "\\fB\\-bpp\\fR option accepts (0 chooses automatically):"]
    for ext, description, depths, alpha, notes in formats:
        out.append(".TP")
        out.append(r"\fB%s\fR" % escape(ext))
        out.append("%s; depths %s; transparency %s." % (
            escape(description), escape(",".join(str(d) for d in depths)),
            "kept" if alpha else "flattened onto white"))
        if notes:
            out.append(roff(notes))
    return out


HEAD = r""".TH RASTERKIT 1 "" "rasterkit %(version)s" "User Commands"
.SH NAME
rasterkit \- batch converter of Targa images into %(count)d image formats
.SH SYNOPSIS
.B rasterkit
.B \-i
.I input
.RB [ \-o
.IR folder ]
.RB [ \-c
.IR format ]
.RI [ options ]
.br
.B rasterkit
.RB [ \-h | \-v ]
.br
.B rasterkit
.SH DESCRIPTION
.B rasterkit
converts Truevision Targa files (\fB.tga\fR, \fB.targa\fR) one by one, from a file, from the
files and folders named in a list file, or from a folder with all its subfolders, into one of
%(count)d output formats.
On the way each image can be rotated, resized, flipped, colour\-corrected, made grey,
thresholded or dithered, framed and stamped with a text or picture watermark.
Output files are named by a filename mask and can keep the input's subfolders.
.PP
With \fB\-i\fR it converts on the console and needs no display.
Without arguments (or without \fB\-i\fR) it opens its window.
.PP
Options are read from left to right; an option given twice takes its later value.
Option names ignore letter case.
Words ignore letter case, and a word that is not on an option's list counts as its first word.
Values are checked when the run starts, and only where the run uses them.
Anything that is not an option of rasterkit is skipped without a message.
.SH OPTIONS
"""

TAIL = r""".SH WATCHING A FOLDER
With \fB\-\-watch\fR and a folder as input, rasterkit converts the folder, then keeps running
and converts every Targa file that lands in the folder or a subfolder, or changes there, until
SIGINT, SIGTERM or SIGHUP.
The first run replaces only the outputs that are not up to date, unless an output policy is given.
A file is taken once it is complete: closed after writing or moved in (or, with
\fB\-\-watch\-poll\fR, of the same size and time for one interval); a file that changes while
it is converted is converted again afterwards, and many events for one file convert it once.
Names of files still being written by other programs (\fI.name\fR, \fIname\(ti\fR,
\fIname.part\fR, \fIname.tmp\fR), the output folder inside the input and the watch's own
outputs are never taken.
New subfolders are watched, and so is a folder that goes away and comes back; when the
system's limit of watched folders is reached, a \(lqWarning:\(rq line says so and the rest is
polled.
Each file gives a \(lqConverted:\(rq or \(lqFailed:\(rq line (\fB\-q\fR keeps the failures),
and \fB\-\-report\fR gets one JSON line per file as it finishes, then the run record with the
end.
A signal ends the watch cleanly with exit code 0 when no file failed, 1 otherwise.
.PP
The systemd user unit \fBrasterkit\-watch@.service\fR runs a watch per instance \fIname\fR:
folders and format in \fI\(ti/.config/rasterkit/watch/name.conf\fR
(\fBINPUT=\fR, \fBOUTPUT=\fR, \fBFORMAT=\fR lines), settings in the profile
\fI\(ti/.config/rasterkit/watch/name.profile\fR, the report in
\fI\(ti/.config/rasterkit/watch/name.report\fR:
.PP
.RS
.B systemctl \-\-user enable \-\-now rasterkit\-watch@name.service
.RE
.SH EXIT STATUS
.TP
.B 0
Every queued file was converted, or the help text or the version was printed
(with \fB\-\-dry\-run\fR: nothing was flagged).
.TP
.B 1
Some or all files could not be converted, part of the input could not be read, or nothing was
found to convert (with \fB\-\-dry\-run\fR: something was flagged).
.TP
.B 2
The run stopped on an \(lqError: \(rq line before converting anything: a wrong option, input,
output folder or setting, or a report that could not be written.
.TP
.BR 129 ", " 130 ", " 143
The run was interrupted by SIGHUP, SIGINT or SIGTERM; the files converted before are in place.
A watch ended by one of them exits with 0 or 1 instead, as its files went.
.SH ENVIRONMENT
.TP
.B RASTERKIT_FILE_TIMEOUT
The time limit for one file, in seconds (0: none). The default is 120.
.TP
.B RASTERKIT_MEMORY_LIMIT_MB
The memory limit of each process that decodes and converts a file, in megabytes: a limit per
file, whatever \fB--jobs\fR says (fewer helpers start when their limits do not fit the memory).
.TP
.B XDG_CONFIG_HOME
Where the window keeps its preferences (default \fI\(ti/.config\fR).
.SH FILES
.TP
.I $XDG_CONFIG_HOME/Brightwell/rasterkit/config.ini
The preferences of the window.
Console runs never read or write it; they start from the defaults, the options and a profile
given with \fB\-\-profile\fR (an INI file whose \fB[CLI]\fR group holds options as keys, such as
\fB\-\-jpg\-quality = 95\fR).
.TP
.I %(datadir)s/doc/rasterkit/rasterkit.html
The user manual, also opened by F1 in the window.
.TP
.I %(datadir)s/rasterkit/gfx/
Icon themes of the window (zip archives).
.SH EXAMPLES
Every Targa file under \fIsamples\fR into \fIout\fR as PNG, keeping the subfolders:
.PP
.RS
.B rasterkit \-i samples \-o out \-c png
.RE
.PP
One file as a half\-size JPEG of quality 85, next to it:
.PP
.RS
.B rasterkit \-i shot.tga \-c jpg \-\-jpg\-quality=85 \-\-width=50 \-\-height=50 \-\-width\-unit=percent \-\-height\-unit=percent
.RE
.PP
The files named in a list as LZW\-compressed TIFF, printing only failures:
.PP
.RS
.B rasterkit \-i filelist.txt \-o out \-c tiff \-\-tiff\-compression=lzw \-q
.RE
.PP
Convert what lands in \fIincoming\fR until stopped, appending a line per file to a report:
.PP
.RS
.B rasterkit \-i incoming \-o out \-c png \-\-watch \-\-report=out.jsonl
.RE
.PP
See what a run would write, and stop before anything would be replaced:
.PP
.RS
.B rasterkit \-i art \-o out \-c png \-\-dry\-run \-q && rasterkit \-i art \-o out \-c png
.RE
.SH SEE ALSO
The user manual \fI%(datadir)s/doc/rasterkit/rasterkit.html\fR.
"""


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    strict = "--strict" in sys.argv[1:]
    datadir = "/usr/share"
    for a in sys.argv[1:]:
        if a.startswith("--datadir="):
            datadir = a.split("=", 1)[1]
    if len(args) != 2:
        sys.exit(__doc__)
    output, version = args
    formats = ref.output_formats()
    lines = [HEAD % {"version": version, "count": len(formats)}]
    lines += front_end_section(ref.front_end_options(strict))
    lines += advanced_section(ref.advanced_options())
    lines += formats_section(formats)
    lines.append(TAIL % {"datadir": escape(datadir)})
    page = "\n".join(line.rstrip("\n") for line in lines) + "\n"
    with open(output, "w", encoding="ascii") as f:
        f.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
