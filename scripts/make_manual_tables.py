#!/usr/bin/python3
"""Writes the option reference and the format table of the user manual from the program's tables.

The option names, value kinds, word lists, defaults, ranges, depth lists and the formats that
keep transparency are read from the C++ tables themselves, so the manual cannot drift from the
program:
    app/option_table.cpp          the options, the setting each fills, fixed switches, places
    settings/settings_keys.cpp    per setting: owner, range (depth lists included), word list
    settings/settings_keys.h      the output formats with the key of their depth setting
    settings/vocabularies.*       the words of each word list
    settings/app_settings.*       the defaults
    engine/format_registry.cpp    the output formats, their descriptions, whether alpha is kept
Only the plain-English texts live here; the script stops with an error when an option or a
format has none, when a description names something the tables no longer hold, or when a
table row is not understood.

The generated HTML replaces what lies between the marker comments
    <!-- generated:NAME:begin --> ... <!-- generated:NAME:end -->
in docs/rasterkit.html (NAME is "options" or "formats"). Everything else in the file is left
as it is.

Usage: /usr/bin/python3 scripts/make_manual_tables.py [--check]
  --check  only compare: exit 1 when the manual is out of date, without writing it.
"""
import html
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
MANUAL = os.path.join(ROOT, "docs", "rasterkit.html")


def read(relative):
    with open(os.path.join(ROOT, relative), encoding="utf-8") as f:
        return f.read()


def fail(message):
    sys.exit("make_manual_tables: " + message)


# ----------------------------------------------------------------------------------------------
# Reading the C++ tables


def c_string(literal):
    """The bytes of a C string literal (without its quotes), decoded as UTF-8."""
    raw = re.sub(r"\\x([0-9A-Fa-f]{2})", lambda m: chr(int(m.group(1), 16)), literal)
    raw = raw.replace('\\"', '"').replace("\\\\", "\\")
    return raw.encode("latin-1").decode("utf-8")


def table_block(relative, name):
    """The text between the braces of `name[] = { ... };` in a source file."""
    m = re.search(re.escape(name) + r"\[\]\s*=\s*\{(.*?)\n\};", read(relative), re.S)
    if not m:
        fail("the table %s of %s was not found" % (name, relative))
    return m.group(1)


def table_rows(relative, name, pattern, first):
    """Every row of a table, matched by `pattern`. A line that opens like a row (`first`, a
    regular expression) but does not match stops the script, so that a changed layout is never
    skipped silently."""
    block = table_block(relative, name)
    # Whole-line comments go, and so do comments after a row (when no quote follows them).
    lines = [re.sub(r'\s*//[^"]*$', "", line).strip() for line in block.splitlines()]
    lines = [line for line in lines if line]
    rows = []
    for line in lines:
        if not re.match(first, line):
            continue
        m = re.fullmatch(pattern, line)
        if not m:
            fail("a row of %s in %s was not understood: %s" % (name, relative, line))
        rows.append(m)
    if not rows:
        fail("the table %s of %s was not understood" % (name, relative))
    return rows


def vocabulary_numbers():
    """{"kVocabCompression": 4, ...} from settings/vocabularies.h."""
    return {m.group(1): int(m.group(2))
            for m in re.finditer(r"(kVocab\w+)\s*=\s*(-?\d+)", read("settings/vocabularies.h"))}


def vocabulary_words():
    """[(vocabulary name, WORD, code, formats)] in table order."""
    rows = table_rows("settings/vocabularies.cpp", "kWords",
                      r'\{\s*(kVocab\w+)\s*,\s*"([^"]*)"\s*,\s*(-?\d+)\s*,\s*"([^"]*)"\s*\}\s*,?',
                      r"\{")
    return [(m.group(1), m.group(2), int(m.group(3)), m.group(4).split()) for m in rows]


def number(text):
    """A bound of a range: an integer or a decimal literal."""
    text = text.strip()
    if re.fullmatch(r"-?\d+", text):
        return int(text)
    if re.fullmatch(r"-?\d+\.\d*f?", text):
        return float(text.rstrip("f"))
    fail("the range bound %s in settings/settings_keys.cpp is not a plain number" % text)


def setting_range(text):
    """The range column of a setting row as a dict: kind "any", "between", "at least" or
    "depths", with its bounds or its list of values."""
    if text == "kAnyValue":
        return {"kind": "any"}
    m = re.fullmatch(r"Between\(([^,()]+),([^,()]+)\)", text)
    if m:
        return {"kind": "between", "low": number(m.group(1)), "high": number(m.group(2))}
    m = re.fullmatch(r"AtLeast\(([^,()]+)\)", text)
    if m:
        return {"kind": "at least", "low": number(m.group(1))}
    m = re.fullmatch(r'Depths\("([0-9,]+)"\)', text)
    if m:
        return {"kind": "depths", "values": [int(v) for v in m.group(1).split(",")]}
    fail("the range %s in settings/settings_keys.cpp was not understood" % text)


