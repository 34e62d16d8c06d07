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

  1000 + (button - 2000)  the faces of the catalogue's feature buttons
           (40 x 40), and from 1451 those of the states that mean another
           thing (the multi-line cursor, a study over two or all screens,
           the series and study scopes)
  10-576   the faces the trays, the cine panel and its page of the
           customisation sheet, the wizards and the study list button show
           (OTHER_FACES), and those of the buttons the scout, spine label,
           screen page, print and report dialogs make (DIALOG_FACES)

And the cells' marks into icon.<id>.png (32 x 32, each pixel opaque or
clear): 20000-20044 but the lossy mark 20013, kept as it is.

And the cursors into cursor.<id>.png (32 x 32, each pixel opaque or clear,
clear ones black, as the library's masks and overlays combine them; the hot
spots are in cursors.txt):

  10106, 10121-10123  the window-level tool's pointer with the contrast
           disc, levels 0 to 3
  10044, 10081, 10088, 10056  the scope shown beside it (drawn over the
           cursor): one image, a series of them, a study's stack, all
  10096    the mask: the whole square kept
  10006, 10019  the modes' plain pointer and the refused one
  10011    the magnifying glass roaming over the cells

    draw-pictures.py [FOLDER]   (default: the library's pictures folder)
    draw-pictures.py --sheet SHEET.png   every picture at twice its size on
                                the button face's grey, with its id, to look at
"""
import os
import sys

from PIL import Image, ImageChops, ImageDraw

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


# --- the tools' faces --------------------------------------------------------------------------------------
#
# 40 x 40 on cyan, black outlines one pixel wide, the image a tool works on
# a dark tile; words only where a meaning has no picture, in bold letters
# drawn without smoothing.

FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
ORANGE = (240, 128, 0)
PINK = (240, 160, 192)
DARK_RED = (128, 0, 0)
SKIN = (232, 200, 160)
PAPER_RGB = WHITE
PURPLE = (128, 64, 192)


def words(d, text, centre, size=12, fill=BLACK):
    from PIL import ImageFont
    d.fontmode = "1"
    font = ImageFont.truetype(FONT_FILE, size)
    box = d.textbbox((0, 0), text, font=font)
    x = centre[0] - (box[2] - box[0]) // 2 - box[0]
    y = centre[1] - (box[3] - box[1]) // 2 - box[1]
    d.text((x, y), text, font=font, fill=fill)


def tile(d, box, body=True):
    """An image: a dark field with a light body in it."""
    x0, y0, x1, y1 = box
    d.rectangle(box, fill=(24, 24, 24), outline=GREY)
    if body and x1 - x0 > 8:
        w, h = x1 - x0, y1 - y0
        d.ellipse([x0 + w // 4, y0 + h // 6, x1 - w // 4, y1 - h // 6], fill=LIGHT)
        d.ellipse([x0 + w * 3 // 8, y0 + h // 3, x1 - w * 3 // 8, y1 - h // 3], fill=WHITE)


def stack(d, box, count=3, step=3, body=True):
    """Images stacked back to front, each step lower and to the left."""
    x0, y0, x1, y1 = box
    w, h = x1 - x0 - step * (count - 1), y1 - y0 - step * (count - 1)
    for j in range(count):
        x, y = x0 + step * (count - 1 - j), y0 + step * j
        tile(d, [x, y, x + w, y + h], body and j == count - 1)


def head(d, tip, angle, size=6, fill=BLACK):
    """An arrow head at tip pointing along angle (degrees, 0 to the right, 90 down)."""
    import math
    a = math.radians(angle)
    back = (tip[0] - size * math.cos(a), tip[1] - size * math.sin(a))
    side = (-math.sin(a) * size * 0.6, math.cos(a) * size * 0.6)
    d.polygon([tip, (back[0] + side[0], back[1] + side[1]), (back[0] - side[0], back[1] - side[1])], fill=fill,
              outline=fill)


def arrow(d, start, end, fill=BLACK, width=2, size=7):
    import math
    angle = math.degrees(math.atan2(end[1] - start[1], end[0] - start[0]))
    d.line([start, end], fill=fill, width=width)
    head(d, end, angle, size, fill)


def turn(d, box, start, end, clockwise=True, fill=BLACK, width=3, size=8):
    """A curved arrow along the ellipse in box from start to end degrees."""
    import math
    lo, hi = (start, end) if clockwise else (end, start)
    d.arc(box, lo, hi, fill=fill, width=width)
    cx, cy = (box[0] + box[2]) / 2, (box[1] + box[3]) / 2
    rx, ry = (box[2] - box[0]) / 2 - width / 2, (box[3] - box[1]) / 2 - width / 2
    a = math.radians(end)
    tip = (cx + rx * math.cos(a), cy + ry * math.sin(a))
    head(d, tip, end + (90 if clockwise else -90), size, fill)


def disc(d, box):
    """The window-level disc: half white, half black."""
    d.pieslice(box, 90, 270, fill=WHITE)
    d.pieslice(box, 270, 90, fill=BLACK)
    d.ellipse(box, outline=BLACK)


def magnifier(d, cx, cy, r, inside=GLASS):
    d.line([(cx + r * 0.7, cy + r * 0.7), (cx + r * 1.6, cy + r * 1.6)], fill=BLACK, width=5)
    d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=inside, outline=BLACK, width=2)


def badge_reset(d):
    """The lower right corner's white disc with a turning arrow: back to the start."""
    d.ellipse([22, 22, 39, 39], fill=WHITE, outline=BLACK)
    turn(d, [25, 25, 36, 36], 200, 110, True, RED, 2, 5)


def sheet(d, box, lines=True, fold=True):
    x0, y0, x1, y1 = box
    d.polygon([(x0, y0), (x1 - 6, y0), (x1, y0 + 6), (x1, y1), (x0, y1)], fill=WHITE, outline=BLACK)
    if fold:
        d.polygon([(x1 - 6, y0), (x1 - 6, y0 + 6), (x1, y0 + 6)], fill=LIGHT, outline=BLACK)
    if lines:
        for y in range(y0 + 9, y1 - 3, 4):
            d.line([(x0 + 3, y), (x1 - 4, y)], fill=GREY)


def floppy(d, box, fill=BLUE):
    x0, y0, x1, y1 = box
    w = x1 - x0
    d.polygon([(x0, y0), (x1 - 4, y0), (x1, y0 + 4), (x1, y1), (x0, y1)], fill=fill, outline=BLACK)
    d.rectangle([x0 + w // 5, y0, x1 - w // 4, y0 + (y1 - y0) // 3], fill=LIGHT, outline=BLACK)
    d.rectangle([x0 + w // 6, y0 + (y1 - y0) // 2, x1 - w // 6, y1], fill=WHITE, outline=BLACK)


def printer(d):
    d.rectangle([11, 4, 29, 16], fill=WHITE, outline=BLACK)
    d.rectangle([4, 14, 36, 28], fill=LIGHT, outline=BLACK)
    d.rectangle([10, 24, 30, 36], fill=WHITE, outline=BLACK)
    for y in (28, 31):
        d.line([(13, y), (27, y)], fill=GREY)
    d.rectangle([30, 17, 33, 19], fill=GREEN)


def camera(d, box=(3, 10, 37, 34)):
    x0, y0, x1, y1 = box
    d.rectangle([x0 + 8, y0 - 4, x0 + 18, y0], fill=DARK, outline=BLACK)
    d.rectangle([x0, y0, x1, y1], fill=DARK, outline=BLACK)
    cx, cy, r = (x0 + x1) // 2, (y0 + y1) // 2 + 1, (y1 - y0) // 3
    d.ellipse([cx - r - 2, cy - r - 2, cx + r + 2, cy + r + 2], fill=LIGHT, outline=BLACK)
    d.ellipse([cx - r + 2, cy - r + 2, cx + r - 2, cy + r - 2], fill=BLUE)
    d.rectangle([x1 - 6, y0 + 3, x1 - 3, y0 + 5], fill=YELLOW)


def film(d, box, play=False):
    x0, y0, x1, y1 = box
    d.rectangle(box, fill=BLACK)
    for x in range(x0 + 2, x1 - 1, 5):
        d.rectangle([x, y0 + 2, x + 2, y0 + 3], fill=WHITE)
        d.rectangle([x, y1 - 3, x + 2, y1 - 2], fill=WHITE)
    n = 3
    fw = (x1 - x0 - 4 - 2 * (n - 1)) // n
    for i in range(n):
        fx = x0 + 2 + i * (fw + 2)
        d.rectangle([fx, y0 + 6, fx + fw, y1 - 6], fill=GREY)
    if play:
        cx, cy = (x0 + x1) // 2, (y0 + y1) // 2
        d.polygon([(cx - 6, cy - 8), (cx - 6, cy + 8), (cx + 8, cy)], fill=GREEN, outline=WHITE)


def calendar(d, box=(4, 6, 35, 35)):
    x0, y0, x1, y1 = box
    d.rectangle(box, fill=WHITE, outline=BLACK)
    d.rectangle([x0, y0, x1, y0 + 7], fill=RED, outline=BLACK)
    for x in (x0 + 7, x1 - 7):
        d.rectangle([x, y0 - 3, x + 1, y0 + 2], fill=BLACK)
    for row in range(3):
        for col in range(4):
            x, y = x0 + 4 + col * 7, y0 + 11 + row * 6
            d.rectangle([x, y, x + 3, y + 2], fill=GREY)


def monitor(d, box, inner=True):
    x0, y0, x1, y1 = box
    d.rectangle([x0, y0, x1, y1 - 4], fill=DARK, outline=BLACK)
    d.rectangle([x0 + 2, y0 + 2, x1 - 2, y1 - 6], fill=(24, 24, 24))
    if inner:
        tile(d, [x0 + 3, y0 + 3, x1 - 3, y1 - 7])
    cx = (x0 + x1) // 2
    d.rectangle([cx - 2, y1 - 4, cx + 2, y1 - 2], fill=DARK)
    d.line([(cx - 5, y1), (cx + 5, y1)], fill=BLACK, width=2)


def grid(d, box, cols, rows, fill=(24, 24, 24), gap=2):
    x0, y0, x1, y1 = box
    w = (x1 - x0 - gap * (cols - 1)) // cols
    h = (y1 - y0 - gap * (rows - 1)) // rows
    for r in range(rows):
        for c in range(cols):
            x, y = x0 + c * (w + gap), y0 + r * (h + gap)
            d.rectangle([x, y, x + w, y + h], fill=fill, outline=GREY)
    return w, h


def pencil(d, tip, length=16):
    x, y = tip
    d.polygon([(x, y), (x + 3, y - 6), (x + length, y - length - 3), (x + length + 3, y - length), (x + 6, y - 3)],
              fill=YELLOW, outline=BLACK)
    d.polygon([(x, y), (x + 3, y - 6), (x + 6, y - 3)], fill=SKIN, outline=BLACK)
    d.point((x, y), fill=BLACK)


def chain(d):
    d.rounded_rectangle([3, 12, 23, 26], radius=6, outline=BLACK, width=4)
    d.rounded_rectangle([17, 14, 37, 28], radius=6, outline=DARK, width=4)


def eye(d, open_=True):
    d.chord([3, 10, 37, 32], 180, 360, fill=WHITE, outline=BLACK)
    d.chord([3, 8, 37, 30], 0, 180, fill=WHITE, outline=BLACK)
    d.ellipse([13, 12, 27, 26], fill=BLUE, outline=BLACK)
    d.ellipse([17, 16, 23, 22], fill=BLACK)
    if not open_:
        d.line([(6, 34), (34, 5)], fill=RED, width=4)


def book(d, fill=(0, 112, 64)):
    d.rectangle([7, 5, 32, 35], fill=fill, outline=BLACK)
    d.rectangle([9, 5, 32, 33], fill=fill, outline=BLACK)
    d.rectangle([10, 33, 32, 35], fill=WHITE, outline=BLACK)
    d.rectangle([14, 10, 28, 16], fill=WHITE, outline=BLACK)


def microphone_big(d, body=DARK):
    d.rounded_rectangle([14, 3, 25, 23], radius=5, fill=body, outline=BLACK)
    for y in (8, 12, 16):
        d.line([(16, y), (23, y)], fill=GREY)
    d.arc([9, 10, 30, 29], 0, 180, fill=BLACK, width=2)
    d.rectangle([19, 29, 20, 34], fill=BLACK)
    d.line([(12, 35), (27, 35)], fill=BLACK, width=2)


def wand(d):
    d.line([(6, 34), (26, 14)], fill=BLACK, width=4)
    d.line([(22, 18), (26, 14)], fill=WHITE, width=4)
    for (x, y) in ((30, 6), (34, 14), (24, 4)):
        d.line([(x - 3, y), (x + 3, y)], fill=ORANGE)
        d.line([(x, y - 3), (x, y + 3)], fill=ORANGE)


def wrench(d):
    d.line([(8, 32), (26, 14)], fill=DARK, width=6)
    d.ellipse([20, 3, 37, 20], fill=DARK, outline=BLACK)
    d.polygon([(28, 12), (32, 1), (39, 8)], fill=CYAN)
    d.ellipse([5, 29, 11, 35], fill=DARK)


def gear(d, cx=20, cy=20, r=14, fill=GREY):
    import math
    points = []
    for i in range(32):
        a = math.radians(i * 360 / 32)
        rr = r if (i // 2) % 2 == 0 else r - 4
        points.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    d.polygon(points, fill=fill, outline=BLACK)
    d.ellipse([cx - 5, cy - 5, cx + 5, cy + 5], fill=CYAN, outline=BLACK)


def ribbon(d):
    d.polygon([(12, 3), (28, 3), (28, 36), (20, 28), (12, 36)], fill=BLUE, outline=BLACK)
    d.line([(15, 7), (25, 7)], fill=WHITE)


def pin_big(d):
    d.polygon([(16, 4), (26, 4), (24, 8), (24, 18), (29, 24), (11, 24), (16, 18), (16, 8)], fill=RED, outline=BLACK)
    d.line([(20, 24), (20, 37)], fill=DARK, width=2)


def rainbow(d, box):
    x0, y0, x1, y1 = box
    colours = [(0, 0, 0), (64, 0, 160), (0, 0, 255), (0, 192, 255), (0, 208, 0), (255, 240, 0), (255, 128, 0),
               (255, 0, 0), (255, 255, 255)]
    step = (x1 - x0) / len(colours)
    for i, c in enumerate(colours):
        d.rectangle([int(x0 + i * step), y0, int(x0 + (i + 1) * step), y1], fill=c)
    d.rectangle(box, outline=BLACK)


def bars(d, heights, box, fill=BLUE):
    x0, y0, x1, y1 = box
    w = (x1 - x0) // len(heights)
    for i, h in enumerate(heights):
        d.rectangle([x0 + i * w, y1 - h, x0 + (i + 1) * w - 2, y1], fill=fill, outline=BLACK)
    d.line([(x0 - 1, y0), (x0 - 1, y1 + 1), (x1, y1 + 1)], fill=BLACK)


def vertebrae(d, x=12, labels=True):
    for i, y in enumerate(range(4, 34, 8)):
        d.rounded_rectangle([x, y, x + 12, y + 6], radius=2, fill=(240, 232, 208), outline=BLACK)
        if labels:
            d.line([(x + 13, y + 3), (x + 18, y + 3)], fill=BLACK)
            words(d, "L%d" % (i + 1), (x + 24, y + 3), 8)


def spread(d, top, bottom):
    """Four arrows out of the middle to the corners (or in, when top > bottom)."""
    for (sx, sy, ex, ey) in ((top, top, bottom, bottom), (40 - top, top, 40 - bottom, bottom),
                             (top, 40 - top, bottom, 40 - bottom), (40 - top, 40 - top, 40 - bottom, 40 - bottom)):
        arrow(d, (sx, sy), (ex, ey), BLACK, 2, 7)


def region(d, fill=None, outline=GREEN):
    d.polygon([(8, 14), (16, 6), (30, 8), (34, 20), (26, 32), (12, 30), (6, 22)], fill=fill, outline=outline)
    d.polygon([(9, 14), (16, 7), (29, 9), (33, 20), (26, 31), (12, 29), (7, 22)], outline=outline)


def face(draw):
    def make():
        image, d = canvas(40)
        draw(d)
        return image
    return make


def f_window_level(d):
    disc(d, [4, 4, 35, 35])


def f_window_level_reset(d):
    disc(d, [2, 2, 29, 29])
    badge_reset(d)


def f_invert(d):
    d.rectangle([3, 3, 20, 36], fill=BLACK)
    d.rectangle([20, 3, 36, 36], fill=WHITE, outline=BLACK)
    d.ellipse([8, 10, 20, 30], fill=WHITE)
    d.ellipse([20, 10, 32, 30], fill=BLACK)
    d.rectangle([3, 3, 36, 36], outline=BLACK)


def f_preset(d):
    disc(d, [2, 10, 21, 29])
    d.rectangle([23, 6, 37, 33], fill=WHITE, outline=BLACK)
    for y in (11, 17, 23, 29):
        d.line([(26, y), (34, y)], fill=BLACK, width=2)
    d.rectangle([24, 15, 36, 19], outline=RED)


def cross(d, cx, cy, r, fill=RED, width=2):
    d.line([(cx - r, cy), (cx + r, cy)], fill=fill, width=width)
    d.line([(cx, cy - r), (cx, cy + r)], fill=fill, width=width)


def f_cursor(d):
    tile(d, [3, 3, 36, 36])
    cross(d, 20, 20, 12, YELLOW)
    d.ellipse([15, 15, 25, 25], outline=YELLOW)


def f_multiline_cursor(d):
    tile(d, [3, 3, 36, 36])
    for y in (10, 20, 30):
        d.line([(4, y), (35, y)], fill=YELLOW, width=1)
    d.line([(20, 4), (20, 35)], fill=YELLOW)


def f_print(d):
    printer(d)


def f_zoom(d):
    magnifier(d, 16, 16, 11)
    cross(d, 16, 16, 6, BLACK, 3)


def f_customize(d):
    gear(d)
    pencil(d, (14, 37), 18)


def f_caliper(d):
    d.line([(5, 32), (34, 8)], fill=RED, width=2)
    d.line([(2, 28), (8, 36)], fill=RED, width=2)
    d.line([(31, 4), (37, 12)], fill=RED, width=2)
    words(d, "mm", (12, 12), 10)


def f_angle(d):
    d.line([(6, 34), (36, 34)], fill=RED, width=2)
    d.line([(6, 34), (28, 5)], fill=RED, width=2)
    d.arc([-6, 22, 18, 46], 307, 360, fill=BLACK, width=2)
    words(d, "\u00b0", (24, 24), 14)


def f_ellipse(d):
    d.ellipse([3, 9, 36, 31], outline=GREEN, width=3)
    d.point((20, 20), fill=BLACK)


def f_annotation(d):
    words(d, "Abc", (20, 18), 15)
    d.line([(4, 31), (36, 31)], fill=BLACK, width=2)
    d.line([(33, 8), (33, 28)], fill=RED, width=2)


def f_erase(d):
    d.polygon([(4, 26), (20, 10), (36, 22), (22, 36)], fill=PINK, outline=BLACK)
    d.polygon([(4, 26), (12, 18), (28, 30), (22, 36)], fill=WHITE, outline=BLACK)
    d.line([(4, 38), (36, 38)], fill=GREY, width=1)


def ruler_band(d, box):
    x0, y0, x1, y1 = box
    d.rectangle(box, fill=YELLOW, outline=BLACK)
    for x in range(x0 + 3, x1 - 1, 3):
        d.line([(x, y0 + 1), (x, y0 + (5 if (x - x0) % 9 == 3 else 3))], fill=BLACK)


def f_calibrate(d):
    ruler_band(d, [2, 24, 37, 35])
    words(d, "CAL", (20, 11), 13, BLUE)


def f_arrow(d):
    arrow(d, (6, 34), (32, 8), RED, 3, 12)


def f_region(d):
    region(d, fill=(160, 240, 160))
    words(d, "ROI", (20, 20), 10)


def f_summary_series(d):
    stack(d, [3, 3, 30, 30])
    d.rectangle([22, 22, 39, 39], fill=WHITE, outline=BLACK)
    words(d, "\u03a3", (30, 30), 13, BLUE)


def f_smooth_rotation(d):
    d.polygon([(14, 4), (36, 12), (28, 36), (5, 28)], fill=(24, 24, 24), outline=GREY)
    d.ellipse([12, 12, 28, 28], fill=LIGHT)
    turn(d, [0, 0, 39, 39], 200, 280, True, RED, 3, 8)


def f_collimate(d):
    tile(d, [3, 3, 36, 36])
    d.rectangle([4, 4, 35, 11], fill=BLACK)
    d.rectangle([4, 28, 35, 35], fill=BLACK)
    d.rectangle([4, 4, 10, 35], fill=BLACK)
    d.rectangle([29, 4, 35, 35], fill=BLACK)
    d.rectangle([10, 11, 29, 28], outline=YELLOW)


def f_freeform(d):
    d.line([(4, 30), (8, 20), (14, 24), (18, 12), (24, 18), (28, 8)], fill=GREEN, width=2)
    pencil(d, (27, 9), 10)


def f_interpolation(d):
    for i in range(5):
        d.rectangle([2 + i * 3, 34 - i * 6, 5 + i * 3, 37], fill=DARK)
    d.line([(2, 38), (2, 10)], fill=BLACK)
    d.arc([20, 8, 56, 68], 180, 270, fill=BLUE, width=3)
    d.line([(19, 2), (19, 38)], fill=GREY)


def f_cine(d):
    film(d, [1, 8, 38, 31], play=True)


def f_show_hidden(d):
    d.rectangle([3, 3, 36, 36], outline=BLACK)
    for x in range(3, 37, 4):
        d.line([(x, 3), (x + 1, 3)], fill=CYAN)
        d.line([(x, 36), (x + 1, 36)], fill=CYAN)
    eye(d, True)


def f_delete_image(d):
    tile(d, [3, 3, 32, 32])
    d.line([(14, 14), (36, 36)], fill=RED, width=5)
    d.line([(36, 14), (14, 36)], fill=RED, width=5)


def f_rearrange_series(d):
    stack(d, [1, 2, 17, 18], 2, 3)
    stack(d, [22, 20, 38, 36], 2, 3)
    arrow(d, (18, 30), (8, 30), BLUE, 2, 6)
    arrow(d, (20, 8), (30, 8), BLUE, 2, 6)


def f_magnify_glass(d):
    tile(d, [2, 2, 30, 30])
    magnifier(d, 22, 22, 10, inside=WHITE)
    d.ellipse([15, 15, 29, 29], fill=LIGHT)


def f_link_series(d):
    chain(d)


def f_rotate(clockwise):
    def draw(d):
        tile(d, [12, 12, 28, 28], body=False)
        words(d, "F", (20, 20), 12, WHITE)
        if clockwise:
            turn(d, [2, 2, 37, 37], 180, 300, True, RED, 3, 9)
        else:
            turn(d, [2, 2, 37, 37], 0, 240, False, RED, 3, 9)
    return draw


def f_rotate_180(d):
    tile(d, [12, 12, 28, 28], body=False)
    words(d, "F", (20, 20), 12, WHITE)
    turn(d, [2, 2, 37, 37], 180, 360, True, RED, 3, 9)


def f_flip(vertical):
    def draw(d):
        if vertical:
            d.polygon([(8, 17), (32, 17), (20, 4)], fill=DARK, outline=BLACK)
            d.polygon([(8, 23), (32, 23), (20, 36)], fill=WHITE, outline=BLACK)
            for x in range(1, 40, 4):
                d.line([(x, 20), (x + 1, 20)], fill=RED, width=2)
        else:
            d.polygon([(17, 8), (17, 32), (4, 20)], fill=DARK, outline=BLACK)
            d.polygon([(23, 8), (23, 32), (36, 20)], fill=WHITE, outline=BLACK)
            for y in range(1, 40, 4):
                d.line([(20, y), (20, y + 1)], fill=RED, width=2)
    return draw


def f_image_selection(d):
    grid(d, [2, 2, 37, 37], 2, 2)
    d.rectangle([1, 1, 19, 19], outline=ORANGE, width=2)
    d.polygon([(22, 22), (22, 36), (26, 32), (29, 38), (31, 37), (28, 31), (33, 31)], fill=WHITE, outline=BLACK)


def f_edit_markup(d):
    d.ellipse([3, 8, 27, 30], outline=GREEN, width=2)
    for (x, y) in ((3, 19), (27, 19), (15, 8), (15, 30)):
        d.rectangle([x - 2, y - 2, x + 2, y + 2], fill=WHITE, outline=BLACK)
    pencil(d, (22, 36), 14)


def f_rectangle(d):
    d.rectangle([4, 8, 35, 31], outline=GREEN, width=3)


def f_hide_image(d):
    eye(d, False)


def f_zoom_pixel(d):
    for i in range(3):
        for j in range(3):
            d.rectangle([3 + 5 * i, 3 + 5 * j, 7 + 5 * i, 7 + 5 * j], fill=WHITE if (i + j) % 2 else DARK)
    words(d, "1:1", (22, 28), 14)


def f_full_screen(d):
    d.rectangle([10, 10, 29, 29], fill=(24, 24, 24), outline=GREY)
    spread(d, 12, 3)


def f_true_size(d):
    ruler_band(d, [2, 24, 37, 35])
    words(d, "cm", (20, 12), 14)


def f_rearrange_images(d):
    grid(d, [2, 2, 37, 37], 2, 2)
    d.rectangle([2, 2, 18, 18], fill=WHITE, outline=GREY)
    d.rectangle([21, 21, 37, 37], fill=WHITE, outline=GREY)
    arrow(d, (12, 13), (27, 28), BLUE, 2, 7)


def f_study_reset(d):
    stack(d, [2, 2, 29, 29])
    badge_reset(d)


def f_tab_toggle(d):
    d.rectangle([3, 12, 37, 35], fill=WHITE, outline=BLACK)
    d.rectangle([3, 5, 15, 12], fill=WHITE, outline=BLACK)
    d.rectangle([16, 6, 27, 12], fill=LIGHT, outline=BLACK)
    d.line([(4, 12), (14, 12)], fill=WHITE)
    words(d, "Tab", (20, 24), 11)


def f_save(d):
    floppy(d, [5, 5, 34, 34])


def f_dictate(d):
    microphone_big(d)


def f_enhance(d):
    tile(d, [2, 2, 30, 30])
    for (x, y, r) in ((31, 9, 6), (28, 31, 4)):
        d.polygon([(x, y - r), (x + 2, y - 2), (x + r, y), (x + 2, y + 2), (x, y + r), (x - 2, y + 2), (x - r, y),
                   (x - 2, y - 2)], fill=YELLOW, outline=BLACK)


def f_keywords(d):
    d.ellipse([3, 12, 19, 28], fill=YELLOW, outline=BLACK)
    d.ellipse([7, 17, 12, 22], fill=CYAN, outline=BLACK)
    d.rectangle([18, 18, 37, 22], fill=YELLOW, outline=BLACK)
    d.rectangle([28, 22, 31, 27], fill=YELLOW, outline=BLACK)
    d.rectangle([33, 22, 36, 25], fill=YELLOW, outline=BLACK)


def f_equalize(d):
    bars(d, [18, 18, 18, 18, 18], [4, 4, 36, 30])
    d.rectangle([0, 31, 39, 39], fill=CYAN)
    for x in range(4, 37):
        v = (x - 4) * 255 // 32
        d.line([(x, 33), (x, 37)], fill=(v, v, v))
    d.rectangle([3, 32, 37, 38], outline=BLACK)


def f_edit_dicom(d):
    d.rectangle([2, 6, 33, 26], fill=WHITE, outline=BLACK)
    words(d, "TAG", (17, 16), 11, BLUE)
    pencil(d, (20, 37), 16)


def f_teaching_file(d):
    book(d)


def f_his_report(d):
    sheet(d, [6, 3, 33, 37], lines=False)
    words(d, "HIS", (19, 14), 10, BLUE)
    for y in (24, 28, 32):
        d.line([(9, y), (29, y)], fill=GREY)


def f_study_information(d):
    d.ellipse([3, 3, 36, 36], fill=BLUE, outline=BLACK)
    words(d, "i", (20, 21), 24, WHITE)


def f_clipboard(d):
    d.rectangle([6, 5, 33, 37], fill=(176, 128, 64), outline=BLACK)
    d.rectangle([10, 10, 29, 33], fill=WHITE, outline=BLACK)
    d.rectangle([14, 2, 25, 8], fill=GREY, outline=BLACK)
    tile(d, [13, 14, 26, 28])


def f_geometry_reset(d):
    tile(d, [3, 3, 26, 26], body=False)
    words(d, "F", (14, 14), 16, WHITE)
    badge_reset(d)


def f_markup_reset(d):
    arrow(d, (4, 28), (24, 6), RED, 3, 9)
    d.ellipse([2, 2, 16, 14], outline=GREEN, width=2)
    badge_reset(d)


def f_thick_arrow(d):
    d.polygon([(4, 30), (20, 14), (14, 8), (34, 4), (30, 24), (25, 19), (9, 35)], fill=RED, outline=BLACK)


def f_line_arrow(d):
    d.line([(5, 34), (33, 6)], fill=RED, width=1)
    d.line([(33, 6), (23, 8)], fill=RED, width=1)
    d.line([(33, 6), (31, 16)], fill=RED, width=1)


def f_configurable_save(d):
    floppy(d, [2, 2, 28, 28])
    gear(d, 29, 29, 10)


def f_auto_window_level(d):
    disc(d, [2, 2, 30, 30])
    d.ellipse([22, 22, 39, 39], fill=WHITE, outline=BLACK)
    words(d, "A", (31, 31), 11, BLUE)


def f_schedule(d):
    calendar(d)


def f_magnify_rectangle(d):
    d.rectangle([2, 2, 26, 22], outline=BLACK)
    for x in range(2, 27, 4):
        d.line([(x, 2), (x + 1, 2)], fill=CYAN)
        d.line([(x, 22), (x + 1, 22)], fill=CYAN)
    magnifier(d, 24, 22, 8)


def f_magnify_reset(d):
    magnifier(d, 15, 15, 11)
    words(d, "1", (15, 15), 12)
    badge_reset(d)


def f_mpr(d):
    d.polygon([(4, 14), (14, 4), (36, 4), (26, 14)], fill=(160, 208, 255), outline=BLACK)
    d.polygon([(26, 14), (36, 4), (36, 26), (26, 36)], fill=(255, 208, 160), outline=BLACK)
    d.rectangle([4, 14, 26, 36], fill=(176, 240, 176), outline=BLACK)
    d.line([(15, 14), (15, 36)], fill=RED)
    d.line([(4, 25), (26, 25)], fill=BLUE)


def f_comments(d):
    d.rounded_rectangle([2, 4, 37, 28], radius=6, fill=WHITE, outline=BLACK)
    d.polygon([(10, 27), (8, 37), (18, 27)], fill=WHITE, outline=BLACK)
    d.line([(11, 28), (17, 28)], fill=WHITE)
    for y in (11, 16, 21):
        d.line([(8, y), (31, y)], fill=GREY, width=2)


def f_word(text, size=12, fill=BLACK, box=True):
    def draw(d):
        if box:
            d.rounded_rectangle([2, 8, 37, 31], radius=4, fill=WHITE, outline=BLACK)
        words(d, text, (20, 20), size, fill)
    return draw


def f_bookmark(d):
    ribbon(d)


def f_page_composer(d):
    d.rectangle([7, 2, 32, 37], fill=WHITE, outline=BLACK)
    grid(d, [10, 5, 29, 24], 2, 2)
    for y in (28, 32):
        d.line([(10, y), (29, y)], fill=GREY)


def f_spine(d):
    vertebrae(d, 6)


def f_spine_levels(d):
    vertebrae(d, 4, labels=False)
    arrow(d, (36, 8), (20, 8), RED, 2, 6)
    arrow(d, (36, 32), (20, 32), RED, 2, 6)
    d.line([(36, 8), (36, 32)], fill=RED, width=2)


def f_help(d):
    d.ellipse([3, 3, 36, 36], fill=YELLOW, outline=BLACK)
    words(d, "?", (20, 20), 22)


def f_ortho_caliper(d):
    d.rounded_rectangle([13, 2, 27, 38], radius=6, fill=(240, 232, 208), outline=BLACK)
    d.ellipse([8, 0, 20, 10], fill=(240, 232, 208), outline=BLACK)
    d.ellipse([20, 0, 32, 10], fill=(240, 232, 208), outline=BLACK)
    d.line([(4, 20), (36, 20)], fill=RED, width=2)
    d.line([(4, 15), (4, 25)], fill=RED, width=2)
    d.line([(36, 15), (36, 25)], fill=RED, width=2)


def stem(d, fill=(192, 192, 208)):
    d.ellipse([4, 4, 18, 18], fill=fill, outline=BLACK)
    d.polygon([(14, 12), (22, 8), (30, 14), (26, 36), (22, 36), (20, 18)], fill=fill, outline=BLACK)


def f_template(d):
    d.rectangle([2, 2, 37, 37], fill=WHITE, outline=BLUE)
    stem(d, WHITE)


def f_cobb(d):
    d.line([(3, 8), (30, 14)], fill=RED, width=2)
    d.line([(3, 32), (30, 24)], fill=RED, width=2)
    d.line([(17, 11), (24, 30)], fill=BLUE)
    d.line([(17, 28), (24, 10)], fill=BLUE)
    words(d, "\u00b0", (34, 19), 12)


def f_projection(d):
    for i, x in enumerate((3, 8, 13)):
        d.polygon([(x, 10), (x + 5, 4), (x + 5, 30), (x, 36)], fill=LIGHT if i % 2 else GREY, outline=BLACK)
    arrow(d, (20, 20), (27, 20), BLUE, 2, 5)
    d.rectangle([28, 8, 38, 32], fill=WHITE, outline=BLACK)
    d.ellipse([30, 14, 36, 26], fill=DARK)


def f_palette(d):
    rainbow(d, [3, 10, 36, 29])


def f_palette_reset(d):
    rainbow(d, [2, 4, 30, 22])
    badge_reset(d)


def f_pin_studies(d):
    stack(d, [8, 12, 38, 38], 2)
    pin_big(d)


def export_to(d, text):
    tile(d, [2, 2, 24, 24])
    arrow(d, (16, 20), (33, 20), GREEN, 3, 8)
    d.rectangle([2, 27, 37, 38], fill=WHITE, outline=BLACK)
    words(d, text, (20, 33), 9, BLUE)


def f_export_jpeg(d):
    export_to(d, "JPEG")


def f_export_avi(d):
    film(d, [2, 2, 26, 22])
    arrow(d, (18, 18), (35, 18), GREEN, 3, 8)
    d.rectangle([2, 27, 37, 38], fill=WHITE, outline=BLACK)
    words(d, "AVI", (20, 33), 9, BLUE)


def f_record_wizard(d):
    wand(d)
    d.ellipse([2, 2, 16, 16], fill=RED, outline=BLACK)


def f_undo_redo(d):
    turn(d, [4, 2, 36, 26], 180, 350, True, BLUE, 3, 8)
    turn(d, [4, 14, 36, 38], 0, 170, True, BLUE, 3, 8)


def f_profile(d):
    tile(d, [2, 2, 37, 37], body=False)
    d.line([(4, 20), (35, 20)], fill=YELLOW)
    d.line([(4, 30), (10, 30), (14, 24), (18, 10), (22, 12), (26, 28), (35, 30)], fill=GREEN, width=2)


def f_histogram(d):
    bars(d, [6, 14, 26, 20, 10, 4], [5, 4, 37, 34])


def vessel(d, narrow):
    top = [(2, 12), (14, 12), (18, 12 + narrow), (22, 12 + narrow), (26, 12), (38, 12)]
    bottom = [(38, 28), (26, 28), (22, 28 - narrow), (18, 28 - narrow), (14, 28), (2, 28)]
    d.polygon(top + bottom, fill=(208, 64, 64), outline=BLACK)


def f_qca(d):
    vessel(d, 6)
    d.line([(20, 4), (20, 18)], fill=BLUE, width=2)
    d.line([(20, 22), (20, 36)], fill=BLUE, width=2)
    head(d, (20, 18), 90, 5, BLUE)
    head(d, (20, 22), 270, 5, BLUE)


def f_lva(d):
    d.chord([4, 2, 36, 38], 270, 160, fill=(208, 64, 64), outline=BLACK)
    d.chord([10, 8, 30, 32], 270, 160, fill=(240, 160, 160), outline=BLACK)
    words(d, "LV", (18, 19), 10)


def f_dsa(d):
    d.rectangle([2, 2, 37, 37], fill=(200, 200, 200), outline=BLACK)
    d.line([(20, 37), (20, 22), (10, 8)], fill=BLACK, width=3)
    d.line([(20, 22), (30, 10)], fill=BLACK, width=3)
    d.line([(25, 16), (34, 18)], fill=BLACK, width=2)
    d.line([(14, 14), (5, 16)], fill=BLACK, width=2)


def f_load_snapshot(d):
    camera(d, (2, 8, 28, 28))
    arrow(d, (26, 32), (26, 20), GREEN, 3, 0)
    head(d, (26, 38), 90, 8, GREEN)
    d.line([(26, 20), (26, 33)], fill=GREEN, width=3)


def f_take_snapshot(d):
    camera(d)


def f_voice_setup(d):
    microphone_big(d)
    gear(d, 30, 30, 9)


def f_ecg(d):
    d.rectangle([1, 5, 38, 34], fill=WHITE, outline=BLACK)
    for x in range(5, 38, 6):
        d.line([(x, 6), (x, 33)], fill=(255, 200, 200))
    d.line([(2, 22), (10, 22), (12, 19), (14, 22), (17, 22), (19, 8), (21, 30), (23, 22), (28, 22), (31, 18),
            (34, 22), (37, 22)], fill=BLACK, width=2)


def f_report_page(d):
    sheet(d, [3, 2, 28, 36])
    d.ellipse([20, 20, 38, 38], fill=(96, 160, 255), outline=BLACK)
    d.ellipse([25, 20, 33, 38], outline=BLACK)
    d.line([(20, 29), (38, 29)], fill=BLACK)


def sr_tree(d, x=8, y=10):
    d.rectangle([x, y, x + 6, y + 4], fill=BLUE)
    for yy in (y + 8, y + 14, y + 20):
        d.line([(x + 3, y + 4), (x + 3, yy + 2), (x + 8, yy + 2)], fill=BLACK)
        d.rectangle([x + 9, yy, x + 18, yy + 4], fill=GREEN)


def f_structured_report(d):
    sheet(d, [5, 2, 34, 37], lines=False)
    sr_tree(d)


def f_schedule_snapshot(d):
    calendar(d, (2, 4, 30, 33))
    camera(d, (18, 24, 38, 38))


def f_service(d):
    wrench(d)


def f_transmit(d):
    monitor(d, [1, 4, 17, 22], inner=False)
    monitor(d, [22, 18, 38, 36], inner=False)
    arrow(d, (10, 28), (19, 28), GREEN, 3, 7)
    d.line([(10, 24), (10, 28)], fill=GREEN, width=3)
    stack(d, [22, 2, 36, 14], 2, 2, False)


def f_split_study(d):
    stack(d, [1, 12, 15, 28], 2, 3, False)
    arrow(d, (16, 20), (26, 8), BLUE, 2, 6)
    arrow(d, (16, 20), (26, 32), BLUE, 2, 6)
    tile(d, [27, 1, 38, 13], False)
    tile(d, [27, 26, 38, 38], False)


def f_segment_study(d):
    stack(d, [4, 4, 34, 34], 3, 4)
    d.line([(2, 22), (38, 18)], fill=RED, width=2)
    for x in range(2, 38, 5):
        d.line([(x, 22 - (x - 2) // 9), (x + 2, 22 - (x - 2) // 9)], fill=CYAN, width=2)


def f_combine_series(d):
    tile(d, [1, 1, 12, 13], False)
    tile(d, [1, 26, 12, 38], False)
    arrow(d, (12, 8), (22, 18), BLUE, 2, 6)
    arrow(d, (12, 32), (22, 22), BLUE, 2, 6)
    stack(d, [23, 12, 38, 30], 2, 3, False)


def f_site_protocols(d):
    grid(d, [2, 14, 37, 37], 2, 2)
    d.line([(6, 12), (20, 5), (34, 12)], fill=BLACK, width=2)
    d.line([(6, 12), (34, 12)], fill=BLACK, width=2)
    d.arc([17, 0, 24, 7], 180, 90, fill=BLACK, width=2)


def f_link_slices(d):
    for x in (2, 6, 10):
        d.polygon([(x, 12), (x + 4, 6), (x + 4, 30), (x, 36)], fill=GREY, outline=BLACK)
    d.rounded_rectangle([16, 12, 30, 22], radius=4, outline=BLACK, width=3)
    d.rounded_rectangle([24, 18, 38, 28], radius=4, outline=DARK, width=3)


def f_split_phases(d):
    stack(d, [1, 10, 15, 26], 2, 3, False)
    arrow(d, (16, 18), (22, 18), BLUE, 2, 5)
    for i, c in enumerate(((255, 96, 96), (96, 208, 96), (96, 128, 255))):
        d.rectangle([24, 3 + 12 * i, 38, 12 + 12 * i], fill=c, outline=BLACK)


def f_roi_volume(d):
    for i, y in enumerate((24, 16, 8)):
        d.ellipse([6 + 2 * i, y, 30 - 2 * i, y + 10], outline=GREEN, width=2)
    words(d, "V", (34, 34), 11, BLUE)


def f_window_level_dr(d):
    disc(d, [2, 2, 26, 26])
    d.rectangle([16, 26, 39, 39], fill=WHITE, outline=BLACK)
    words(d, "DR", (28, 33), 9, BLUE)


def f_sort(d):
    words(d, "A", (8, 9), 12)
    words(d, "Z", (8, 30), 12)
    d.line([(24, 4), (24, 30)], fill=BLUE, width=3)
    head(d, (24, 37), 90, 9, BLUE)
    d.line([(30, 6), (37, 6)], fill=BLACK, width=2)
    d.line([(30, 14), (37, 14)], fill=BLACK, width=2)


def f_edit_preliminary(d):
    sheet(d, [3, 2, 30, 37])
    pencil(d, (18, 34), 16)


def f_view_sr(d):
    sheet(d, [2, 2, 28, 37], lines=False)
    sr_tree(d, 5, 8)
    magnifier(d, 28, 26, 7)


def f_retrieved_reports(d):
    sheet(d, [12, 2, 37, 37])
    arrow(d, (2, 20), (14, 20), GREEN, 3, 8)


def f_wizard_menu(d):
    d.rectangle([18, 4, 38, 36], fill=WHITE, outline=BLACK)
    for y in (10, 16, 22, 28):
        d.line([(22, y), (35, y)], fill=BLACK, width=2)
    wand(d)


def f_summary_study(d):
    grid(d, [2, 2, 37, 37], 3, 3)
    d.rectangle([20, 20, 39, 39], fill=WHITE, outline=BLACK)
    words(d, "\u03a3", (29, 29), 13, BLUE)


def f_fix_up(d):
    stack(d, [2, 2, 30, 30])
    d.polygon([(8, 36), (36, 8), (40, 12), (12, 40)], fill=SKIN, outline=BLACK)
    d.rectangle([20, 20, 24, 24], fill=WHITE, outline=BLACK)


def f_user_calibration(d):
    ruler_band(d, [2, 26, 37, 36])
    d.ellipse([12, 2, 24, 12], fill=SKIN, outline=BLACK)
    d.chord([6, 12, 30, 34], 180, 360, fill=BLUE, outline=BLACK)


def f_image_pasting(d):
    f_clipboard(d)
    d.polygon([(24, 24), (38, 24), (38, 38), (24, 38)], fill=WHITE, outline=BLACK)
    d.line([(27, 31), (35, 31)], fill=GREEN, width=2)
    d.line([(31, 27), (31, 35)], fill=GREEN, width=2)


def f_import(d):
    tile(d, [14, 2, 38, 26])
    arrow(d, (2, 34), (20, 20), GREEN, 3, 9)


def f_compare(d):
    tile(d, [1, 6, 18, 30])
    tile(d, [21, 6, 38, 30])
    d.rectangle([0, 33, 39, 39], fill=CYAN)
    arrow(d, (14, 36), (4, 36), BLUE, 2, 5)
    arrow(d, (25, 36), (35, 36), BLUE, 2, 5)


def f_teaching_tool(d):
    book(d, PURPLE)
    d.ellipse([22, 22, 39, 39], fill=WHITE, outline=BLACK)
    cross(d, 30, 30, 5, GREEN, 3)


def f_corner_texts(d):
    tile(d, [2, 2, 37, 37])
    for (x, y) in ((4, 5), (4, 9), (25, 5), (4, 30), (25, 30), (25, 34)):
        d.line([(x, y), (x + 9, y)], fill=YELLOW, width=2)


def screens(count):
    def draw(d):
        if count == 1:
            monitor(d, [6, 6, 33, 34])
        elif count == 2:
            monitor(d, [1, 8, 19, 32])
            monitor(d, [20, 8, 38, 32])
        else:
            for i, (x, y) in enumerate(((1, 1), (20, 1), (1, 20), (20, 20))):
                monitor(d, [x, y, x + 18, y + 18], inner=False)
            d.rectangle([3, 3, 36, 13], outline=ORANGE)
    return draw


def f_series_mode(d):
    grid(d, [2, 2, 37, 37], 2, 2)
    d.rectangle([1, 1, 38, 38], outline=ORANGE, width=2)
    stack(d, [4, 4, 18, 18], 2, 2, False)


def f_markup_shown(d):
    d.ellipse([2, 2, 22, 16], outline=GREEN, width=2)
    arrow(d, (4, 34), (18, 22), RED, 2, 6)
    d.chord([16, 22, 39, 36], 180, 360, fill=WHITE, outline=BLACK)
    d.chord([16, 20, 39, 34], 0, 180, fill=WHITE, outline=BLACK)
    d.ellipse([24, 23, 31, 31], fill=BLACK)


def f_series_tray(d):
    tile(d, [2, 2, 37, 24])
    for x in (2, 15, 28):
        tile(d, [x, 28, x + 9, 37], False)


def f_navigation(d):
    for angle, tip in ((270, (20, 2)), (90, (20, 37)), (180, (2, 20)), (0, (37, 20))):
        head(d, tip, angle, 10, BLUE)
    d.rectangle([12, 12, 27, 27], fill=(24, 24, 24), outline=GREY)


def back_turn(d, forward=False):
    """A U-turn: the arrow comes back above where it went, to the left (or right)."""
    def x(v):
        return 39 - v if forward else v
    d.arc([min(x(12), x(36)), 8, max(x(12), x(36)), 34], 90 if forward else 270, 270 if forward else 90, fill=BLUE,
          width=4)
    d.line([(x(24), 8), (x(12), 8)], fill=BLUE, width=4)
    d.line([(x(24), 31), (x(10), 31)], fill=BLUE, width=4)
    head(d, (x(3), 9), 0 if forward else 180, 11, BLUE)


def f_undo(d):
    back_turn(d)


def f_redo(d):
    back_turn(d, True)


def f_pixel_value(d):
    tile(d, [2, 2, 37, 37], body=False)
    cross(d, 12, 12, 7, YELLOW)
    d.rectangle([14, 22, 38, 36], fill=WHITE, outline=BLACK)
    words(d, "123", (26, 29), 9)


def f_switch(dots):
    def draw(d):
        d.rounded_rectangle([4, 12, 35, 28], radius=8, fill=LIGHT, outline=BLACK)
        d.ellipse([21, 13, 34, 27], fill=GREEN, outline=BLACK)
        for i in range(dots):
            d.ellipse([7 + 4 * i, 18, 9 + 4 * i, 21], fill=BLACK)
    return draw


def f_implants(d):
    stem(d)


def f_scope(frames):
    def draw(d):
        size = 22
        left = (40 - (size + 6 * (frames - 1))) // 2
        for j in range(frames):
            x, y = left + 6 * (frames - 1 - j), left + 6 * j
            tile(d, [x, y, x + size, y + size], body=j == frames - 1)
    return draw


def f_exit(d):
    d.rectangle([4, 3, 24, 37], fill=(160, 96, 48), outline=BLACK)
    d.rectangle([20, 19, 22, 21], fill=YELLOW)
    arrow(d, (16, 20), (37, 20), RED, 3, 9)


def f_screen_formats(d):
    grid(d, [3, 3, 36, 36], 2, 2)


def f_priors(d):
    stack(d, [2, 2, 30, 30])
    d.ellipse([20, 20, 39, 39], fill=WHITE, outline=BLACK)
    d.line([(29, 29), (29, 23)], fill=BLACK, width=2)
    d.line([(29, 29), (34, 31)], fill=BLACK, width=2)


def f_not_here(text):
    """A button of a tool this station leaves out: its word, greyed."""
    return f_word(text, 10, GREY)


# Catalogue faces by button: 1000 + (id - 2000) in the catalogue.
TOOL_FACES = {
    2001: f_zoom, 2002: f_cursor, 2003: f_collimate, 2004: f_window_level, 2006: f_invert, 2010: f_configurable_save,
    2011: f_corner_texts, 2012: f_save, 2013: screens(1), 2014: f_series_mode, 2015: f_caliper, 2016: f_angle,
    2019: f_ellipse, 2020: f_region, 2021: f_arrow, 2022: f_freeform, 2023: f_erase, 2024: f_markup_shown,
    2025: f_annotation, 2026: f_rotate(False), 2027: f_rotate(True), 2028: f_rotate_180, 2029: f_flip(True),
    2030: f_flip(False), 2031: f_smooth_rotation, 2032: f_geometry_reset, 2043: f_exit, 2046: f_study_information,
    2050: f_edit_markup, 2051: f_rectangle, 2057: f_full_screen, 2059: f_his_report, 2060: f_screen_formats,
    2065: f_preset, 2069: f_customize, 2090: f_magnify_glass, 2091: None, 2092: f_cine, 2095: f_rearrange_series,
    2096: f_dictate, 2097: f_series_tray, 2098: f_calibrate, 2157: f_link_series, 2164: f_navigation,
    2165: f_image_selection, 2166: f_summary_series, 2167: f_hide_image, 2168: f_delete_image, 2169: f_show_hidden,
    2180: f_undo, 2181: f_redo, 2184: f_tab_toggle, 2185: f_study_reset, 2187: f_zoom_pixel, 2188: f_true_size,
    2189: f_rearrange_images, 2190: f_enhance, 2191: f_keywords, 2192: f_teaching_file, 2193: f_print,
    2194: f_interpolation, 2195: f_equalize, 2196: f_clipboard, 2197: f_edit_dicom, 2204: f_help,
    2205: f_priors, 2206: f_markup_reset, 2207: f_window_level_reset, 2208: f_line_arrow, 2209: f_thick_arrow,
    2210: f_auto_window_level, 2211: f_schedule, 2212: f_magnify_rectangle, 2213: f_magnify_reset, 2214: f_mpr,
    2215: f_comments, 2216: f_not_here("n/a"), 2217: f_bookmark, 2218: f_page_composer, 2219: f_spine,
    2221: f_ortho_caliper, 2222: f_template, 2223: f_cobb, 2224: f_projection, 2225: f_palette,
    2226: f_pixel_value, 2227: f_palette_reset, 2228: f_pin_studies, 2229: f_export_jpeg, 2232: f_undo_redo,
    2233: f_profile, 2234: f_histogram, 2237: f_record_wizard, 2241: f_qca, 2242: f_lva, 2243: f_switch(1),
    2244: f_switch(2), 2248: f_dsa, 2249: f_load_snapshot, 2250: f_take_snapshot, 2251: f_implants,
    2252: f_voice_setup, 2255: f_ecg, 2256: f_report_page, 2261: f_schedule_snapshot, 2262: f_service,
    2265: f_transmit, 2266: f_export_avi, 2268: f_sort, 2269: f_split_study, 2270: f_segment_study,
    2272: f_site_protocols, 2273: f_link_slices, 2274: f_split_phases, 2275: f_roi_volume,
    2276: f_window_level_dr, 2280: f_spine_levels, 2281: f_not_here("n/a"), 2282: f_edit_preliminary,
    2283: f_view_sr, 2284: f_retrieved_reports, 2285: f_wizard_menu, 2287: None, 2288: f_summary_study,
    2289: f_fix_up, 2290: f_user_calibration, 2292: f_dictate, 2294: f_combine_series, 2295: f_image_pasting, 2309: f_import,
    2310: None, 2312: f_compare, 2313: f_teaching_tool, 2400: f_scope(1), 2405: f_structured_report,
    2450: f_switch(3),
}


def f_scout(d):
    tile(d, [14, 2, 38, 38])
    d.rectangle([1, 8, 12, 32], fill=(24, 24, 24), outline=GREY)
    for y in (12, 18, 24, 30):
        d.line([(15, y), (37, y)], fill=YELLOW)
    d.line([(2, 20), (11, 20)], fill=YELLOW, width=2)


def f_tray_report(d):
    for y in (3, 14, 25):
        tile(d, [2, y, 12, y + 9], False)
        d.line([(15, y + 3), (37, y + 3)], fill=BLACK, width=2)
        d.line([(15, y + 7), (30, y + 7)], fill=GREY, width=2)


def f_sort_tray(d):
    for x in (2, 14, 26):
        tile(d, [x, 2, x + 10, 14], False)
    words(d, "1", (7, 8), 8, WHITE)
    words(d, "2", (19, 8), 8, WHITE)
    words(d, "3", (31, 8), 8, WHITE)
    arrow(d, (4, 28), (34, 28), BLUE, 4, 10)


TOOL_FACES.update({2091: f_scout, 2287: f_tray_report, 2268: f_sort_tray, 2310: f_sort})

# The faces of further states that mean something else than the first.
STATE_FACES = {
    1451: f_multiline_cursor,  # the cursor's multi-line state
    1452: screens(2),  # a study over two screens
    1453: screens(4),  # a study over all screens
    1454: f_scope(2),  # the series scope
    1455: f_scope(3),  # the study scope
}


# --- the faces other windows show (the trays, the cine panel and its page of
# the customisation sheet, the wizards, the study list button) ------------------------------------------


def play(d):
    d.polygon([(11, 5), (11, 35), (33, 20)], fill=GREEN, outline=BLACK)


def stop(d):
    d.rectangle([9, 7, 16, 33], fill=DARK, outline=BLACK)
    d.rectangle([23, 7, 30, 33], fill=DARK, outline=BLACK)


def step(forward, bar=False, double=False):
    """A triangle (two for a page) pointing back or forward, a bar for the end."""
    def draw(d):
        sign = 1 if forward else -1
        tips = (30, 20) if not double else (24, 34)
        for k, tip_x in enumerate(tips):
            x = tip_x if forward else 40 - tip_x
            d.polygon([(x, 20), (x - sign * 16, 8), (x - sign * 16, 32)], fill=BLUE, outline=BLACK)
        if bar:
            x = 33 if forward else 6
            d.rectangle([x - 1, 8, x + 2, 32], fill=BLUE, outline=BLACK)
    return draw


def series_step(forward, page):
    def draw(d):
        stack(d, [2 if forward else 14, 8, 26 if forward else 38, 32], 2, 3, False)
        x = 26 if forward else 14
        sign = 1 if forward else -1
        for k in range(2 if page else 1):
            tip = x + sign * (12 + 6 * k)
            d.polygon([(tip, 20), (tip - sign * 10, 12), (tip - sign * 10, 28)], fill=BLUE, outline=BLACK)
    return draw


def shift(angle):
    def draw(d):
        tile(d, [8, 8, 31, 31], False)
        import math
        a = math.radians(angle)
        tip = (20 + 18 * math.cos(a), 20 + 18 * math.sin(a))
        back = (20 + 4 * math.cos(a), 20 + 4 * math.sin(a))
        arrow(d, back, tip, YELLOW, 3, 10)
    return draw


def f_loop(d):
    turn(d, [4, 6, 36, 34], 200, 160, True, BLUE, 3, 8)


def f_rock(d):
    d.line([(6, 20), (34, 20)], fill=BLUE, width=3)
    head(d, (3, 20), 180, 9, BLUE)
    head(d, (37, 20), 0, 9, BLUE)
    d.line([(20, 10), (20, 30)], fill=GREY)


def f_pin_loose(d):
    d.polygon([(4, 14), (10, 14), (14, 18), (26, 18), (30, 14), (30, 26), (26, 22), (14, 22), (10, 26), (4, 26)],
              fill=RED, outline=BLACK)
    d.line([(30, 20), (38, 20)], fill=DARK, width=2)


def f_one_series(d):
    stack(d, [8, 6, 32, 34], 1, 0)
    film(d, [2, 30, 38, 39])


def f_all_series(d):
    stack(d, [4, 2, 36, 30], 3, 4)
    film(d, [2, 30, 38, 39])


def f_pan(d):
    for angle, tip in ((270, (20, 1)), (90, (20, 38)), (180, (1, 20)), (0, (38, 20))):
        head(d, tip, angle, 9, BLACK)
    d.line([(20, 6), (20, 34)], fill=BLACK, width=3)
    d.line([(6, 20), (34, 20)], fill=BLACK, width=3)


def f_sharpen(d):
    d.line([(2, 30), (14, 30), (14, 10), (26, 10), (26, 30), (38, 30)], fill=BLACK, width=3)
    d.polygon([(30, 2), (38, 2), (38, 10)], fill=YELLOW, outline=BLACK)


def f_speed(d):
    d.pieslice([2, 6, 38, 42], 180, 360, fill=WHITE, outline=BLACK)
    for a in range(200, 360, 30):
        import math
        r = math.radians(a)
        d.line([(20 + 15 * math.cos(r), 24 + 15 * math.sin(r)), (20 + 18 * math.cos(r), 24 + 18 * math.sin(r))],
               fill=BLACK)
    d.line([(20, 24), (31, 12)], fill=RED, width=3)
    d.rectangle([0, 25, 39, 39], fill=CYAN)
    d.line([(2, 24), (38, 24)], fill=BLACK)


def f_frame_rate(d):
    film(d, [2, 2, 37, 20])
    words(d, "fps", (20, 30), 12)


def f_trim(d):
    film(d, [2, 12, 37, 28])
    d.polygon([(8, 2), (14, 2), (11, 8)], fill=RED)
    d.polygon([(26, 2), (32, 2), (29, 8)], fill=RED)
    d.line([(11, 8), (11, 34)], fill=RED, width=2)
    d.line([(29, 8), (29, 34)], fill=RED, width=2)


def f_contrast(d):
    d.ellipse([4, 4, 35, 35], fill=WHITE, outline=BLACK)
    d.pieslice([4, 4, 35, 35], 270, 90, fill=BLACK)
    d.ellipse([12, 12, 27, 27], fill=GREY)


def f_tools(d):
    wrench(d)
    d.line([(30, 32), (12, 10)], fill=BLUE, width=4)
    d.polygon([(8, 4), (14, 6), (12, 12), (6, 10)], fill=BLUE)


def f_thumbnails(d):
    grid(d, [3, 3, 36, 36], 2, 2)


def f_tray_marks(displayed):
    """The tray list's small marks: a shown series (green), a second mark (grey)."""
    def draw(d):
        if displayed:
            d.polygon([(2, 2), (37, 2), (37, 37)], fill=GREEN, outline=BLACK)
        else:
            d.ellipse([6, 6, 33, 33], fill=LIGHT, outline=GREY)
    return draw


def f_study_list(priors):
    def draw(d):
        d.rectangle([3, 4, 36, 35], fill=WHITE, outline=BLACK)
        for y in (9, 16, 23, 30):
            d.line([(7, y), (32, y)], fill=GREY, width=2)
        if priors:
            d.ellipse([20, 20, 39, 39], fill=WHITE, outline=BLACK)
            d.line([(29, 29), (29, 23)], fill=BLACK, width=2)
            d.line([(29, 29), (34, 31)], fill=BLACK, width=2)
    return draw


def f_wizard_image(colour, mark):
    """The wizards' own button pictures: a wand with a coloured star and a sign."""
    def draw(d):
        d.line([(4, 36), (20, 20)], fill=BLACK, width=4)
        d.line([(17, 23), (20, 20)], fill=WHITE, width=4)
        d.polygon([(28, 2), (31, 10), (39, 11), (33, 16), (35, 24), (28, 20), (21, 24), (23, 16), (17, 11),
                   (25, 10)], fill=colour, outline=BLACK)
        words(d, mark, (29, 32), 11)
    return draw


OTHER_FACES = {
    10: lambda d: magnifier(d, 16, 16, 11),  # the cine panel's zoom label
    17: f_invert,  # the cine panel's invert
    49: f_tools,  # the cine page's tools
    71: f_sharpen,  # the cine panel's sharpening
    99: step(False, bar=True),  # the series tray's first page
    100: step(True, bar=True),  # its last page
    110: shift(90),  # the cine panel's shift down
    124: step(False),  # back: previous frame, page or series, direction
    141: step(True),  # forward
    149: shift(270),  # shift up
    183: f_study_list(True),  # the study list button when the patient has priors
    197: f_navigation,  # the cine page's navigation
    251: f_rock,  # the cine loop button's second state: rock back and forth
    253: lambda d: pin_big(d),  # the cine panel pinned
    254: f_pin_loose,  # and loose
    255: f_loop,  # loop through the images
    327: f_one_series,  # cine of one series
    328: f_all_series,  # cine of all series
    329: f_pan,  # the cine page's panning
    462: f_thumbnails,  # the series tray's icon view
    463: f_tray_report,  # its report view
    464: f_tray_marks(True),  # the image tray's marks
    465: f_tray_marks(False),
    541: f_speed,  # the cine panel's speed
    542: f_frame_rate,  # the cine page's frame rate
    544: f_trim,  # its trim
    545: f_study_list(False),  # the study list button
    576: f_contrast,  # the cine page's contrast
}
for _ident in (562, 556, 568, 574):
    OTHER_FACES[_ident] = play
for _ident in (563, 557, 569, 575):
    OTHER_FACES[_ident] = stop
for _ident in (558, 552, 564, 570):
    OTHER_FACES[_ident] = series_step(False, False)
for _ident in (559, 553, 565, 571):
    OTHER_FACES[_ident] = series_step(True, False)
for _ident in (560, 554, 566, 572):
    OTHER_FACES[_ident] = series_step(False, True)
for _ident in (561, 555, 567, 573):
    OTHER_FACES[_ident] = series_step(True, True)
for _k, (_colour, _mark) in enumerate(((RED, "1"), (GREEN, "2"), (BLUE, "3"), (YELLOW, "4"), (ORANGE, "5"),
                                      (PURPLE, "6"))):
    OTHER_FACES[294 + _k] = f_wizard_image(_colour, _mark)


# --- the buttons the dialogs make from their own tables -----------------------------------------------

def lit(draw):
    """A toggle's second state: its first face framed in orange."""
    def make(d):
        draw(d)
        d.rectangle([0, 0, 39, 39], outline=ORANGE, width=2)
    return make


def f_dock(docked):
    def draw(d):
        d.rectangle([2, 2, 37, 37], fill=(24, 24, 24), outline=BLACK)
        if docked:
            d.rectangle([3, 26, 36, 36], fill=LIGHT, outline=BLACK)
            tile(d, [6, 27, 15, 35], False)
            arrow(d, (20, 6), (20, 22), BLUE, 2, 6)
        else:
            d.rectangle([12, 8, 38, 22], fill=LIGHT, outline=BLACK)
            tile(d, [15, 10, 24, 20], False)
            arrow(d, (8, 34), (8, 14), BLUE, 2, 6)
    return draw


def f_scout_lines(d):
    tile(d, [2, 2, 37, 37])
    for y in (8, 14, 20, 26, 32):
        d.line([(3, y), (36, y)], fill=YELLOW)


def f_apply_label(d):
    vertebrae(d, 4, labels=False)
    d.polygon([(20, 14), (30, 14), (36, 19), (30, 24), (20, 24)], fill=YELLOW, outline=BLACK)
    d.line([(24, 30), (27, 34), (35, 26)], fill=GREEN, width=3)


def f_skip_label(d):
    vertebrae(d, 4, labels=False)
    d.arc([18, 6, 38, 34], 270, 90, fill=BLUE, width=3)
    head(d, (28, 34), 180, 8, BLUE)


def f_report_list(d):
    for k in range(3):
        sheet(d, [4 + 5 * k, 2 + 5 * k, 26 + 5 * k, 28 + 5 * k], lines=k == 2)


def f_report_templates(d):
    sheet(d, [6, 2, 34, 38], lines=False)
    for y in (8, 20, 30):
        d.rectangle([9, y, 22, y + 2], fill=BLUE)
        d.line([(9, y + 5), (30, y + 5)], fill=GREY)


def f_report_view(kind):
    """The report shown whole (0), in summary (1), or only to read (2)."""
    def draw(d):
        sheet(d, [6, 2, 34, 38], lines=kind == 0)
        if kind == 1:
            for y in (12, 20):
                d.line([(9, y), (24, y)], fill=BLACK, width=2)
        if kind == 2:
            for y in (11, 15, 19):
                d.line([(9, y), (30, y)], fill=GREY)
            d.rectangle([18, 26, 32, 37], fill=YELLOW, outline=BLACK)
            d.arc([20, 19, 30, 31], 180, 360, fill=BLACK, width=2)
    return draw


def f_properties(d):
    sheet(d, [2, 2, 26, 34])
    gear(d, 28, 28, 10)


def f_regroup(d):
    stack(d, [2, 2, 18, 18], 2, 3)
    stack(d, [2, 22, 18, 38], 2, 3)
    arrow(d, (19, 10), (30, 18), BLUE, 2, 6)
    arrow(d, (19, 30), (30, 22), BLUE, 2, 6)
    d.rectangle([31, 12, 38, 28], fill=(24, 24, 24), outline=GREY)


def f_series_mode_each(d):
    grid(d, [2, 2, 37, 37], 2, 2)
    for x, y in ((4, 4), (21, 4), (4, 21), (21, 21)):
        stack(d, [x, y, x + 14, y + 14], 2, 2, False)


DIALOG_FACES = {
    21: f_save,  # the report dialogs' save
    22: screens(1), 171: screens(2), 172: screens(4),  # the screen page's study over one, two, all screens
    24: f_series_mode, 173: f_series_mode_each,  # its series mode, one series or each
    31: f_erase,  # the spine labels' erase
    40: f_exit,  # the print and report dialogs' close
    74: f_print,  # their print
    160: f_report_view(2), 162: f_report_view(0), 284: f_report_view(1),  # the report's views
    188: f_spine,  # the scout's spine labels
    203: f_scout_lines,  # the scout's lines of every slice
    205: f_window_level,  # the scout's window level
    206: f_dock(False), 207: f_dock(True),  # the scout window loose and docked
    208: lit(f_collimate), 209: f_collimate,  # the scout's crop
    210: f_summary_series,  # the scout's summary series
    211: lit(f_navigation), 212: f_navigation,  # the scout's navigation
    213: f_apply_label, 214: f_skip_label, 215: f_undo,  # the spine labels' apply, skip, undo
    221: f_regroup, 222: lit(f_regroup),  # the screen page's regrouping
    263: f_report_list,  # the reports of the study
    264: f_report_templates,  # the report's templates
    359: f_properties,  # the printer's properties
}
OTHER_FACES.update(DIALOG_FACES)

def tool_pictures():
    """Every face above as a picture maker by bitmap id."""
    pictures = {}
    for button, draw in TOOL_FACES.items():
        pictures[1000 + button - 2000] = face(draw)
    for ident, draw in list(STATE_FACES.items()) + list(OTHER_FACES.items()):
        pictures[ident] = face(draw)
    return pictures


# --- the cells' marks (icons, 32 x 32, clear around the mark) ---------------------------------------------


def icon_canvas():
    image = Image.new("RGBA", (32, 32), CLEAR)
    return image, ImageDraw.Draw(image)


def icon(draw):
    def make():
        image, d = icon_canvas()
        draw(d)
        return image
    return make


def geometry(code):
    """An upright F turned by quarter turns to the right, mirrored first from code 4 on."""
    def make():
        image, d = icon_canvas()
        d.rectangle([4, 4, 27, 27], fill=(0, 0, 0, 255), outline=(255, 255, 255, 255))
        d.rectangle([10, 8, 13, 23], fill=(255, 255, 0, 255))
        d.rectangle([10, 8, 22, 11], fill=(255, 255, 0, 255))
        d.rectangle([10, 14, 19, 17], fill=(255, 255, 0, 255))
        if code >= 4:
            image = image.transpose(Image.FLIP_LEFT_RIGHT)
        for _ in range(code % 4):
            image = image.transpose(Image.ROTATE_270)
        return image
    return make


def dot(colour):
    def draw(d):
        d.ellipse([8, 8, 23, 23], fill=colour + (255,), outline=(0, 0, 0, 255))
    return draw


def i_tab_stop(d):
    d.rectangle([6, 4, 8, 28], fill=(0, 0, 0, 255))
    d.polygon([(9, 4), (26, 9), (9, 15)], fill=(255, 208, 0, 255), outline=(0, 0, 0, 255))


def i_link(broken):
    def draw(d):
        ink = (208, 0, 0, 255) if broken else (255, 255, 255, 255)
        if broken:
            d.rounded_rectangle([1, 12, 13, 23], radius=5, outline=ink, width=3)
            d.rounded_rectangle([18, 8, 30, 19], radius=5, outline=ink, width=3)
        else:
            d.rounded_rectangle([2, 10, 17, 21], radius=5, outline=ink, width=3)
            d.rounded_rectangle([14, 10, 29, 21], radius=5, outline=ink, width=3)
    return draw


def i_pinned(d):
    d.polygon([(12, 2), (20, 2), (19, 6), (19, 13), (23, 18), (9, 18), (13, 13), (13, 6)], fill=(208, 0, 0, 255),
              outline=(0, 0, 0, 255))
    d.line([(16, 18), (16, 30)], fill=(255, 255, 255, 255), width=2)


def i_word(text, colour):
    def draw(d):
        d.rectangle([1, 9, 30, 22], fill=colour + (255,), outline=(0, 0, 0, 255))
        words(d, text, (16, 16), 11, (0, 0, 0, 255))
    return draw


def i_printer(d):
    d.rectangle([9, 4, 22, 12], fill=(255, 255, 255, 255), outline=(0, 0, 0, 255))
    d.rectangle([3, 11, 28, 22], fill=(176, 176, 176, 255), outline=(0, 0, 0, 255))
    d.rectangle([8, 19, 23, 28], fill=(255, 255, 255, 255), outline=(0, 0, 0, 255))


def i_invert(d):
    d.rectangle([4, 4, 15, 27], fill=(0, 0, 0, 255), outline=(255, 255, 255, 255))
    d.rectangle([16, 4, 27, 27], fill=(255, 255, 255, 255), outline=(0, 0, 0, 255))


def i_projection(d):
    # Opaque: the mark is found on a grab of the cell whatever lies under it.
    d.rectangle([0, 0, 31, 31], fill=(255, 255, 208, 255), outline=(0, 0, 0, 255))
    for x in (4, 8, 12):
        d.polygon([(x, 8), (x + 4, 4), (x + 4, 24), (x, 28)], fill=(176, 176, 176, 255), outline=(0, 0, 0, 255))
    d.rectangle([20, 6, 28, 26], fill=(255, 255, 255, 255), outline=(0, 0, 0, 255))


ICONS = {
    20010: icon(i_tab_stop),  # the tab stop
    20012: icon(i_link(False)),  # linked series
    20011: icon(i_link(True)),  # a linked series out of step
    20015: icon(dot((255, 128, 0))),  # the selection dot
    20014: icon(i_pinned),  # a pinned study
    20017: icon(i_word("\u03a3", (255, 255, 255))),  # in the summary series
    20032: icon(i_printer),  # on the page being composed
    20034: icon(i_projection),  # projected
    20043: icon(i_invert),  # inverted
}
for _code, _ident in enumerate((20036, 20037, 20035, 20039, 20041, 20038, 20040), 1):
    ICONS[_ident] = geometry(_code)
# The marks no tool of the station shows: coloured dots, each its own hue.
for _k, _ident in enumerate([i for i in range(20000, 20045) if i not in ICONS and i != 20013]):
    _hue = (_k * 47) % 360
    import colorsys
    _r, _g, _b = colorsys.hsv_to_rgb(_hue / 360.0, 0.8, 0.95)
    ICONS[_ident] = icon(dot((int(_r * 255), int(_g * 255), int(_b * 255))))


# --- further cursors ---------------------------------------------------------------------------------------


def plain_pointer():
    image, d = cursor_canvas()
    d.polygon([(1, 1), (1, 16), (5, 12), (8, 18), (10, 17), (7, 11), (12, 11)], fill=PAPER, outline=INK)
    return image


def refused_pointer():
    image, d = cursor_canvas()
    d.polygon([(1, 1), (1, 16), (5, 12), (8, 18), (10, 17), (7, 11), (12, 11)], fill=PAPER, outline=INK)
    d.ellipse([14, 14, 30, 30], fill=PAPER, outline=INK, width=3)
    d.line([(18, 26), (26, 18)], fill=INK, width=3)
    return image


def roam():
    image, d = cursor_canvas()
    d.line([(17, 17), (25, 25)], fill=INK, width=4)
    d.ellipse([2, 2, 20, 20], fill=PAPER, outline=INK, width=2)
    d.line([(6, 11), (16, 11)], fill=INK, width=2)
    d.line([(11, 6), (11, 16)], fill=INK, width=2)
    return image


CURSORS.update({10006: plain_pointer, 10019: refused_pointer, 10011: roam})


def contact_sheet(path, drawn):
    """The pictures in rows of twelve, cyan and clear made the face's grey."""
    face, cell, columns = (212, 208, 200), 92, 12
    rows = (len(drawn) + columns - 1) // columns
    out = Image.new("RGB", (columns * cell, rows * (cell + 10)), (160, 160, 160))
    d = ImageDraw.Draw(out)
    for k, (label, picture) in enumerate(drawn):
        picture = picture.convert("RGBA")
        keyed = Image.new("RGBA", picture.size, face + (255,))
        cyan = Image.new("RGBA", picture.size, CYAN + (255,))
        mask = Image.eval(ImageChops.difference(picture, cyan).convert("L"), lambda v: 255 if v else 0)
        keyed.paste(picture, (0, 0), ImageChops.multiply(mask, picture.getchannel("A")))
        x, y = (k % columns) * cell + 4, (k // columns) * (cell + 10) + 2
        out.paste(keyed.convert("RGB").resize((picture.width * 2, picture.height * 2), Image.NEAREST), (x, y))
        d.text((x, y + 82), label, fill=BLACK)
    out.save(path)


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    pictures = dict(PICTURES)
    for ident, draw in tool_pictures().items():
        if ident in pictures:
            print("draw-pictures.py: bitmap %d drawn twice" % ident, file=sys.stderr)
            return 1
        pictures[ident] = draw
    if len(sys.argv) > 2 and sys.argv[1] == "--sheet":
        drawn = [(str(i), pictures[i]()) for i in sorted(pictures)] + [(str(i), ICONS[i]()) for i in sorted(ICONS)]
        contact_sheet(sys.argv[2], drawn + [(str(i), CURSORS[i]()) for i in sorted(CURSORS)])
        return 0
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(top, "resources", "zeltog32", "pictures")
    os.makedirs(folder, exist_ok=True)
    for ident, draw in sorted(pictures.items()):
        draw().save(os.path.join(folder, "bitmap.%d.png" % ident), optimize=True)
    for ident, draw in sorted(ICONS.items()):
        draw().save(os.path.join(folder, "icon.%d.png" % ident), optimize=True)
    for ident, draw in sorted(CURSORS.items()):
        draw().save(os.path.join(folder, "cursor.%d.png" % ident), optimize=True)
    print("draw-pictures.py: %d pictures in %s" % (len(pictures) + len(ICONS) + len(CURSORS), folder))
    return 0


if __name__ == "__main__":
    sys.exit(main())
