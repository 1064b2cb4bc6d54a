#!/usr/bin/env python3
"""Writes small Targa seeds for the fuzz target into the folder given, one of each kind the
loaders tell apart: uncompressed true colour read straight into the bitmap (bottom-up and
top-down, with and without row padding, behind an ID field and an unused colour map),
right-to-left and 16-bit true colour, RLE, colour-mapped with 15-, 24- and 32-bit maps and a
first index above 0, grey and grey with alpha."""
import os
import struct
import sys


def targa(kind, width, height, depth, descriptor=0, map_bits=0, map_first=0, map_length=0,
          ident=b"", pixels=None, rle=False):
    map_type = 1 if map_length else 0
    header = struct.pack("<BBBHHBHHHHBB", len(ident), map_type, kind, map_first, map_length,
                         map_bits, 0, 0, width, height, depth, descriptor)
    colour_map = bytes((i * 37 + 11) & 0xFF for i in range(map_length * ((map_bits + 7) // 8)))
    size = (depth + 7) // 8
    if pixels is None:
        raw = bytes((i * 29 + 7) & 0xFF for i in range(width * height * size))
        if kind in (1, 9):
            raw = bytes(map_first + (i % map_length) for i in range(width * height))
        pixels = rle_packets(raw, size) if rle else raw
    return header + ident + colour_map + pixels


def rle_packets(raw, size):
    """Alternates a run packet of two pixels with a raw packet of one."""
    out = bytearray()
    pixels = [raw[i:i + size] for i in range(0, len(raw), size)]
    i = 0
    while i < len(pixels):
        if i + 1 < len(pixels) and (i // 3) % 2 == 0:
            out += bytes([0x81]) + pixels[i]
            i += 2
        else:
            out += bytes([0x00]) + pixels[i]
            i += 1
    return bytes(out)


SEEDS = {
    "direct-24-bottom-up-padded": targa(2, 5, 3, 24),
    "direct-24-top-down": targa(2, 4, 3, 24, descriptor=0x20),
    "direct-32-alpha-top-down-padded": targa(2, 3, 4, 32, descriptor=0x28),
    "direct-24-id-and-unused-map": targa(2, 4, 2, 24, map_bits=24, map_length=3, ident=b"seed"),
    "view-24-right-to-left": targa(2, 4, 3, 24, descriptor=0x10),
    "view-16-true-colour": targa(2, 4, 3, 16, descriptor=0x01),
    "view-15-true-colour": targa(2, 3, 3, 15),
    "rle-24": targa(10, 6, 3, 24, rle=True),
    "rle-32-top-down": targa(10, 4, 4, 32, descriptor=0x28, rle=True),
    "mapped-24": targa(1, 4, 4, 8, map_bits=24, map_length=4),
    "mapped-16-first-index": targa(1, 4, 3, 8, map_bits=16, map_first=3, map_length=5),
    "mapped-32-rle": targa(9, 5, 3, 8, map_bits=32, map_length=6, rle=True),
    "grey-8": targa(3, 4, 3, 8),
    "grey-alpha-16": targa(3, 4, 3, 16, descriptor=0x08),
    "grey-alpha-16-rle": targa(11, 5, 2, 16, descriptor=0x28, rle=True),
}

if __name__ == "__main__":
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, "seed-" + name + ".tga"), "wb") as out:
            out.write(data)
