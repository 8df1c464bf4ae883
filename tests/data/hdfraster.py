# The first raster image of an HDF 4 file as hdf4-tools read it, written as
# a portable map: hdp tells the kind and the size and dumps the samples,
# hdftor8 gives an 8-bit image's palette where it has one, as three planes
# (hdp's "with palette" is no sure sign). An 8-bit image without a palette is gray, with
# one and a 24-bit image colour.
#   hdfraster.py HDF_FILE OUTPUT_FILE
import os
import re
import subprocess
import sys
import tempfile

from PIL import Image

source, target = sys.argv[1], sys.argv[2]
header = subprocess.run(["hdp", "dumprig", "-h", source], check=True, capture_output=True, text=True).stdout
size = re.search(r"width=(\d+);\s*height=(\d+)", header)
kind = re.search(r"Data model: (8|24)-bit raster image", header)
if not size or not kind:
    sys.exit("hdp found no raster image: " + header)
width, height = int(size.group(1)), int(size.group(2))
with tempfile.TemporaryDirectory() as folder:
    samples = os.path.join(folder, "samples")
    subprocess.run(["hdp", "dumprig", "-d", "-b", "-o", samples, source], check=True, capture_output=True)
    with open(samples, "rb") as f:
        data = f.read()
    palette = None
    if kind.group(1) == "8":
        subprocess.run(["hdftor8", source, "-r", os.path.join(folder, "image.#"), "-p",
                        os.path.join(folder, "palette.#")], check=True, capture_output=True)
        if os.path.exists(os.path.join(folder, "palette.001")):
            with open(os.path.join(folder, "palette.001"), "rb") as f:
                planes = f.read()  # 256 reds, 256 greens, 256 blues
            palette = bytes(planes[256 * c + i] for i in range(256) for c in range(3))
mode = "RGB" if kind.group(1) == "24" else "P" if palette else "L"
needed = width * height * (3 if mode == "RGB" else 1)
if len(data) < needed:
    sys.exit("hdp dumped %d bytes for %d x %d" % (len(data), width, height))
image = Image.frombytes(mode, (width, height), data[:needed])
if palette:
    image.putpalette(palette[:768])
    image = image.convert("RGB")
image.save(target, "PPM")