SETTING_ROW = (r'\{\s*"(\w+)"\s*,\s*"([^"]*)"\s*,\s*K::k(\w+)\s*,\s*"(\w*)"\s*,\s*'
               r'(?:true|false)\s*,\s*(kAnyValue|\w+\([^)]*\))\s*,\s*(kVocab\w+)\s*,\s*'
               r'RK_FIELD\((\w+)\.(\w+)\)\s*(?:,\s*"[^"]*"\s*)*\}\s*,?')


def setting_rows():
    """{("output", "jpgQuality"): {"group", "key", "owner", "range", "words"}} for every setting
    row of settings/settings_keys.cpp, keyed by the field it names."""
    settings = {}
    for m in table_rows("settings/settings_keys.cpp", "kSettingKeys", SETTING_ROW, r'\{\s*"'):
        settings[(m.group(7), m.group(8))] = {
            "group": m.group(1),
            "key": m.group(2),
            "owner": m.group(4),             # output format or input family, or ""
            "range": setting_range(m.group(5).replace(" ", "")),
            "words": m.group(6),             # kVocab..., kVocabNone without a word list
        }
    return settings


SLOT = r'(?:RK_SLOT\((\w+)\.(\w+)\)|kNoSlot)'
OPTION_ROW = (r'\{\s*"(--[A-Z0-9-]+)"\s*,\s*k(\w+)\s*,\s*' + SLOT + r'\s*,\s*(-?\d+)\s*,\s*' +
              SLOT + r'\s*,\s*(-?\d+)\s*,\s*k(\w+)\s*\}\s*,?')


def option_rows():
    """Every advanced option in table order, as a dict, with the setting row its value fills."""
    settings = setting_rows()
    options = []
    for m in table_rows("app/option_table.cpp", "kOptions", OPTION_ROW, r'\{\s*"--'):
        slot = (m.group(3), m.group(4)) if m.group(3) else None
        if slot and slot not in settings:
            fail("%s fills %s.%s, which has no row in settings/settings_keys.cpp"
                 % (m.group(1), *slot))
        options.append({
            "name": m.group(1),
            "kind": m.group(2),             # Integer, Decimal, Word, Text, Flag, Profile
            "slot": slot,
            "setting": settings[slot] if slot else None,
            "flag": int(m.group(5)),
            "switch": (m.group(6), m.group(7)) if m.group(6) else None,
            "switch_value": int(m.group(8)),
            "place": m.group(9),            # Everywhere, CommandLineOnly, ProfileOnly
        })
    if len(options) < 50:
        fail("the option table of app/option_table.cpp was not understood")
    return options


def depth_lists():
    """{"bmp": [1, 4, 8, 16, 24, 32], ...}: the allowed values of each format's depth setting."""
    header = read("settings/settings_keys.h")
    block = re.search(r"kOutputFormatKeys\[\]\s*=\s*\{(.*?)\};", header, re.S)
    if not block:
        fail("kOutputFormatKeys not found in settings/settings_keys.h")
    keys = re.findall(r'\{\s*"(\w+)"\s*,\s*"([^"]+)"\s*\}', block.group(1))
    by_key = {(row["group"], row["key"]): row for row in setting_rows().values()}
    depths = {}
    for extension, key in keys:
        row = by_key.get(("Output", key))
        if not row or row["range"]["kind"] != "depths":
            fail("the depth setting Output/%s of %s has no depth list" % (key, extension))
        depths[extension] = row["range"]["values"]
    if len(depths) < 20:
        fail("kOutputFormatKeys of settings/settings_keys.h was not understood")
    return depths


def output_formats():
    """[(extension, description, depth list, keeps alpha)] in registry order."""
    rows = table_rows("engine/format_registry.cpp", "kOutputFormats",
                      r'\{\s*"(\w+)"\s*,\s*\w+\s*,\s*"([^"]*)"\s*,\s*(true|false)\s*,.*\}\s*,?',
                      r'\{\s*"')
    depths = depth_lists()
    formats = []
    for m in rows:
        if m.group(1) not in depths:
            fail("the output format %s has no depth setting" % m.group(1))
        formats.append((m.group(1), m.group(2), depths[m.group(1)], m.group(3) == "true"))
    if len(formats) < 20:
        fail("the output format table of engine/format_registry.cpp was not understood")
    return formats


def struct_fields():
    """{"OutputSettings": ["format", "bmpBpp", ...]} from settings/app_settings.h."""
    structs = {}
    for m in re.finditer(r"struct (\w+Settings) \{(.*?)\n\};", read("settings/app_settings.h"), re.S):
        structs[m.group(1)] = re.findall(r"^\s*[\w:]+\s+(\w+);", m.group(2), re.M)
    return structs


