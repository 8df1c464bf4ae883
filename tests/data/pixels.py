# The pixels of picture files as PIL reads them, for tests that compare them
# in their own process: for each file named, one line "WIDTH HEIGHT CHANNELS"
# and then WIDTH x HEIGHT x CHANNELS bytes, rows from the top (1: gray; 3:
# red, green, blue; 4: and alpha), or one line "0 0 0 REASON" for a file PIL
# cannot read. With --psd, Photoshop files are read by psd-tools (their
# merged image); with --svg, the files are SVG drawings of bitmaps as the
# metafile converters make them, and the picture is the bitmaps laid at their
# places (embedded, or in files beside the drawing).
#   pixels.py [--psd | --svg] FILE...
import base64
import io
import math
import os
import re
import sys

from PIL import Image

Image.MAX_IMAGE_PIXELS = None


def place(coordinate):
    # libemf2svg scales by the drawing's box, which is empty for one pixel:
    # its coordinates are then "nan", and the one bitmap lies at 0.
    value = float(coordinate or 0)
    return round(value) if math.isfinite(value) else 0


def svg_bitmaps(name):
    with open(name, encoding="utf-8") as f:
        text = f.read()
    tiles = []
    for element in re.findall(r"<image\b[^>]*>", text):
        field = dict(re.findall(r'([\w:]+)="([^"]*)"', element))
        href = field["xlink:href"]
        if href.startswith("data:"):
            tile = Image.open(io.BytesIO(base64.b64decode(href.split(",", 1)[1])))
        else:
            tile = Image.open(os.path.join(os.path.dirname(name), os.path.basename(href)))
        tile.load()
        tiles.append((place(field.get("x")), place(field.get("y")), tile.convert("RGB")))
    if not tiles:
        raise ValueError("no bitmap in the drawing")
    width = max(x + t.width for x, _, t in tiles)
    height = max(y + t.height for _, y, t in tiles)
    picture = Image.new("RGB", (width, height))
    for x, y, tile in tiles:
        picture.paste(tile, (x, y))
    return picture


def open_picture(name, kind):
    if kind == "--psd":
        from psd_tools import PSDImage

        return PSDImage.open(name).topil()
    if kind == "--svg":
        return svg_bitmaps(name)
    return Image.open(name)


out = sys.stdout.buffer
kind = sys.argv[1] if sys.argv[1:2] in (["--psd"], ["--svg"]) else ""
for name in sys.argv[1 + bool(kind) :]:
    try:
        with open_picture(name, kind) as picture:
            picture.load()
            if picture.mode == "1":
                picture = picture.convert("L")
            elif picture.mode not in ("L", "RGB", "RGBA"):
                picture = picture.convert("RGBA")
            data = picture.tobytes()
            out.write(b"%d %d %d\n" % (picture.size + (len(picture.mode),)))
            out.write(data)
    except Exception as error:  # reported per file, the others still read
        reason = " ".join(str(error).split()) or type(error).__name__
        out.write(b"0 0 0 " + reason.encode("utf-8", "replace") + b"\n")
