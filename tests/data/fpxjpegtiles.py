# The tiles of a picture as a FlashPIX file keeps them in JPEG: 64 x 64
# pixels each (the edge tiles padded with their last column and row), left to right and top to bottom, each
# encoded by PIL (libjpeg) and split into the tables all tiles share
# (tables.jpg: SOI, DQT, DHT, EOI) and the tile's abbreviated stream without
# them (tile-N.jpg). A gray map gives one-component tiles, a colour one
# YCbCr tiles with the chroma subsampling asked for (PIL's subsampling:
# 0 none, 2 by two both ways).
# A fifth argument makes tiles of another size (for damaged files).
#   fpxjpegtiles.py PICTURE.pnm FOLDER QUALITY SUBSAMPLING [TILE]
import os
import sys

from PIL import Image

source, folder, quality, subsampling = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
picture = Image.open(source)
tile = int(sys.argv[5]) if len(sys.argv) > 5 else 64


def split(stream):
    """The stream's DQT and DHT segments, and the stream without them and without APPn."""
    assert stream[:2] == b"\xff\xd8"
    at, tables, rest = 2, b"", b"\xff\xd8"
    while True:
        marker = stream[at + 1]
        length = int.from_bytes(stream[at + 2 : at + 4], "big")
        segment = stream[at : at + 2 + length]
        if marker == 0xDA:  # the scan and all that follows
            return tables, rest + stream[at:]
        if marker in (0xDB, 0xC4):
            tables += segment
        elif not 0xE0 <= marker <= 0xEF:
            rest += segment
        at += 2 + length


shared = None
count = 0
for y in range(0, picture.height, tile):
    for x in range(0, picture.width, tile):
        # An edge tile's part beyond the picture repeats its last column and row.
        right, bottom = min(x + tile, picture.width), min(y + tile, picture.height)
        part = Image.new(picture.mode, (tile, tile))
        part.paste(picture.crop((x, y, right, bottom)), (0, 0))
        w, h = right - x, bottom - y
        if w < tile:
            part.paste(part.crop((w - 1, 0, w, h)).resize((tile - w, h)), (w, 0))
        if h < tile:
            part.paste(part.crop((0, h - 1, tile, h)).resize((tile, tile - h)), (0, h))
        name = os.path.join(folder, "part.jpg")
        part.save(name, "JPEG", quality=quality, subsampling=subsampling)
        with open(name, "rb") as f:
            tables, rest = split(f.read())
        assert shared in (None, tables), "the tiles' tables differ"
        shared = tables
        with open(os.path.join(folder, "tile-%d.jpg" % count), "wb") as f:
            f.write(rest)
        count += 1
with open(os.path.join(folder, "tables.jpg"), "wb") as f:
    f.write(b"\xff\xd8" + shared + b"\xff\xd9")
print(count)