class Now:
    """The default of a date setting: the time the run starts."""


def default_settings():
    """{("output", "jpgQuality"): 95, ...}: the console defaults of settings/app_settings.cpp.

    Fields that the defaults function leaves alone are zero or empty, as the record is value-
    initialised first. `console ? a : b` takes the console branch."""
    header = read("settings/app_settings.h")
    constants = {m.group(1): c_string(m.group(2)) for m in
                 re.finditer(r'constexpr const char\* (\w+)\s*=\s*"((?:[^"\\]|\\.)*)";', header)}
    source = read("settings/app_settings.cpp")
    body = source[source.index("void SetDefaultSettings"):]
    structs = struct_fields()
    group_struct = dict(re.findall(r"(\w+Settings) (\w+);", header))
    group_struct = {group: struct for struct, group in group_struct.items()}
    aliases = {m.group(2): m.group(1) for m in re.finditer(r"\w+Settings& (\w+) = s\.(\w+);", body)}
    aliases = {alias: group for group, alias in aliases.items()}
    aliases["s"] = None

    def value(text):
        text = text.strip()
        m = re.fullmatch(r"console \? (.+?) : (.+)", text)
        if m:
            text = m.group(1)
        if text == "now":
            return Now()
        if text in constants:
            return constants[text]
        if text.startswith('"'):
            return c_string(text[1:-1])
        if re.fullmatch(r"-?\d+\.\d*f?", text):
            return float(text.rstrip("f"))
        if re.fullmatch(r"-?\d+", text):
            return int(text)
        return None  # something the manual does not need (desktop sizes, colour lists)

    defaults = {}
    for group, struct in group_struct.items():
        for field in structs.get(struct, []):
            defaults[(group, field)] = 0
    # Aggregates: s.group = {a, b, ...}; fields in declaration order.
    for m in re.finditer(r"\bs\.(\w+) = \{(.*?)\};", body):
        group = m.group(1)
        items = re.findall(r'"(?:[^"\\]|\\.)*"|[^,]+', m.group(2))
        for field, item in zip(structs[group_struct[group]], items):
            defaults[(group, field)] = value(item)
    # Chains of member assignments: o.jpgQuality = 95; f.a = f.b = "000000";
    for m in re.finditer(r"^\s*((?:(\w+)\.(\w+) = )+)([^;]+);", body, re.M):
        result = value(m.group(4))
        for alias, field in re.findall(r"(\w+)\.(\w+) = ", m.group(1)):
            if alias in aliases and aliases[alias]:
                defaults[(aliases[alias], field)] = result
    return defaults


# ----------------------------------------------------------------------------------------------
# What the tables cannot say: descriptions in plain English

INPUT_FAMILY_NOTE = ("A load option of another image family. It is accepted and stored so that "
                     "shared profiles keep working, but Targa input never uses it.")

