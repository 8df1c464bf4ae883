#!/usr/bin/env python3
"""Draws the 26 mask frames of the batch's "Add Mask" step into data/mask/.

Each frame is a portrait gray picture (300 x 400): light parts cover the
image in white, dark parts let it show. Pictures whose top-left pixel is
black are inverted by the program, so both kinds occur. Needs cjpeg
(libjpeg-turbo-progs). Run from anywhere: python3 scripts/make-mask-frames.py
"""
import math
import os
import random
import subprocess
import sys

W, H = 300, 400
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "mask")


def smooth(d, soft):
    """0 inside (d < 0) to 255 outside, over a band of soft pixels."""
    t = min(max(d / soft + 0.5, 0.0), 1.0)
    return int(255 * t * t * (3 - 2 * t))


def inset_rect(x, y, m):
    return max(m - x, x - (W - 1 - m), m - y, y - (H - 1 - m))


def rounded(x, y, m, r):
    dx = max(abs(x - W / 2) - (W / 2 - m - r), 0)
    dy = max(abs(y - H / 2) - (H / 2 - m - r), 0)
    return math.hypot(dx, dy) - r


def ellipse(x, y, rx, ry, cx=W / 2, cy=H / 2):
    v = math.hypot((x - cx) / rx, (y - cy) / ry)
    return (v - 1) * min(rx, ry)


def heart(x, y):
    u = (x - W / 2) / (W * 0.42)
    v = (H * 0.45 - y) / (W * 0.42)
    f = (u * u + v * v - 1) ** 3 - u * u * v ** 3
    return math.copysign(abs(f) ** (1 / 3), f) * 120


rng = random.Random(7)
noise = [[rng.random() for _ in range(3 * W // 10 + 2)] for _ in range(3 * H // 10 + 2)]


def value_noise(x, y):
    gx, gy = x / 10, y / 10
    ix, iy = int(gx), int(gy)
    fx, fy = gx - ix, gy - iy
    a = noise[iy][ix] * (1 - fx) + noise[iy][ix + 1] * fx
    b = noise[iy + 1][ix] * (1 - fx) + noise[iy + 1][ix + 1] * fx
    return a * (1 - fy) + b * fy


def wave_edge(x, y, m, amp, period):
    e = inset_rect(x, y, m)
    return e + amp * math.sin(2 * math.pi * (x + y) / period)


FRAMES = [
    lambda x, y: smooth(ellipse(x, y, 135, 185), 40),                      # Retro
    lambda x, y: smooth(ellipse(x, y, 120, 170), 70),                      # Nostalgy
    lambda x, y: smooth(inset_rect(x, y, 25) + 30 * value_noise(x, y), 12),  # Blizzard
    lambda x, y: smooth(inset_rect(x, y, 18), 2),                          # Draft
    lambda x, y: smooth(inset_rect(x, y, 30) + 12 * math.sin(y / 7.0), 6),   # Manuscript
    lambda x, y: 255 - smooth(inset_rect(x, y, 22), 3),                    # Chronical (black border)
    lambda x, y: smooth(inset_rect(x, y, 35) + 25 * value_noise(x * 2, y * 2), 20),  # Siberia
    lambda x, y: smooth(rounded(x, y, 20, 40), 8),                         # Elegy
    lambda x, y: smooth(ellipse(x, y, 130, 180) + 25 * value_noise(x, y), 30),  # Clouds
    lambda x, y: smooth(max(inset_rect(x, y, 15), -inset_rect(x, y, 28)), 2),   # Treasure (double line)
    lambda x, y: smooth(inset_rect(x, y, 20) + 18 * value_noise(x * 3, y * 3), 4),  # Sketch
    lambda x, y: smooth(heart(x, y), 6),                                   # Heart
    lambda x, y: smooth(wave_edge(x, y, 30, 8, 40), 4),                    # Folklore
    lambda x, y: smooth(rounded(x, y, 12, 70), 30),                        # Wadding
    lambda x, y: smooth(min(ellipse(x, y, 70, 70, 90, 120), ellipse(x, y, 70, 70, 210, 120),
                            ellipse(x, y, 70, 70, 90, 280), ellipse(x, y, 70, 70, 210, 280)), 4),  # Kaleydoscope
    lambda x, y: 255 - smooth(rounded(x, y, 26, 24), 3),                   # Cigarette Case (black)
    lambda x, y: smooth(ellipse(x, y, 140, 150, W / 2, H / 2 - 20), 50),   # Flying
    lambda x, y: smooth(ellipse(x, y, 110, 110), 6),                       # Submarine (porthole)
    lambda x, y: smooth(max(inset_rect(x, y, 20), -inset_rect(x, y, 26), 0) if inset_rect(x, y, 26) > 0
                        else inset_rect(x, y, 34), 2),                     # Classic
    lambda x, y: smooth(ellipse(x, y, 130, 175) + 15 * math.sin(math.atan2(y - H / 2, x - W / 2) * 12), 8),  # Spring
    lambda x, y: smooth(rounded(x, y, 40, 10), 3),                         # Album
    lambda x, y: smooth(inset_rect(x, y, 28) + 10 * abs(math.sin(x / 12.0)) + 10 * abs(math.sin(y / 12.0)), 3),  # Cascet
    lambda x, y: 255 - smooth(ellipse(x, y, 125, 175), 60),                # Eve (black surround)
    lambda x, y: smooth(ellipse(x, y, 110, 150, W / 2, H / 2 + 10), 4),    # Locket
    lambda x, y: smooth(wave_edge(x, y, 32, 14, 25), 3),                   # Pulse
    lambda x, y: smooth(abs((x - W / 2) / 130) + abs((y - H / 2) / 180) - 1, 0.05),  # Faberge (diamond)
]


def main():
    os.makedirs(OUT, exist_ok=True)
    for n, frame in enumerate(FRAMES, start=1):
        pixels = bytes(max(0, min(255, frame(x, y))) for y in range(H) for x in range(W))
        name = "mask.jpg" if n == 1 else "mask%d.jpg" % (n - 1)
        pgm = b"P5\n%d %d\n255\n" % (W, H) + pixels
        with open(os.path.join(OUT, name), "wb") as out:
            subprocess.run(["cjpeg", "-grayscale", "-quality", "85", "-optimize"], input=pgm, stdout=out, check=True)
    print("wrote %d frames to %s" % (len(FRAMES), os.path.normpath(OUT)), file=sys.stderr)


if __name__ == "__main__":
    main()
