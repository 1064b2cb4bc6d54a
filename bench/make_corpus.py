#!/usr/bin/python3
"""Writes the benchmark corpus: photographic-like Targa files made with Pillow's own encoder.

Sets (folder: count x size, kind):
  small:  200 x 640x480,   24-bit
  hd:      60 x 1920x1080, 24-bit, every second file RLE-compressed
  alpha:   40 x 1024x1024, 32-bit with a soft alpha channel
  huge:     4 x 8192x8192, 24-bit
The content mixes smooth gradients, blurred blotches and fine grain, so that encoders meet
something closer to a photograph than flat colour or pure noise. Usage:
make_corpus.py OUTDIR [SCALE [SET...]] where SCALE divides the file counts (for a quick run) and
the SET names, when given, limit the sets made.
"""
import os
import random
import sys

from PIL import Image, ImageChops, ImageFilter

SETS = [
    ("small", 200, 640, 480, "RGB", False),
    ("hd", 60, 1920, 1080, "RGB", True),
    ("alpha", 40, 1024, 1024, "RGBA", False),
    ("huge", 4, 8192, 8192, "RGB", False),
]


def channel(width, height, seed):
    rnd = random.Random(seed)
    # Large soft shapes: coarse noise scaled up and blurred.
    coarse = Image.effect_noise((max(8, width // 64), max(8, height // 64)), 90)
    shapes = coarse.resize((width, height), Image.BICUBIC)
    gradient = Image.linear_gradient("L").resize((width, height)).rotate(rnd.uniform(0, 360))
    grain = Image.effect_noise((width, height), 12)
    mixed = ImageChops.blend(shapes, gradient, rnd.uniform(0.3, 0.7))
    return ImageChops.add(mixed, grain, scale=1.0, offset=-128).filter(ImageFilter.SMOOTH)


def picture(width, height, mode, seed):
    bands = [channel(width, height, seed * 4 + i) for i in range(len(mode))]
    if mode == "RGBA":
        bands[3] = Image.radial_gradient("L").resize((width, height)).point(lambda v: 255 - v)
    return Image.merge(mode, bands)


def main():
    out = sys.argv[1]
    scale = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    wanted = set(sys.argv[3:])
    for name, count, width, height, mode, half_rle in SETS:
        if wanted and name not in wanted:
            continue
        folder = os.path.join(out, name)
        os.makedirs(folder, exist_ok=True)
        count = max(1, count // scale)
        # A handful of distinct pictures, each saved under several names, keeps generation quick
        # while every file is still decoded and encoded in full.
        distinct = min(count, 8)
        # Pictures are made only when a file needs them, so a rerun over a complete corpus is quick.
        pictures = {}
        for i in range(count):
            path = os.path.join(folder, f"{name}_{i:03d}.tga")
            if os.path.exists(path):
                continue
            rle = half_rle and i % 2 == 1
            seed = i % distinct
            if seed not in pictures:
                pictures[seed] = picture(width, height, mode, seed)
            pictures[seed].save(path, compression="tga_rle" if rle else None)
        print(f"{name}: {count} files {width}x{height} {mode}", flush=True)


if __name__ == "__main__":
    main()