DESCRIPTIONS = {
    "--DDS-LOAD-AS": INPUT_FAMILY_NOTE,
    "--GIF-FRAME-LOADING": INPUT_FAMILY_NOTE,
    "--ICO-FRAME-LOADING": INPUT_FAMILY_NOTE,
    "--PSD-COLOR-MODE": INPUT_FAMILY_NOTE,
    "--RAW-LOAD-AS": INPUT_FAMILY_NOTE,
    "--RAW-HEADER-SIZE": INPUT_FAMILY_NOTE,
    "--RAW-WIDTH": INPUT_FAMILY_NOTE,
    "--RAW-HEIGHT": INPUT_FAMILY_NOTE,
    "--RAW-TONE-MAPPING": INPUT_FAMILY_NOTE,
    "--TIFF-FRAME-LOADING": INPUT_FAMILY_NOTE,
    "--BMP-COMPRESSION": ("<code>rle</code> run-length encodes 8-bit bitmaps (with our own "
                          "encoder); other depths are written uncompressed."),
    "--BMP-COLOR-TABLE": ("<code>exact</code> writes an 8-bit bitmap whose colour table holds "
                          "only the entries its pixels use, instead of all 256."),
    "--EXR-COMPRESSION": "How OpenEXR pixel data is compressed.",
    "--JPG-QUALITY": "JPEG quality: higher is better looking and larger.",
    "--JPG-CHROMA": ("Chroma subsampling: <code>none</code> keeps full colour detail (4:4:4), "
                     "<code>low</code> is 4:2:2, <code>medium</code> 4:2:0, <code>high</code> "
                     "4:1:1."),
    "--JPG-SAVE-AS": ("<code>standard</code> is the encoder's default; <code>simple</code> "
                      "writes a baseline file, <code>optimized</code> optimises the Huffman "
                      "tables, <code>progressive</code> writes a progressive file."),
    "--PNG-COMPRESSION": ("zlib level: <code>none</code>, <code>zlib1</code> (fastest), "
                          "<code>zlib6</code> (default level), <code>zlib9</code> (smallest)."),
    "--PNG-INTERLACED": "Writes an interlaced (Adam7) PNG.",
    "--TGA-COMPRESSION": "<code>rle</code> writes run-length encoded Targa files.",
    "--TIFF-COMPRESSION": ("TIFF compression. The fax schemes suit 1-bit images, "
                           "<code>jpeg</code> suits 24-bit photos, <code>logluv</code> "
                           "floating-point images."),
    "--TIFF-COLOR-MODE": "<code>cmyk</code> stores the pixels as CMYK; other words keep RGB.",
    "--WEBP-QUALITY": "WebP quality; 100 writes a lossless file, 1 to 99 lossy ones.",
    "--ROTATION-TYPE": ("<code>simple</code> grows the canvas to hold the whole turned image; "
                        "<code>advanced</code> turns about the centre and keeps the canvas size."),
    "--ROTATION": ("Turns the image by this many degrees. 0 and 360 (or anything outside "
                   "1&ndash;359) leave it as it is."),
    "--ROTATION-BACK-COLOR": ("Colour of the corners that a simple rotation uncovers, as six "
                              "hex digits <code>RRGGBB</code>; always opaque."),
    "--WIDTH": "Target width, in pixels or percent (see <code>--width-unit</code>).",
    "--WIDTH-UNIT": "Whether <code>--width</code> counts pixels or percent of the current width.",
    "--HEIGHT": "Target height, in pixels or percent (see <code>--height-unit</code>).",
    "--HEIGHT-UNIT": ("Whether <code>--height</code> counts pixels or percent of the current "
                      "height."),
    "--KEEP-ASPECT-RATIO": ("Keeps the proportions: the width decides for landscape and square "
                            "images, the height for portrait ones."),
    "--RESIZE-TYPE": ("<code>largeimages</code> leaves images alone that are smaller than the "
                      "target in both directions."),
    "--RESIZE-ALGORITHM": "The resampling filter.",
    "--FLIP-HORIZONTAL": "Mirrors the image left to right.",
    "--FLIP-VERTICAL": "Turns the image upside down.",
    "--BRIGHTNESS": "Brightness change; 0 leaves it alone.",
    "--CONTRAST": "Contrast change; 0 leaves it alone.",
    "--GAMMA": ("Gamma; 1.0 leaves it alone. Write the decimal point as a point: <code>2,2</code> "
               "reads as 2."),
    "--INVERT": "Makes a negative: black becomes white.",
    "--GREYSCALE": "Makes an 8-bit grey image (an alpha channel is dropped).",
    "--THRESHOLD": ("Makes a 1-bit black-and-white image: pixels at or above the level turn "
                    "white."),
    "--DITHER": "Makes a 1-bit image by dithering with the chosen pattern.",
    "--FR-SOLID-LEFT": "Width of the left frame band in pixels.",
    "--FR-SOLID-RIGHT": "Width of the right frame band in pixels.",
    "--FR-SOLID-TOP": "Height of the top frame band in pixels.",
    "--FR-SOLID-BOTTOM": "Height of the bottom frame band in pixels.",
    "--FR-SOLID-LEFT-COLOR": "Colour of the left band, <code>RRGGBB</code>.",
    "--FR-SOLID-RIGHT-COLOR": "Colour of the right band, <code>RRGGBB</code>.",
    "--FR-SOLID-TOP-COLOR": "Colour of the top band, <code>RRGGBB</code>.",
    "--FR-SOLID-BOTTOM-COLOR": "Colour of the bottom band, <code>RRGGBB</code>.",
    "--FR-SOLID-OPACITY": "Opacity of the whole frame: 255 is solid, lower lets the image show.",
    "--WM-SOLID-OPACITY": ("The frame opacity as a profile key (a profile does not know "
                           "<code>--fr-solid-opacity</code>)."),
    "--WM-TEXT": ("The watermark text. <code>%eol%</code> starts a new line; the filename-mask "
                  "placeholders work here too."),
    "--WM-FONT": ("Font family. A family the system does not have (nor a declared stand-in, "
                  "such as Liberation Sans for Arial) stops the run."),
    "--WM-FONT-SIZE": "Font size in points.",
    "--WM-FONT-LEADING": "Extra pixels between text lines.",
    "--WM-FONT-COLOR": "Text colour, <code>RRGGBB</code>.",
    "--WM-FONT-STYLE": "Font style.",
    "--WM-FONT-EFFECT": ("Underlined or struck-through text (the word is spelt "
                        "<code>strikethrought</code>)."),
    "--WM-TEXT-ANTIALIASING": "Draws smooth (antialiased) text.",
    "--WM-TEXT-ALIGNMENT": "Alignment of the lines of a text with several lines.",
    "--WM-TEXT-PADDING": "Space in pixels between the text and the edge of its background box.",
    "--WM-TEXT-OPACITY": "Opacity of the text.",
    "--WM-BACK-COLOR": "Colour of the box behind the text, <code>RRGGBB</code>.",
    "--WM-BACK-OPACITY": "Opacity of the box behind the text; the default 1 is all but invisible.",
    "--WM-TEXT-BOUNDARY": ("<code>frame</code> places the text inside the frame bands instead of "
                           "on the whole image."),
    "--WM-TEXT-POSITION": "Where the text goes: one of nine places.",
    "--WM-TEXT-X-OFFSET": "Distance in pixels from the left or right edge.",
    "--WM-TEXT-Y-OFFSET": "Distance in pixels from the top or bottom edge.",
    "--WM-TEXT-ROTATION": "Turns the text block by this many degrees.",
    "--WM-TEXT-SIZE": "Size mode of the text block; <code>fixed</code> is the only one.",
    "--WM-IMAGE": "A PNG, BMP or JPEG picture to stamp on every image.",
    "--WM-IMAGE-GREYSCALE": "Stamps the picture in grey.",
    "--WM-IMAGE-OPACITY": "Opacity of the picture.",
    "--WM-IMAGE-BOUNDARY": ("<code>frame</code> places the picture inside the frame bands "
                            "instead of on the whole image."),
    "--WM-IMAGE-POSITION": "Where the picture goes: one of nine places.",
    "--WM-IMAGE-X-OFFSET": "Distance in pixels from the left or right edge.",
    "--WM-IMAGE-Y-OFFSET": "Distance in pixels from the top or bottom edge.",
    "--WM-IMAGE-ROTATION": "Turns the picture by this many degrees.",
    "--WM-IMAGE-SIZE": "Size mode of the picture; <code>fixed</code> is the only one.",
    "--FILENAME-MASK": ("How output files are named; see <a href=\"#mask\">the filename "
                        "mask</a>."),
    "--FILE-TIMESTAMP": ("Modification time of each output file: <code>current</code> (when it "
                         "was written), <code>original</code> (the input's), <code>custom</code> "
                         "(<code>--file-timestamp-custom</code>)."),
    "--FILE-TIMESTAMP-CUSTOM": ("The time for <code>--file-timestamp=custom</code>, in seconds "
                                "since 1970-01-01 00:00, local time."),
    "--NO-SUBFOLDERS": ("Writes every output straight into the output folder instead of "
                        "repeating the input's subfolders."),
    "--OUTPUT-POLICY": ("What to do with an output that already exists: <code>replace</code> "
                        "it, keep it and skip the file (<code>skip-existing</code>), or replace "
                        "it only when it is not up to date (<code>skip-up-to-date</code>): an "
                        "output is up to date when the record the program keeps beside it "
                        "names the same input (size and time), the same settings and program "
                        "version, and the output is whole. Refused with a filename mask that "
                        "uses %n% or %rnd% unless it is <code>replace</code>."),
    "--SKIP-EXISTING": ("Keeps every output that already exists and skips its file: "
                        "<code>--output-policy=skip-existing</code>."),
    "--SKIP-UP-TO-DATE": ("Skips every file whose output is up to date and converts the rest, so "
                          "a run that was cut off, or run again with changed settings, does "
                          "exactly what is left: <code>--output-policy=skip-up-to-date</code>."),
    "--PROFILE": "Reads options from the <code>[CLI]</code> group of an INI file, at this place.",
}

