#!/usr/bin/env python3
"""Draws the graphics library's own pictures that the station shows, into
resources/zeltog32/pictures/bitmap.<id>.png (Debian's python3-pil):

  229-246  the studies' status marks of the study menu and the dictation
           button's faces (20 x 20): the warning of an unverified or
           conflicting study, the microphone of a study to dictate, in
           dictation (red) and dictated (a tick), the trainee's the same
           with a "T", a greyed microphone for a study nobody may dictate,
           the page of a transcribed report and the ticked page of an
           approved one
  247, 248 the toolbars' pin, pinned and loose (20 x 20)
  502-507  the context toolbars' scope buttons (16 x 16): one image, a
           series of them, a study's stack; 505 to 507 the same chosen
           (filled blue)
  481, 482 the status bar's indicators: a retrieval under way (an arrow
           into a tray) and a snapshot or bookmark shown (a ribbon), 14 x 14
  483-485  the status bar's labels of the magnification (a lens), the
           calibration source (a ruler) and the pixel value (cross hairs),
           16 x 16
  579, 585-590 the trays' thumbnail marks (40 x 40, scaled to the
           thumbnail): a displayed series (579, a green corner), a viewed
           one (585-587, a grey dot) and both (588-590, a green corner
           with a grey dot), all in the top right tenth, the rest clear
  591, 592 the screen-format buttons' marks of a one-image layout shown
           pixel for pixel (a grid of pixels, "1:1") and at true size (a
           ruler), 40 x 40
  603      the save button's face while the study shown has changes to
           save (a disk under a red mark), 40 x 40

Every bitmap lies on the toolbar pictures' cyan, which the program maps
to the button face, and is drawn without smoothing: the cyan is exact
wherever the picture is not.

And the cursors of the window-level tool, the station's base mode, into
cursor.<id>.png (32 x 32, each pixel opaque or clear, clear ones black,
as the library's masks and overlays combine them; the hot spots are in
cursors.txt):

  10106, 10121-10123  the pointer with the contrast disc, levels 0 to 3
  10044, 10081, 10088, 10056  the scope shown beside it (drawn over the
           cursor): one image, a series of them, a study's stack, all
  10096    the mask: the whole square kept

    draw-pictures.py [FOLDER]   (default: the library's pictures folder)
"""
import os
import sys

from PIL import Image, ImageDraw

CYAN = (0, 255, 255)
BLACK = (0, 0, 0)
DARK = (64, 64, 64)
GREY = (128, 128, 128)
LIGHT = (176, 176, 176)
WHITE = (255, 255, 255)
RED = (208, 0, 0)
GREEN = (0, 144, 0)
BLUE = (0, 64, 192)
YELLOW = (255, 208, 0)
GLASS = (160, 208, 255)


def canvas(size):
    image = Image.new("RGB", (size, size), CYAN)
    return image, ImageDraw.Draw(image)


# --- the status marks ---------------------------------------------------------------------------------

def microphone(d, body, outline=BLACK):
    """A microphone standing in the left part of a 20 x 20 picture."""
    d.rounded_rectangle([5, 1, 10, 11], radius=2, fill=body, outline=outline)
    for y in (4, 6, 8):
        d.line([(6, y), (9, y)], fill=outline if body != LIGHT else GREY)
    d.arc([2, 3, 13, 14], 0, 180, fill=outline)
    d.line([(2, 8), (2, 9)], fill=outline)
    d.line([(13, 8), (13, 9)], fill=outline)
    d.line([(7, 15), (8, 16)], fill=outline)
    d.rectangle([7, 15, 8, 17], fill=outline)
    d.line([(4, 18), (11, 18)], fill=outline)


def tick(d):
    """A green tick on white in the lower right corner."""
    d.rectangle([11, 11, 19, 19], fill=WHITE, outline=GREEN)
    d.line([(13, 15), (14, 16), (15, 17)], fill=GREEN, width=1)
    d.line([(13, 14), (15, 16)], fill=GREEN)
    d.line([(15, 17), (18, 12)], fill=GREEN)
    d.line([(15, 16), (17, 12)], fill=GREEN)


def trainee(d):
    """A blue badge with a white T in the upper right corner."""
    d.rectangle([12, 0, 19, 7], fill=BLUE)
    d.line([(14, 2), (17, 2)], fill=WHITE)
    d.line([(15, 2), (15, 6)], fill=WHITE)
    d.line([(16, 2), (16, 6)], fill=WHITE)


def page(d):
    """A page with a folded corner and lines of text."""
    d.polygon([(3, 1), (12, 1), (16, 5), (16, 18), (3, 18)], fill=WHITE, outline=BLACK)
    d.polygon([(12, 1), (12, 5), (16, 5)], fill=LIGHT, outline=BLACK)
    for y in (7, 9, 11, 13, 15):
        d.line([(5, y), (14 if y < 15 else 10, y)], fill=GREY)


