#!/usr/bin/python3
"""Exact Lanczos3 resizing in double precision, and the distance of other
resizers' results from it.

    bench/lanczos_reference.py IN.ppm W H RESULT.ppm ...

Resizes IN (binary PPM) to W x H with the Lanczos3 kernel
sinc(x) sinc(x / 3), |x| < 3, stretched by the reduction factor, each list of
weights normalised to 1, rows then columns, nothing rounded between, the
result clamped to 0..255. Two sample mappings are computed, since resizers
differ in where they put the target samples:
  corner: target i at i (S - 1) / (D - 1) of the source (the first and last
          samples on each other; ours), source mirrored at its edges;
  centre: target i at (i + 0.5) S / D - 0.5 (pixel centres on each other;
          vips, ImageMagick), source edge samples repeated.
For each RESULT (binary PPM of W x H) it prints the RMS difference in levels
and the PSNR from both references, over the interior (4 target pixels in
from every edge, where the edge rules do not reach) and over the whole
picture. A result rounded to whole levels from the reference itself is
0.29 levels RMS away.
"""
import sys

import numpy as np
import scipy.sparse as sp


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] not in (b"\n", b""):
                pos += 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise SystemExit(f"{path}: not an 8-bit binary PPM")
    w, h = int(fields[1]), int(fields[2])
    pixels = np.frombuffer(data, np.uint8, w * h * 3, pos + 1)
    return pixels.reshape(h, w, 3)


def lanczos3(x):
    x = np.abs(x)
    return np.where(x < 3, np.sinc(x) * np.sinc(x / 3), 0.0)


def weights(S, D, mapping):
    """D x S matrix of one direction's normalised weights."""
    if mapping == "corner":
        s = D / S if S == 1 or D == 1 else (D - 1) / (S - 1)
        centres = np.arange(D) / s
    else:
        s = D / S
        centres = (np.arange(D) + 0.5) / s - 0.5
    fs = 1 / s if s < 1 else 1.0
    reach = 3 * fs
    rows, cols, vals = [], [], []
    for i, c in enumerate(centres):
        j = np.arange(int(np.floor(c - reach)), int(np.ceil(c + reach)) + 1)
        w = lanczos3((c - j) / fs)
        if mapping == "corner":
            m = np.where(j < 0, -j, np.where(j >= S, 2 * S - 1 - j, j))
        else:
            m = j
        m = np.clip(m, 0, S - 1)
        rows.extend([i] * len(j))
        cols.extend(m)
        vals.extend(w / w.sum())
    return sp.csr_matrix((vals, (rows, cols)), shape=(D, S))


def resize(picture, W, H, mapping):
    h, w, _ = picture.shape
    across, down = weights(w, W, mapping), weights(h, H, mapping)
    out = np.empty((H, W, 3))
    for c in range(3):  # a channel at a time: a 24-megapixel channel is 192 MB in double
        rows = (across @ picture[:, :, c].T.astype(np.float64)).T  # h x W
        out[:, :, c] = down @ rows
    return np.clip(out, 0, 255)


def distance(result, reference, border):
    a, b = result, reference
    if border:
        a, b = a[border:-border, border:-border], b[border:-border, border:-border]
    rms = float(np.sqrt(np.mean((a - b) ** 2)))
    psnr = 99.0 if rms == 0 else 20 * np.log10(255 / rms)
    return rms, psnr


def main():
    if len(sys.argv) < 5:
        raise SystemExit(__doc__)
    picture = read_ppm(sys.argv[1])
    W, H = int(sys.argv[2]), int(sys.argv[3])
    references = {m: resize(picture, W, H, m) for m in ("corner", "centre")}
    for path in sys.argv[4:]:
        result = read_ppm(path).astype(np.float64)
        if result.shape != (H, W, 3):
            raise SystemExit(f"{path}: {result.shape[1]} x {result.shape[0]}, not {W} x {H}")
        figures = []
        for m, ref in references.items():
            inner, whole = distance(result, ref, 4), distance(result, ref, 0)
            figures.append(f"{m}: {inner[0]:.3f} RMS {inner[1]:.1f} dB (whole {whole[0]:.3f}, {whole[1]:.1f} dB)")
        print(f"{path}: " + "; ".join(figures))


if __name__ == "__main__":
    main()