# When the run checks the range of an option's setting (a wrong value stops the run with an
# "Error: " line before anything is converted). The range itself comes from the setting's row;
# this text follows it as written here.
CHECKED_WHEN = {
    "--JPG-QUALITY": ", checked when the output is jpg",
    "--WEBP-QUALITY": ", checked when the output is webp",
    "--WIDTH": " when resizing (checked)",
    "--HEIGHT": " when resizing (checked)",
    "--BRIGHTNESS": " (checked)",
    "--CONTRAST": " (checked)",
    "--GAMMA": " (checked)",
    "--THRESHOLD": " (checked)",
    "--FR-SOLID-OPACITY": ", checked when the frame is on",
    "--WM-SOLID-OPACITY": ", checked when the frame is on",
    "--WM-FONT-SIZE": ", checked for a text watermark",
    "--WM-TEXT-OPACITY": ", checked for a text watermark",
    "--WM-BACK-OPACITY": ", checked for a text watermark",
    "--WM-IMAGE-OPACITY": ", checked for a picture watermark",
    "--OUTPUT-POLICY": "(checked: any other word stops the run)",
}

# What the settings' ranges cannot say: checks of texts and files, and sensible values that are
# not checked.
VALUE_NOTES = {
    "--ROTATION": "1&ndash;359",
    "--WM-FONT": "must be a font the system can load (checked)",
    "--WM-IMAGE": "an existing PNG, BMP or JPEG file (checked)",
    "--ROTATION-BACK-COLOR": "six hex digits",
    "--FR-SOLID-LEFT-COLOR": "six hex digits",
    "--FR-SOLID-RIGHT-COLOR": "six hex digits",
    "--FR-SOLID-TOP-COLOR": "six hex digits",
    "--FR-SOLID-BOTTOM-COLOR": "six hex digits",
    "--WM-FONT-COLOR": "six hex digits",
    "--WM-BACK-COLOR": "six hex digits",
}

