#!/usr/bin/env python3
"""Draws the toolbar image strip of KQSCheck.dll (bitmap 104): 82 pictures
of 16 x 16 pixels side by side on black, as a 1312 x 16 24-bit uncompressed
bottom-up BMP.

The first tiles are generic toolbar pictures drawn from primitives; the rest
show one or two Chinese characters, a number or a small sign, drawn with the
WenQuanYi Zen Hei font (Debian package fonts-wqy-zenhei). The output only
depends on this script, Pillow and the font, so a rerun reproduces the
committed file.

Usage: make_toolbar.py [output]   (default: ../toolbar.bmp)
"""
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

TILE = 16
COUNT = 82
FONT = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
GREY = (160, 160, 160)
DARK = (96, 96, 96)
RED = (220, 40, 40)
GREEN = (60, 180, 60)
BLUE = (60, 110, 230)
CYAN = (60, 200, 220)
YELLOW = (250, 210, 40)
ORANGE = (240, 140, 30)
BROWN = (170, 110, 50)
PURPLE = (170, 90, 210)


# --- generic pictures -------------------------------------------------------
# Each takes an ImageDraw of one 16 x 16 tile.

def page(d, x=3, y=1, w=10, h=14, fill=WHITE, fold=True):
    d.rectangle([x, y, x + w - 1, y + h - 1], fill=fill, outline=GREY)
    if fold:
        d.polygon([(x + w - 4, y), (x + w - 1, y + 3), (x + w - 4, y + 3)], fill=GREY)


def text_lines(d, x, y, w, n, colour=DARK):
    for i in range(n):
        d.line([x, y + 2 * i, x + w - 1, y + 2 * i], fill=colour)


def new_document(d):
    page(d)
    d.line([11, 9, 11, 13], fill=YELLOW)
    d.line([9, 11, 13, 11], fill=YELLOW)


def document(d):
    page(d)
    text_lines(d, 5, 5, 6, 5)


def documents(d):
    page(d, x=1, y=0, w=9, h=12)
    page(d, x=6, y=4, w=9, h=12)
    text_lines(d, 8, 8, 5, 4)


def open_folder(d):
    d.polygon([(1, 4), (5, 4), (6, 5), (12, 5), (12, 13), (1, 13)], fill=BROWN)
    d.polygon([(3, 8), (15, 8), (12, 13), (1, 13)], fill=YELLOW)


def closed_folder(d):
    d.polygon([(1, 3), (6, 3), (7, 5), (14, 5), (14, 13), (1, 13)], fill=YELLOW, outline=BROWN)


def save(d):
    d.rectangle([1, 1, 14, 14], fill=BLUE)
    d.rectangle([4, 1, 11, 6], fill=WHITE)
    d.rectangle([9, 2, 10, 5], fill=BLUE)
    d.rectangle([3, 9, 12, 14], fill=GREY)


def save_all(d):
    d.rectangle([4, 0, 15, 11], fill=DARK)
    d.rectangle([0, 4, 11, 15], fill=BLUE)
    d.rectangle([3, 4, 8, 8], fill=WHITE)
    d.rectangle([2, 11, 9, 15], fill=GREY)


def find(d):
    d.ellipse([1, 1, 10, 10], outline=CYAN, width=2)
    d.ellipse([4, 4, 7, 7], fill=(30, 60, 90))
    d.line([9, 9, 14, 14], fill=BROWN, width=3)


def find_next(d):
    find(d)
    d.polygon([(11, 1), (15, 4), (11, 7)], fill=GREEN)


def delete(d):
    d.line([2, 2, 13, 13], fill=RED, width=3)
    d.line([13, 2, 2, 13], fill=RED, width=3)


def copy(d):
    page(d, x=1, y=1, w=9, h=11, fold=False)
    text_lines(d, 3, 4, 5, 3)
    page(d, x=6, y=4, w=9, h=11, fold=False)
    text_lines(d, 8, 7, 5, 4)


def paste(d):
    d.rectangle([1, 2, 11, 15], fill=BROWN)
    d.rectangle([4, 1, 8, 3], fill=GREY)
    page(d, x=6, y=6, w=9, h=10, fold=False)
    text_lines(d, 8, 9, 5, 3)


def cut(d):
    d.line([4, 1, 10, 10], fill=GREY, width=2)
    d.line([11, 1, 5, 10], fill=GREY, width=2)
    d.ellipse([1, 9, 6, 14], outline=RED, width=2)
    d.ellipse([9, 9, 14, 14], outline=RED, width=2)


