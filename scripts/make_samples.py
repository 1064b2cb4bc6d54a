#!/usr/bin/python3
"""Writes the small Targa files of samples/ that `make run` converts.

Each file shows one kind of Targa the converter reads: 24-bit, 32-bit with alpha, RLE,
colour-mapped, greyscale, top-left origin, and one in a subfolder. The pictures are drawn
here, so they are ours and the same on every run.

Usage: /usr/bin/python3 scripts/make_samples.py [output folder]   (default: samples)
"""
import math
import os
import sys

from PIL import Image

WIDTH, HEIGHT = 64, 48


def gradient(mode):
    """A colour gradient with a dark diagonal stripe, so flips and rotations are visible."""
    image = Image.new("RGBA", (WIDTH, HEIGHT))
    for y in range(HEIGHT):
        for x in range(WIDTH):
            red = x * 255 // (WIDTH - 1)
            green = y * 255 // (HEIGHT - 1)
            blue = 160
            if abs(x - y) < 3:
                red, green, blue = 20, 20, 20
            image.putpixel((x, y), (red, green, blue, 255))
    return image.convert(mode)


def disc_with_alpha():
    """An opaque disc fading out to a transparent edge."""
    image = Image.new("RGBA", (WIDTH, HEIGHT))
    cx, cy, radius = WIDTH / 2, HEIGHT / 2, min(WIDTH, HEIGHT) / 2
    for y in range(HEIGHT):
        for x in range(WIDTH):
            distance = math.hypot(x + 0.5 - cx, y + 0.5 - cy) / radius
            alpha = max(0, min(255, int(255 * (1.2 - distance) / 0.4)))
            image.putpixel((x, y), (240, 120 + x, 40, alpha))
    return image


def checker(mode, size=8):
    """Large flat squares: runs that RLE encoding compresses well."""
    image = Image.new("RGBA", (WIDTH, HEIGHT))
    for y in range(HEIGHT):
        for x in range(WIDTH):
            dark = (x // size + y // size) % 2 == 0
            image.putpixel((x, y), (30, 60, 200, 255) if dark else (250, 250, 230, 128))
    return image.convert(mode)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "samples"
    os.makedirs(os.path.join(folder, "more"), exist_ok=True)
    samples = [
        ("gradient-24bit.tga", gradient("RGB"), {}),
        ("disc-32bit-alpha.tga", disc_with_alpha(), {}),
        ("checker-24bit-rle.tga", checker("RGB"), {"compression": "tga_rle"}),
        ("gradient-colour-mapped.tga", gradient("RGB").quantize(32), {}),
        ("gradient-greyscale.tga", gradient("L"), {}),
        ("gradient-top-left.tga", gradient("RGB"), {"orientation": 1}),
        (os.path.join("more", "checker-32bit-rle.tga"), checker("RGBA"),
         {"compression": "tga_rle"}),
    ]
    for name, image, options in samples:
        path = os.path.join(folder, name)
        image.save(path, format="TGA", **options)
        print(path)


if __name__ == "__main__":
    main()