# What a fixed switch set by an option turns on.
SWITCHES = {
    ("transform", "doImageRotation", 1): "rotation",
    ("transform", "doImageResize", 1): "resizing",
    ("adjustment", "doImageColorCorrection", 1): "colour correction",
    ("adjustment", "doImageThreshold", 1): "the threshold",
    ("adjustment", "doImageDither", 1): "dithering",
    ("frame", "doFrame", 1): "the solid frame",
    ("watermark", "doWatermark", 1): "the text watermark",
    ("watermark", "doWatermark", 2): "the image watermark",
}

# The option groups of the reference, in order: (id, heading, test of an option).
GROUPS = [
    ("options-output", "Output formats",
     lambda o: o["slot"] and o["slot"][0] == "output"),
    ("options-geometry", "Rotation, resizing and flipping",
     lambda o: o["slot"] and o["slot"][0] == "transform"),
    ("options-colour", "Colour",
     lambda o: o["slot"] and o["slot"][0] == "adjustment"),
    ("options-frame", "Frame",
     lambda o: o["slot"] and o["slot"][0] == "frame"),
    ("options-watermark-text", "Text watermark",
     lambda o: o["slot"] and o["slot"][0] == "watermark" and not o["name"].startswith("--WM-IMAGE")),
    ("options-watermark-image", "Image watermark",
     lambda o: o["name"].startswith("--WM-IMAGE")),
    ("options-naming", "Names, subfolders and timestamps",
     lambda o: o["slot"] and o["slot"][0] == "advanced"),
    ("options-profile", "Profile",
     lambda o: o["kind"] == "Profile"),
    ("options-input", "Options of other input families",
     lambda o: o["slot"] and o["slot"][0] == "input"),
]

# Per output format: who writes it and what to know. Keyed by extension.
FORMAT_NOTES = {
    "bmp": ("FreeImage; 8-bit RLE and the exact colour table by our own writers. 16 bits are "
            "5-6-5."),
    "dds": ("Our own writer, with the full mipmap chain (2 &times; 2 means down to 1 &times; 1) "
            "and DXT blocks by libsquish: DXT5 when the image has alpha, DXT1 when it has none."),
    "exr": "FreeImage; floating-point RGB.",
    "gif": "FreeImage; 256 colours chosen by the Wu quantiser.",
    "hdr": "FreeImage; floating-point RGB.",
    "ico": ("Our own writer: any size up to 128 &times; 128, square or not (larger images are "
            "squeezed to 128 &times; 128); a 32-bit image's alpha and a colour map's fully "
            "transparent entries become the icon mask (a colour map with partly transparent "
            "entries is saved at 32 bits when the depth is automatic); 16 bits are 5-5-5."),
    "j2k": ("Our own writer on OpenJPEG, with FreeImage's settings (16:1 in one layer); an image "
            "with a side under 32 pixels gets the resolution levels it can hold. 8 bits means "
            "grey. A colour-mapped source keeps its colours at 24 bits when the depth is "
            "automatic."),
    "jng": "FreeImage.",
    "jp2": ("Our own writer on OpenJPEG, with FreeImage's settings (16:1 in one layer); an image "
            "with a side under 32 pixels gets the resolution levels it can hold. 8 bits means "
            "grey. A colour-mapped source keeps its colours at 24 bits when the depth is "
            "automatic."),
    "jpg": "FreeImage; 8 bits means grey.",
    "jxr": ("Our own writer through jxrlib, always lossless; 8 bits means grey. A colour-mapped "
            "source keeps its colours at 24 bits when the depth is automatic."),
    "pbm": ("FreeImage, with the bits set for black pixels as the format wants (Floyd&ndash;"
            "Steinberg dithered)."),
    "pcx": "DevIL.",
    "pfm": "FreeImage, with the rows stored bottom row first as the format wants.",
    "pgm": "FreeImage; true grey levels.",
    "png": ("Our own writer on libdeflate, interlaced files through FreeImage; 8 bits gives a "
            "quantised colour palette."),
    "ppm": "Our own writer: binary samples of 8 or 16 bits.",
    "psd": "Our own writer: raw planes of the composite image, alpha as the fourth channel.",
    "tga": "FreeImage; 16 bits are 5-5-5.",
    "tiff": "FreeImage.",
    "wbmp": "FreeImage; black and white.",
    "webp": "FreeImage; quality 100 is lossless.",
    "xpm": "Our own writer, in time linear in the number of pixels.",
}

