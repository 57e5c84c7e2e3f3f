#!/usr/bin/env python3
"""Rebuilds the Windows icon group tavlinor.ico from logo.svg, and the same sizes as the
Linux desktop icons under packaging/linux/icons/ (hicolor layout).

Each size is rendered from the SVG by rsvg-convert (librsvg2-bin) so that the
small icons are drawn sharp rather than scaled down from the big one; the
entries are stored PNG-compressed, which Windows Vista and later read.
Only needed when the logo changes: the .ico and the PNGs are committed.

    python3 resources/make-icon.py
"""
import os
import struct
import subprocess
import sys
import tempfile

SIZES = (256, 64, 48, 32, 24, 16)
HERE = os.path.dirname(os.path.abspath(__file__))


def render(svg, size, folder):
    out = os.path.join(folder, "logo-%d.png" % size)
    subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o", out, svg], check=True)
    with open(out, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("rsvg-convert gave no PNG for size %d" % size)
    w, h = struct.unpack(">II", data[16:24])
    if (w, h) != (size, size):
        sys.exit("rendered %dx%d instead of %d" % (w, h, size))
    return data


def pack(images):
    # ICONDIR, then one 16-byte ICONDIRENTRY per image, then the images themselves.
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = len(head) + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size  # 0 stands for 256 in the directory
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return head + entries + blobs


def main():
    svg = os.path.join(HERE, "logo.svg")
    with tempfile.TemporaryDirectory() as tmp:
        images = [(s, render(svg, s, tmp)) for s in SIZES]
    ico = os.path.join(HERE, "tavlinor.ico")
    with open(ico, "wb") as f:
        f.write(pack(images))
    print("wrote %s (%s px)" % (ico, ", ".join(str(s) for s in SIZES)))
    for size, data in images:
        folder = os.path.join(HERE, "..", "packaging", "linux", "icons", "%dx%d" % (size, size))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "org.halvesk.Tavlinor.png"), "wb") as f:
            f.write(data)
    print("wrote the desktop icons under packaging/linux/icons/")


if __name__ == "__main__":
    main()