def warning():
    image, d = canvas(20)
    d.polygon([(10, 1), (19, 18), (1, 18)], fill=YELLOW, outline=BLACK)
    d.rectangle([9, 6, 10, 12], fill=BLACK)
    d.rectangle([9, 14, 10, 15], fill=BLACK)
    return image


def mark(body=DARK, ticked=False, taught=False, report=False):
    image, d = canvas(20)
    if report:
        page(d)
    else:
        microphone(d, body, GREY if body == LIGHT else BLACK)
    if taught:
        trainee(d)
    if ticked:
        tick(d)
    return image


# --- the pins -------------------------------------------------------------------------------------------

def pin(pinned):
    image, d = canvas(20)
    if pinned:
        # Seen from above, pushed in: the head with its collar.
        d.ellipse([4, 4, 15, 15], fill=RED, outline=BLACK)
        d.ellipse([7, 7, 12, 12], fill=(240, 96, 96), outline=(128, 0, 0))
        d.point((9, 9), fill=WHITE)
    else:
        # Lying loose: the head on the left, the needle to the right.
        d.rectangle([2, 6, 5, 13], fill=RED, outline=BLACK)
        d.rectangle([6, 8, 10, 11], fill=RED, outline=BLACK)
        d.rectangle([11, 5, 12, 14], fill=RED, outline=BLACK)
        d.line([(13, 9), (18, 9)], fill=DARK)
        d.line([(13, 10), (17, 10)], fill=GREY)
    return image


# --- the scope buttons -----------------------------------------------------------------------------------

def scope_button(frames, chosen):
    image, d = canvas(16)
    fill = (96, 160, 255) if chosen else WHITE
    # Back to front, each frame 9 across, 3 lower and left of the one behind.
    left = (16 - (9 + 3 * (frames - 1))) // 2
    for j in range(frames):
        x, y = left + 3 * (frames - 1 - j), left + 3 * j
        d.rectangle([x, y, x + 8, y + 8], fill=fill, outline=BLACK)
    return image


# --- the status bar ---------------------------------------------------------------------------------------

def retrieval():
    image, d = canvas(14)
    d.polygon([(5, 0), (8, 0), (8, 5), (11, 5), (6, 10), (6, 10), (2, 5), (5, 5)], fill=GREEN, outline=BLACK)
    d.line([(0, 9), (0, 13), (13, 13), (13, 9)], fill=BLACK)
    d.line([(1, 12), (12, 12)], fill=GREY)
    return image


def bookmark():
    image, d = canvas(14)
    d.polygon([(3, 0), (10, 0), (10, 13), (7, 10), (6, 10), (3, 13)], fill=BLUE, outline=BLACK)
    d.line([(5, 2), (8, 2)], fill=WHITE)
    return image


def lens():
    image, d = canvas(16)
    d.line([(9, 9), (14, 14)], fill=BLACK, width=3)
    d.ellipse([1, 1, 10, 10], fill=GLASS, outline=BLACK)
    d.arc([3, 3, 8, 8], 180, 270, fill=WHITE)
    return image


def ruler():
    image, d = canvas(16)
    d.rectangle([0, 4, 15, 11], fill=YELLOW, outline=BLACK)
    for x in range(2, 15, 2):
        d.line([(x, 5), (x, 6 if x % 4 else 8)], fill=BLACK)
    return image


def cross_hairs():
    image, d = canvas(16)
    d.ellipse([2, 2, 13, 13], outline=BLACK)
    d.line([(7, 0), (7, 5)], fill=BLACK)
    d.line([(7, 10), (7, 15)], fill=BLACK)
    d.line([(0, 7), (5, 7)], fill=BLACK)
    d.line([(10, 7), (15, 7)], fill=BLACK)
    d.rectangle([7, 7, 8, 8], fill=RED)
    return image


def pixel_for_pixel():
    image, d = canvas(40)
    for i in range(4):
        for j in range(4):
            d.rectangle([4 + 6 * i, 4 + 6 * j, 8 + 6 * i, 8 + 6 * j], fill=WHITE if (i + j) % 2 else DARK)
    d.text((6, 28), "1:1", fill=BLACK)
    return image


def true_size():
    image, d = canvas(40)
    d.rectangle([2, 14, 37, 25], fill=YELLOW, outline=BLACK)
    for x in range(4, 37, 3):
        d.line([(x, 15), (x, 17 if (x - 4) % 6 else 20)], fill=BLACK)
    return image


# --- the cursors ---------------------------------------------------------------------------------------------

CLEAR = (0, 0, 0, 0)
INK = (0, 0, 0, 255)
PAPER = (255, 255, 255, 255)
# The digits of a level, 3 wide and 5 high.
DIGITS = {1: "010110010010111", 2: "111001111100111", 3: "111001111001111"}


def cursor_canvas():
    image = Image.new("RGBA", (32, 32), CLEAR)
    return image, ImageDraw.Draw(image)