KIND_LABELS = {
    "Integer": "number",
    "Decimal": "decimal number",
    "Word": "word",
    "Text": "text",
    "Flag": "switch, no value",
    "Profile": "file",
}

# The source depths a Targa file can have, for the automatic-depth column.
SOURCE_DEPTHS = [8, 16, 24, 32]


# ----------------------------------------------------------------------------------------------
# Building the HTML

def esc(text):
    return html.escape(str(text), quote=True)


def automatic_depth(depths, source):
    for depth in depths:
        if depth >= source:
            return depth
    return depths[-1]


def words_of(option, words, vocab_numbers):
    """Lower-case words an option accepts, in table order, with their codes: the word list of
    the setting it fills (for compression, only the words of the setting's output format)."""
    setting = option["setting"]
    vocabulary = setting["words"] if setting else "kVocabNone"
    if vocabulary not in vocab_numbers or vocabulary == "kVocabNone":
        fail("%s takes a word, but its setting has no known word list (%s)"
             % (option["name"], vocabulary))
    extension = setting["owner"]
    if vocabulary == "kVocabCompression" and not extension:
        fail("the compression setting of %s names no output format" % option["name"])
    result = []
    for vocab, word, code, formats in words:
        if vocab != vocabulary:
            continue
        if vocabulary == "kVocabCompression" and extension not in formats:
            continue
        result.append((word.lower(), code))
    if not result:
        fail("the word list of %s is empty" % option["name"])
    return result


def depth_extension(option):
    """The output format whose depth setting the option fills, or None."""
    setting = option["setting"]
    if setting and setting["range"]["kind"] == "depths":
        return setting["owner"]
    return None


def default_text(option, defaults, words, vocab_numbers):
    kind = option["kind"]
    if kind == "Profile":
        return "&mdash;"
    value = defaults.get(option["slot"])
    if value is None:
        fail("the default of %s is not understood in settings/app_settings.cpp" % option["name"])
    if kind == "Flag":
        return "on" if value == option["flag"] else "off"
    if isinstance(value, Now):
        return "the time of the run"
    if kind == "Word":
        for word, code in words_of(option, words, vocab_numbers):
            if code == value:
                return "<code>%s</code>" % esc(word)
        return esc(value)
    if kind == "Text":
        if value in (0, ""):
            return "empty"
        return "<code>%s</code>" % esc(value)
    if kind == "Decimal":
        return esc("%.1f" % float(value))
    return esc(value)


def bound_text(value):
    if isinstance(value, float) and value.is_integer():
        value = int(value)
    text = str(value)
    return "&minus;" + text[1:] if text.startswith("-") else text


def range_text(option):
    """The checked range of the option's setting as the manual words it, or None."""
    name = option["name"]
    limits = option["setting"]["range"] if option["setting"] else {"kind": "any"}
    if limits["kind"] == "depths":
        return ("0 (automatic) or " + ", ".join(str(d) for d in limits["values"]) +
                " (checked)")
    if limits["kind"] == "any" or option["kind"] == "Flag":
        return None  # a switch stores a fixed value
    if name not in CHECKED_WHEN:
        fail("the setting of %s has a checked range: say when it is checked in CHECKED_WHEN"
             % name)
    if option["kind"] == "Word":
        return CHECKED_WHEN[name].strip()  # the words are listed; their numbers mean nothing
    if limits["kind"] == "between":
        shown = bound_text(limits["low"]) + "&ndash;" + bound_text(limits["high"])
    else:
        shown = bound_text(limits["low"]) + " or more"
    return shown + CHECKED_WHEN[name]


def value_text(option, words, vocab_numbers):
    kind = option["kind"]
    parts = [KIND_LABELS[kind]]
    name = option["name"]
    if kind == "Word":
        listed = ", ".join("<code>%s</code>" % esc(w) for w, _ in words_of(option, words, vocab_numbers))
        parts.append(listed)
    checked = range_text(option)
    if checked:
        if name in VALUE_NOTES:
            fail("%s has a range in its setting row: drop its entry from VALUE_NOTES" % name)
        parts.append(checked)
    if name in VALUE_NOTES:
        parts.append(VALUE_NOTES[name])
    return "<br>".join(parts)