def arrow(d, direction, colour=GREEN):
    shapes = {
        "left": [(1, 8), (7, 2), (7, 5), (14, 5), (14, 11), (7, 11), (7, 14)],
        "right": [(14, 8), (8, 2), (8, 5), (1, 5), (1, 11), (8, 11), (8, 14)],
        "up": [(8, 1), (2, 7), (5, 7), (5, 14), (11, 14), (11, 7), (14, 7)],
        "down": [(8, 14), (2, 8), (5, 8), (5, 1), (11, 1), (11, 8), (14, 8)],
    }
    d.polygon(shapes[direction], fill=colour)


def undo(d):
    d.arc([3, 3, 14, 14], 180, 360, fill=BLUE, width=2)
    d.arc([3, 3, 14, 14], 0, 90, fill=BLUE, width=2)
    d.polygon([(0, 9), (6, 9), (3, 5)], fill=BLUE)


def redo(d):
    d.arc([1, 3, 12, 14], 180, 360, fill=BLUE, width=2)
    d.arc([1, 3, 12, 14], 90, 180, fill=BLUE, width=2)
    d.polygon([(15, 9), (9, 9), (12, 5)], fill=BLUE)


def lock(d):
    d.arc([4, 1, 11, 10], 180, 360, fill=GREY, width=2)
    d.line([4, 5, 4, 7], fill=GREY, width=2)
    d.line([10, 5, 10, 7], fill=GREY, width=2)
    d.rectangle([2, 7, 13, 14], fill=YELLOW)
    d.rectangle([7, 9, 8, 12], fill=BROWN)


def key(d):
    d.ellipse([1, 1, 7, 7], outline=YELLOW, width=2)
    d.line([6, 6, 14, 14], fill=YELLOW, width=2)
    d.line([11, 11, 13, 9], fill=YELLOW, width=2)
    d.line([13, 13, 15, 11], fill=YELLOW, width=1)


def warning(d):
    d.polygon([(8, 1), (15, 14), (0, 14)], fill=YELLOW)
    d.rectangle([7, 5, 8, 10], fill=BLACK)
    d.rectangle([7, 12, 8, 13], fill=BLACK)


def error(d):
    d.ellipse([1, 1, 14, 14], fill=RED)
    d.line([5, 5, 10, 10], fill=WHITE, width=2)
    d.line([10, 5, 5, 10], fill=WHITE, width=2)


def information(d):
    d.ellipse([1, 1, 14, 14], fill=BLUE)
    d.rectangle([7, 3, 8, 4], fill=WHITE)
    d.rectangle([7, 6, 8, 12], fill=WHITE)


def check_mark(d):
    d.line([2, 8, 6, 12, 13, 3], fill=GREEN, width=3)


def run(d):
    d.polygon([(4, 2), (13, 8), (4, 14)], fill=GREEN)


def stop(d):
    d.rectangle([3, 3, 12, 12], fill=RED)


def print_page(d):
    d.rectangle([4, 1, 11, 6], fill=WHITE)
    d.rectangle([1, 6, 14, 12], fill=GREY)
    d.rectangle([4, 10, 11, 15], fill=WHITE)
    d.point([12, 8], fill=GREEN)


def refresh(d):
    d.arc([2, 2, 13, 13], 30, 330, fill=GREEN, width=2)
    d.polygon([(10, 0), (15, 5), (10, 6)], fill=GREEN)


def properties(d):
    page(d)
    for i in range(4):
        d.rectangle([5, 4 + 2 * i, 6, 4 + 2 * i], fill=BLUE)
        d.line([8, 4 + 2 * i, 10, 4 + 2 * i], fill=DARK)


def script(d):
    page(d)
    d.line([5, 5, 9, 5], fill=GREEN)
    d.line([6, 7, 11, 7], fill=ORANGE)
    d.line([6, 9, 10, 9], fill=CYAN)
    d.line([5, 11, 8, 11], fill=GREEN)


def check_script(d):
    page(d, fill=(230, 230, 230))
    text_lines(d, 5, 4, 5, 3)
    d.line([6, 11, 8, 13, 14, 6], fill=GREEN, width=2)


def tree(d):
    d.rectangle([1, 1, 5, 4], fill=YELLOW)
    d.line([3, 5, 3, 12], fill=GREY)
    d.line([3, 8, 7, 8], fill=GREY)
    d.line([3, 12, 7, 12], fill=GREY)
    d.rectangle([8, 6, 14, 9], fill=WHITE)
    d.rectangle([8, 10, 14, 13], fill=WHITE)


def grid(d):
    d.rectangle([1, 1, 14, 14], outline=GREY)
    for p in (5, 10):
        d.line([p, 1, p, 14], fill=GREY)
        d.line([1, p, 14, p], fill=GREY)
    d.rectangle([1, 1, 14, 4], fill=BLUE)