def window_level(level):
    """The arrow, its tip the hot spot (1, 1), and a disc half white, half
    black; a level past 0 as its digit below the disc."""
    image, d = cursor_canvas()
    d.polygon([(1, 1), (1, 16), (5, 12), (8, 18), (10, 17), (7, 11), (12, 11)], fill=PAPER, outline=INK)
    d.pieslice([15, 3, 29, 17], 90, 270, fill=PAPER)
    d.pieslice([15, 3, 29, 17], 270, 90, fill=INK)
    d.ellipse([15, 3, 29, 17], outline=INK)
    if level:
        d.rectangle([19, 19, 25, 27], fill=PAPER, outline=INK)
        bits = DIGITS[level]
        for row in range(5):
            for col in range(3):
                if bits[row * 3 + col] == "1":
                    d.point((21 + col, 21 + row), fill=INK)
    return image


def scope(kind):
    """The scope in the lower left corner, clear elsewhere."""
    image, d = cursor_canvas()
    if kind == "image":
        d.rectangle([1, 21, 10, 30], fill=PAPER, outline=INK)
    elif kind == "series":
        d.rectangle([4, 20, 12, 28], fill=PAPER, outline=INK)
        d.rectangle([1, 23, 9, 31], fill=PAPER, outline=INK)
    elif kind == "study":
        d.rectangle([6, 19, 13, 26], fill=PAPER, outline=INK)
        d.rectangle([3, 21, 10, 28], fill=PAPER, outline=INK)
        d.rectangle([0, 23, 7, 30], fill=PAPER, outline=INK)
    else:
        d.ellipse([1, 20, 12, 31], fill=PAPER, outline=INK)
        d.line([(2, 25), (11, 25)], fill=INK)
        d.ellipse([4, 20, 9, 31], outline=INK)
    return image


def tray_mark(displayed, viewed):
    """A thumbnail's mark in its top right corner, the rest clear."""
    image = Image.new("RGB", (40, 40), CYAN)
    d = ImageDraw.Draw(image)
    if displayed:
        d.polygon([(30, 0), (39, 0), (39, 9)], fill=GREEN)
    if viewed:
        d.rectangle([32, 2, 35, 5], fill=LIGHT)
    return image


def whole_mask():
    return Image.new("RGBA", (32, 32), INK)


CURSORS = {
    10106: lambda: window_level(0),
    10121: lambda: window_level(1),
    10122: lambda: window_level(2),
    10123: lambda: window_level(3),
    10044: lambda: scope("image"),
    10081: lambda: scope("series"),
    10088: lambda: scope("study"),
    10056: lambda: scope("all"),
    10096: whole_mask,
}


def changes_to_save():
    image, d = canvas(40)
    d.rectangle([5, 8, 32, 35], fill=BLUE, outline=BLACK)
    d.rectangle([11, 8, 26, 17], fill=LIGHT, outline=BLACK)
    d.rectangle([10, 23, 27, 35], fill=WHITE, outline=BLACK)
    d.ellipse([24, 1, 38, 15], fill=RED, outline=BLACK)
    return image


PICTURES = {
    229: warning,
    230: lambda: mark(ticked=True, report=True),
    231: lambda: mark(report=True),
    232: lambda: mark(ticked=True, report=True),
    233: lambda: mark(report=True),
    234: lambda: mark(),
    235: lambda: mark(ticked=True),
    236: lambda: mark(ticked=True),
    237: lambda: mark(),
    238: lambda: mark(body=LIGHT),
    239: lambda: mark(body=RED),
    240: lambda: mark(body=RED),
    241: lambda: mark(ticked=True, taught=True),
    242: lambda: mark(ticked=True, taught=True),
    243: lambda: mark(taught=True),
    244: lambda: mark(body=LIGHT, taught=True),
    245: lambda: mark(body=RED, taught=True),
    246: lambda: mark(body=RED, taught=True),
    247: lambda: pin(True),
    248: lambda: pin(False),
    502: lambda: scope_button(1, False),
    503: lambda: scope_button(2, False),
    504: lambda: scope_button(3, False),
    505: lambda: scope_button(1, True),
    506: lambda: scope_button(2, True),
    507: lambda: scope_button(3, True),
    481: retrieval,
    482: bookmark,
    483: lens,
    484: ruler,
    485: cross_hairs,
    579: lambda: tray_mark(True, False),
    585: lambda: tray_mark(False, True),
    586: lambda: tray_mark(False, True),
    587: lambda: tray_mark(False, True),
    588: lambda: tray_mark(True, True),
    589: lambda: tray_mark(True, True),
    590: lambda: tray_mark(True, True),
    591: pixel_for_pixel,
    592: true_size,
    603: changes_to_save,
}


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(top, "resources", "zeltog32", "pictures")
    os.makedirs(folder, exist_ok=True)
    for ident, draw in sorted(PICTURES.items()):
        draw().save(os.path.join(folder, "bitmap.%d.png" % ident), optimize=True)
    for ident, draw in sorted(CURSORS.items()):
        draw().save(os.path.join(folder, "cursor.%d.png" % ident), optimize=True)
    print("draw-pictures.py: %d pictures in %s" % (len(PICTURES) + len(CURSORS), folder))
    return 0


if __name__ == "__main__":
    sys.exit(main())