def description(option):
    name = option["name"]
    extension = depth_extension(option)
    if extension:
        text = ("Bits per pixel of %s output; 0 chooses automatically (see "
                "<a href=\"#depth\">automatic depth</a>)." % esc(extension))
    elif name in DESCRIPTIONS:
        text = DESCRIPTIONS[name]
    else:
        fail("no description for " + name + ": add one to DESCRIPTIONS")
    notes = []
    if option["switch"]:
        key = option["switch"] + (option["switch_value"],)
        if key not in SWITCHES:
            fail("unknown switch %s of %s" % (key, name))
        notes.append("Also turns on %s." % SWITCHES[key])
    if option["place"] == "CommandLineOnly":
        notes.append("Command line only.")
    elif option["place"] == "ProfileOnly":
        notes.append("Profile only.")
    return " ".join([text] + notes)


def option_reference():
    options = option_rows()
    words = vocabulary_words()
    vocab_numbers = vocabulary_numbers()
    defaults = default_settings()
    names = {o["name"] for o in options}
    for stale in sorted((set(DESCRIPTIONS) | set(VALUE_NOTES) | set(CHECKED_WHEN)) - names):
        fail(stale + " is described here but is no longer in the option table")
    for o in options:
        if o["name"] in CHECKED_WHEN and (not o["setting"] or
                                          o["setting"]["range"]["kind"] in ("any", "depths")):
            fail("%s is in CHECKED_WHEN, but its setting has no checked range" % o["name"])

    placed = set()
    out = []
    for group_id, heading, member in GROUPS:
        rows = [o for o in options if member(o) and o["name"] not in placed]
        if not rows:
            fail("no options for the group " + group_id)
        out.append('<h3 id="%s">%s</h3>' % (group_id, esc(heading)))
        out.append('<table class="options">')
        out.append("<thead><tr><th>Option</th><th>Value</th><th>Default</th>"
                   "<th>What it does</th></tr></thead>")
        out.append("<tbody>")
        for o in rows:
            placed.add(o["name"])
            lower = o["name"].lower()
            shown = lower if o["kind"] == "Flag" else lower + "=&hellip;"
            out.append('<tr id="%s"><td><code>%s</code></td><td>%s</td><td>%s</td><td>%s</td></tr>' % (
                "opt" + lower[1:], shown, value_text(o, words, vocab_numbers),
                default_text(o, defaults, words, vocab_numbers), description(o)))
        out.append("</tbody></table>")
    missing = names - placed
    if missing:
        fail("options in no group: " + ", ".join(sorted(missing)))
    return "\n".join(out)


def format_table():
    options = option_rows()
    rows = output_formats()
    for stale in sorted(set(FORMAT_NOTES) - {row[0] for row in rows}):
        fail(stale + " has notes here but is no longer an output format")
    out = ['<table class="formats">',
           "<thead><tr><th>Format</th><th>Description</th><th>Depths (bits)</th>"
           "<th>Automatic depth from 8&nbsp;/&nbsp;16&nbsp;/&nbsp;24&nbsp;/&nbsp;32-bit</th>"
           "<th>Transparency</th><th>Options</th><th>Written by, and notes</th></tr></thead>",
           "<tbody>"]
    for ext, desc, depths, keeps_alpha in rows:
        if ext not in FORMAT_NOTES:
            fail("no notes for the output format " + ext + ": add them to FORMAT_NOTES")
        automatic = " / ".join(str(automatic_depth(depths, s)) for s in SOURCE_DEPTHS)
        own = [o["name"].lower() for o in options
               if o["setting"] and o["setting"]["group"] == "Output"
               and o["setting"]["owner"] == ext]
        links = "<br>".join('<a href="#opt%s"><code>%s</code></a>' % (n[1:], n) for n in own)
        out.append('<tr id="fmt-%s"><td><code>%s</code></td><td>%s</td><td><code>%s</code></td>'
                   "<td>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>" % (
                       ext, ext, esc(desc), ",".join(str(d) for d in depths), automatic,
                       "kept" if keeps_alpha else "flattened onto white", links,
                       FORMAT_NOTES[ext]))
    out.append("</tbody></table>")
    return "\n".join(out)


def replace_section(document, name, content):
    begin = "<!-- generated:%s:begin -->" % name
    end = "<!-- generated:%s:end -->" % name
    if document.count(begin) != 1 or document.count(end) != 1:
        fail("the manual must hold the markers %s and %s once each" % (begin, end))
    head, rest = document.split(begin)
    _, tail = rest.split(end)
    return head + begin + "\n" + content + "\n" + end + tail


def main():
    check = "--check" in sys.argv[1:]
    with open(MANUAL, encoding="utf-8") as f:
        current = f.read()
    updated = replace_section(current, "options", option_reference())
    updated = replace_section(updated, "formats", format_table())
    if check:
        if updated != current:
            print("docs/rasterkit.html is out of date: run scripts/make_manual_tables.py")
            return 1
        return 0
    if updated != current:
        with open(MANUAL, "w", encoding="utf-8") as f:
            f.write(updated)
        print("docs/rasterkit.html updated")
    else:
        print("docs/rasterkit.html is up to date")
    return 0


if __name__ == "__main__":
    sys.exit(main())
