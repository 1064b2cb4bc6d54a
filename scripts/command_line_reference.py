"""The command line as data, for the manual page and the shell completions.

The advanced options, their word lists, defaults and descriptions come from the same tables as
the HTML manual (read by make_manual_tables.py from the C++ sources). The options of the front
end itself (-i, -o, -c, the modes) are the names that app/command_line.cpp compares with; only
their plain-English texts and the kind of value they take live here.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_manual_tables as tables  # noqa: E402

# What the shells should offer after a front-end option that takes a value.
#   path: files and folders; folder: folders only; format: the output formats; file: files
# Keyed by the first name the front end compares with, upper case. `first` marks the modes that
# count only as the first argument.
FRONT_END = {
    "-I": {"value": "FILE", "complete": "path",
           "text": ("What to convert: a Targa file (<code>.tga</code> or <code>.targa</code>), a "
                    "list file (<code>.txt</code> or <code>.lst</code>) with one file or folder "
                    "per line, or a folder, searched with all its subfolders.")},
    "-O": {"value": "FOLDER", "complete": "folder",
           "text": ("The output folder; it must exist. Without it, each output goes next to its "
                    "input.")},
    "-C": {"value": "FORMAT", "complete": "format",
           "text": ("The output format, in lower case: one of the formats listed under "
                    "FORMATS. The default is <code>bmp</code>.")},
    "-D": {"text": ("Prints every setting the run uses before it starts, and for every file "
                    "what it is, where it went, or why it failed.")},
    "-Q": {"text": ("Prints nothing but failures: no banner and no progress lines.")},
    "-P": {"text": ("Waits for a key at the end when running in a terminal.")},
    "--DRY-RUN": {"text": ("Checks the options, the input and the output folder and collects "
                           "the files, then prints the output path each file would get and "
                           "flags conflicts, existing outputs, leftovers and refused files, "
                           "without writing anything. Exit code 1 when something was flagged.")},
    "--REPORT": {"value": "FILE", "complete": "file",
                 "text": ("Writes a report of the run to this file: one JSON object per line "
                          "and input file, with its output, status, reason and sizes.")},
    "--STRICT": {"text": ("Stops with an error (exit code 2) at the first unknown option, stray "
                          "word or unknown profile key, instead of skipping it. It holds for the "
                          "whole command line wherever it stands; a profile asks for it with the "
                          "key <code>--strict</code>.")},
    "--PROGRESS": {"value": "SECONDS",
                   "text": ("Prints a progress line on standard error every SECONDS seconds: "
                            "files finished of the total, failures, files per second and the "
                            "time left. On a terminal the line is rewritten in place (also "
                            "without this option, unless -q or -d is given); elsewhere, for "
                            "logs, each interval gives a line of its own.")},
    "--JOBS": {"value": "N",
               "text": ("Converts N files at once, each in its own helper process with the whole "
                        "memory limit of one file; 0 is one per processor core, the default 1 one "
                        "at a time. No more helpers start than their limits fit into the "
                        "machine's memory (a warning says so). Outputs, names, counters, report "
                        "lines and the exit code are those "
                        "of a run with one job.")},
    "--SHARD": {"value": "K/N",
                "text": ("Converts only share K of N of the queued files, chosen by a stable hash "
                         "of each file's path below its input folder, so that N machines "
                         "together convert every file exactly once. Refused with a filename mask "
                         "that uses %n% or %rnd% when N is above 1.")},
    "--VERIFY": {"text": ("Reads each output back before it replaces anything and compares it "
                          "with the image that was saved: every pixel for lossless formats, the "
                          "bytes of a second encoding for formats whose encoder decides the loss "
                          "(jpg, jng, webp, dds, j2k, jp2), a PSNR of at least 30 dB for formats "
                          "that round samples (exr, hdr). A mismatch fails the file and leaves an "
                          "older output untouched.")},
    "--WATCH": {"text": ("Keeps running after the run over the input folder and converts every "
                         "Targa file that lands in it or in a subfolder, or changes there, once "
                         "it is complete (closed after writing, or moved in), until SIGINT, "
                         "SIGTERM or SIGHUP. The input must be a folder. The run over the folder "
                         "replaces only the outputs that are not up to date unless an output "
                         "policy is given. Exit code 0 when no file failed, 1 otherwise.")},
    "--WATCH-POLL": {"value": "SECONDS",
                     "text": ("Watches as <code>--watch</code> does, but looks at the folder "
                              "every SECONDS seconds instead of using the system's events, for "
                              "network file systems: a file is taken once its size and time "
                              "stayed the same for one interval.")},
    "-U": {"first": True,
           "text": "Shows the uninstall window (the package manager removes the program)."},
    "-T": {"first": True, "value": "FOLDER", "complete": "folder", "optional": True,
           "text": ("Opens the window with sample files and saves its picture as "
                    "<code>rasterkit1.jpg</code> and <code>rasterkit1x.jpg</code> into the "
                    "folder. Needs a display.")},
    "-V": {"first": True, "text": "Prints the version and exits."},
    "-H": {"first": True, "text": "Prints the help text and exits."},
}

# Where the front-end options are listed in the manual page, in this order (others follow).
FRONT_END_GROUPS = [
    ("Input, output and format", ["-I", "-O", "-C"]),
    ("Run modes", ["-Q", "-D", "-P", "--DRY-RUN", "--REPORT", "--STRICT", "-V", "-H", "-T",
                   "-U"]),
    ("Watching a folder", ["--WATCH", "--WATCH-POLL"]),
    ("Large runs", ["--JOBS", "--SHARD", "--VERIFY", "--PROGRESS"]),
]


def fail(message):
    sys.exit("command_line_reference: " + message)


def front_end_names():
    """[[name, name, ...]] upper case, one list per option, in the order the front end tests
    them: the names compared on one line of app/command_line.cpp belong to one option."""
    found = []
    for line in tables.read("app/command_line.cpp").splitlines():
        names = re.findall(r'\b(?:name|first) == "(-[^"]*)"', line)
        if names and names not in found:
            found.append(names)
    if len(found) < 8:
        fail("the options of app/command_line.cpp were not understood")
    return found


def front_end_options(strict):
    """The front end's options: dicts with short and long names (lower case, as typed; the mode
    letters -T and -U keep their upper case), value, completion kind and text. An option of the
    code without a text here is listed with a pointer to the manual, or stops the script when
    `strict`."""
    options = []
    known = set()
    for names in front_end_names():
        key = names[0]
        known.add(key)
        facts = FRONT_END.get(key)
        if facts is None:
            if strict:
                fail("no text for the option %s: add it to FRONT_END" % key)
            print("command_line_reference: no text for %s" % key, file=sys.stderr)
            facts = {"text": "See the HTML manual."}
        shown = [n if n in ("-T", "-U") else n.lower() for n in names]
        options.append({
            "key": key,
            "short": [n for n in shown if not n.startswith("--")],
            "long": [n for n in shown if n.startswith("--")],
            "value": facts.get("value"),
            "optional": facts.get("optional", False),
            "complete": facts.get("complete"),
            "first": facts.get("first", False),
            "text": facts["text"],
        })
    stale = set(FRONT_END) - known
    if stale:
        fail("FRONT_END describes options the front end no longer has: " + ", ".join(sorted(stale)))
    return options


def advanced_options():
    """The advanced options of the command line (profile-only keys left out), in table order:
    dicts with name (lower case), kind, words, default, value and description (manual HTML),
    and the heading of their group in the manual."""
    options = tables.option_rows()
    words = tables.vocabulary_words()
    vocab_numbers = tables.vocabulary_numbers()
    defaults = tables.default_settings()
    result = []
    for group_id, heading, member in tables.GROUPS:
        for o in options:
            if o["place"] == "ProfileOnly" or not member(o) or any(
                    r["name"] == o["name"].lower() for r in result):
                continue
            result.append({
                "name": o["name"].lower(),
                "kind": o["kind"],
                "group": heading,
                "words": ([w for w, _ in tables.words_of(o, words, vocab_numbers)]
                          if o["kind"] == "Word" else []),
                "value": tables.value_text(o, words, vocab_numbers),
                "default": tables.default_text(o, defaults, words, vocab_numbers),
                "description": tables.description(o),
            })
    return result


def output_formats():
    """[(extension, description, depths, keeps alpha, notes)] in registry order."""
    return [(ext, desc, depths, alpha, tables.FORMAT_NOTES.get(ext, ""))
            for ext, desc, depths, alpha in tables.output_formats()]


def plain_text(fragment):
    """A manual HTML fragment as plain text (tags dropped, entities resolved)."""
    import html
    text = re.sub(r"<br\s*/?>", "; ", fragment)
    text = re.sub(r"<[^>]+>", "", text)
    return re.sub(r"\s+", " ", html.unescape(text)).strip()


def first_sentence(fragment):
    text = plain_text(fragment)
    m = re.match(r"(.+?[.;:])(\s|$)", text)
    return (m.group(1) if m else text).rstrip(".;:")
