#!/usr/bin/env python3
"""Draws the two skin pictures of the icon tool into data/perdix/skin/.

main.png (320 x 220) skins the main window: a 130-pixel blue header band,
a light body and a 30-pixel footer. export.png (120 x 100) skins the export
dialog: a 40-pixel header, a light body and a 20-pixel footer. The program
cuts them into nine pieces and stretches the edges and the centre. Needs
python3-pil. Run from anywhere: python3 scripts/make-perdix-skins.py
"""
import os

from PIL import Image, ImageDraw

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "perdix", "skin")


def lerp(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def skin(width, height, header, footer):
    image = Image.new("RGB", (width, height), (240, 243, 247))
    draw = ImageDraw.Draw(image)
    top, bottom = (29, 78, 137), (47, 120, 196)
    for y in range(header):
        draw.line([(0, y), (width - 1, y)], fill=lerp(top, bottom, y / max(header - 1, 1)))
    draw.line([(0, header - 1), (width - 1, header - 1)], fill=(120, 170, 225))
    for y in range(height - footer, height):
        t = (y - (height - footer)) / max(footer - 1, 1)
        draw.line([(0, y), (width - 1, y)], fill=lerp((226, 231, 238), (206, 213, 224), t))
    draw.rectangle([0, 0, width - 1, height - 1], outline=(24, 58, 104))
    return image


def main():
    os.makedirs(OUT, exist_ok=True)
    skin(320, 220, 130, 30).save(os.path.join(OUT, "main.png"), optimize=True)
    skin(120, 100, 40, 20).save(os.path.join(OUT, "export.png"), optimize=True)


if __name__ == "__main__":
    main()