def zoom(d, plus):
    d.ellipse([1, 1, 10, 10], outline=CYAN, width=2)
    d.line([4, 6, 8, 6], fill=WHITE)
    if plus:
        d.line([6, 4, 6, 8], fill=WHITE)
    d.line([9, 9, 14, 14], fill=BROWN, width=3)


PICTURES = [
    new_document, document, documents, open_folder, closed_folder, save, save_all,
    find, find_next, delete, copy, paste, cut,
    lambda d: arrow(d, "left"), lambda d: arrow(d, "right"),
    lambda d: arrow(d, "up"), lambda d: arrow(d, "down"),
    undo, redo, lock, key, warning, error, information, check_mark, run, stop,
    print_page, refresh, properties, script, check_script, tree, grid,
    lambda d: zoom(d, True), lambda d: zoom(d, False),
]

# --- tiles with characters ----------------------------------------------------
# (text, colour): one or two Chinese characters, a number or a small sign.
GLYPHS = [
    ("查", CYAN), ("找", CYAN), ("删", RED), ("复制", WHITE), ("粘贴", WHITE),
    ("剪", ORANGE), ("开", YELLOW), ("存", BLUE), ("新", GREEN), ("脚本", GREEN),
    ("检", CYAN), ("查错", RED), ("运行", GREEN), ("停", RED), ("设", GREY),
    ("帮", PURPLE), ("文件", WHITE), ("目录", YELLOW), ("错", RED), ("警", YELLOW),
    ("锁", GREY), ("钥", YELLOW), ("上", GREEN), ("下", GREEN), ("左", GREEN),
    ("右", GREEN), ("前", BLUE), ("后", BLUE), ("全", WHITE), ("选", WHITE),
    ("1", WHITE), ("2", WHITE), ("3", WHITE), ("4", WHITE), ("5", WHITE),
    ("6", WHITE), ("7", WHITE), ("8", WHITE), ("9", WHITE), ("10", WHITE),
    ("+", GREEN), ("-", RED), ("?", PURPLE), ("!", YELLOW), ("=", CYAN),
    ("#", ORANGE),
]


def draw_text(tile, text, colour, font_cache):
    """Centres the text in the tile; two characters share it, each squeezed
    to half the width."""
    if len(text) == 1:
        font = font_cache(15)
        d = ImageDraw.Draw(tile)
        d.text((8, 8), text, fill=colour, font=font, anchor="mm")
        return
    is_digits = text.isascii()
    for i, ch in enumerate(text):
        glyph = Image.new("RGB", (TILE, TILE), BLACK)
        d = ImageDraw.Draw(glyph)
        d.text((8, 8), ch, fill=colour, font=font_cache(15 if not is_digits else 14), anchor="mm")
        if not is_digits:
            glyph = glyph.resize((TILE // 2, TILE), Image.Resampling.LANCZOS)
            tile.paste(glyph, (i * (TILE // 2), 0))
        else:
            tile.paste(glyph.crop((4, 0, 12, 16)), (i * (TILE // 2), 0))


def strip():
    fonts = {}

    def font_cache(size):
        if size not in fonts:
            fonts[size] = ImageFont.truetype(FONT, size)
        return fonts[size]

    image = Image.new("RGB", (TILE * COUNT, TILE), BLACK)
    tiles = [("picture", p) for p in PICTURES] + [("glyph", g) for g in GLYPHS]
    if len(tiles) != COUNT:
        sys.exit(f"make_toolbar.py: {len(tiles)} tiles, expected {COUNT}")
    for index, (kind, what) in enumerate(tiles):
        tile = Image.new("RGB", (TILE, TILE), BLACK)
        if kind == "picture":
            what(ImageDraw.Draw(tile))
        else:
            draw_text(tile, what[0], what[1], font_cache)
        image.paste(tile, (index * TILE, 0))
    return image


def bmp_bytes(image):
    """24-bit BI_RGB bottom-up DIB with its file header. Written by hand so
    that every header field is fixed, whatever the Pillow version."""
    width, height = image.size
    row = width * 3
    pad = (4 - row % 4) % 4
    pixels = bytearray()
    rgb = image.tobytes()
    for y in range(height - 1, -1, -1):  # bottom-up
        line = rgb[y * row:(y + 1) * row]
        for x in range(0, row, 3):
            pixels += bytes((line[x + 2], line[x + 1], line[x]))  # BGR
        pixels += b"\0" * pad
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 0, 0, 0, 0)
    offset = 14 + len(info)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + bytes(pixels)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "toolbar.bmp")
    with open(target, "wb") as f:
        f.write(bmp_bytes(strip()))


if __name__ == "__main__":
    main()
