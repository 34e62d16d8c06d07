"""Checks the buttons of a toolbar's picture against what Pillow draws.

Reads one JSON case from the file named by argv[1]:
  grab: the toolbar's window as the screen shows it (PNG)
  buttons: [{"rect": [x, y, w, h], "face": PNG, "kind": "normal" | "hovered" |
            "pressed" | "disabled", "text": true when the face shows text}]
  colours: the system colours "face", "light", "dark", "highlight", "shadow"
  text: {"words", "advances", "blank", "line_height", "ascent", "points", "font",
        "side"}: the text face's words, the station's measures at the point
        size it was drawn at (for each word where each character starts and,
        last, its width), and the font file of its face
  out: a path prefix for the expected picture, the difference and the text

Every button must equal its drawing exactly: the button face, the face
bitmap at (4, 4) (in the disabled look: the face's button-face pixels
white, its other pixels embossed, highlight one pixel down and right, then
shadow in place), a raised edge when hovered, a sunken one when pressed.
A text face is instead compared with Pillow's rendering of the words at the
point size (word-wrapped, centred): at most 3% of its pixels may differ by
more than 64, each line taken at the best of three horizontal places a pixel
apart (the two engines may round a glyph's left bearing apart). Prints what
differs and exits 1 when anything does.
"""
import json
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFont


def rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def ring(draw, left, top, right, bottom, top_left, bottom_right):
    """One ring of an edge over [left, right) x [top, bottom): the top and
    left lines stop one short of the far corners, which the bottom and right
    lines take."""
    draw.line([(left, top), (right - 2, top)], fill=top_left)
    draw.line([(left, top), (left, bottom - 2)], fill=top_left)
    draw.line([(left, bottom - 1), (right - 1, bottom - 1)], fill=bottom_right)
    draw.line([(right - 1, top), (right - 1, bottom - 1)], fill=bottom_right)


def edge(draw, w, h, outer, inner):
    ring(draw, 0, 0, w, h, *outer)
    ring(draw, 1, 1, w - 1, h - 1, *inner)


def disabled(picture, face, c):
    """The face embossed: its button-face pixels whitened, the rest ink."""
    white = (255, 255, 255)
    fw, fh = face.size
    ink = [(x, y) for y in range(fh) for x in range(fw)
           if face.getpixel((x, y)) != c["face"] and face.getpixel((x, y)) != white]
    for x, y in ink:
        picture.putpixel((4 + x + 1, 4 + y + 1), c["highlight"])
    for x, y in ink:
        picture.putpixel((4 + x, 4 + y), c["shadow"])


def text_face(t):
    """Pillow's rendering of the words, wrapped at the face's width and
    centred, one line height a line, each character where the station's
    measures put it."""
    side, blank, height = t["side"], t["blank"], t["line_height"]
    widths = [a[-1] for a in t["advances"]]
    font = ImageFont.truetype(t["font"], t["points"] * 96 // 72)
    lines, x, first, n = [], 0, 0, 0
    for i, w in enumerate(widths):
        x += w + (blank if n else 0)
        if x > side:
            lines.append((first, n))
            first, x, n = i, w, 1
        else:
            n += 1
    lines.append((first, n))
    top = int((side - height * len(lines)) / 2)
    rendered = []
    for first, n in lines:
        picture = Image.new("RGB", (side, side), (255, 255, 255))
        draw = ImageDraw.Draw(picture)
        width = sum(widths[first:first + n]) + blank * (n - 1)
        x = int((side - width) / 2)
        for i in range(first, first + n):
            for c, start in zip(t["words"][i], t["advances"][i]):
                draw.text((x + start, top + t["ascent"]), c, font=font, fill=(0, 0, 0), anchor="ls")
            x += widths[i] + blank
        rendered.append((picture, max(top, 0), min(top + height, side)))
        top += height
    return rendered


def text_off(rendered, drawn, side):
    """Pixels off by more than 64 between Pillow's lines and the face, each
    line at its best place; with the picture those places make."""
    best_picture = Image.new("RGB", (side, side), (255, 255, 255))
    off = 0
    for picture, top, bottom in rendered:
        if bottom <= top:
            continue
        band = (0, top, side, bottom)
        shown = drawn.crop(band)
        counts = []
        for dx in (0, -1, 1):
            moved = ImageChops.offset(picture, dx, 0).crop(band)
            counts.append((sum(1 for p in ImageChops.difference(moved, shown).getdata() if max(p) > 64), dx, moved))
        count, dx, moved = min(counts, key=lambda c: (c[0], abs(c[1])))
        off += count
        best_picture.paste(moved, (0, top))
    return off, best_picture


def main():
    case = json.load(open(sys.argv[1]))
    c = {k: rgb(v) for k, v in case["colours"].items()}
    grab = Image.open(case["grab"]).convert("RGB")
    expected = grab.copy()
    failures = []
    for b in case["buttons"]:
        x, y, w, h = b["rect"]
        face = Image.open(b["face"]).convert("RGB")
        picture = Image.new("RGB", (w, h), c["face"])
        if b["kind"] == "disabled":
            disabled(picture, face, c)
        else:
            picture.paste(face, (4, 4))
        draw = ImageDraw.Draw(picture)
        if b["kind"] == "hovered":
            edge(draw, w, h, (c["light"], c["dark"]), (c["highlight"], c["shadow"]))
        if b["kind"] == "pressed":
            edge(draw, w, h, (c["shadow"], c["highlight"]), (c["dark"], c["light"]))
        shown = grab.crop((x, y, x + w, y + h))
        if b.get("text"):
            side = case["text"]["side"]
            drawn = shown.crop((4, 4, 4 + side, 4 + side))
            drawn.save(case["out"] + "_text_station.png")
            off, rendered = text_off(text_face(case["text"]), drawn, side)
            rendered.save(case["out"] + "_text_pillow.png")
            share = off / float(side * side)
            print("text face: %d of %d pixels off by more than 64 (%.1f%%)" % (off, side * side, 100 * share))
            if share > 0.03:
                failures.append("the text face differs from Pillow's rendering in %.1f%% of its pixels"
                                % (100 * share))
            # Around the face the button must be exact.
            picture.paste(drawn, (4, 4))
        expected.paste(picture, (x, y))
        diff = ImageChops.difference(picture, shown)
        box = diff.getbbox()
        if box:
            px, py = box[0], box[1]
            failures.append("%s button at %d,%d: first difference at (%d, %d): drawn %s, expected %s"
                            % (b["kind"], x, y, px, py, shown.getpixel((px, py)), picture.getpixel((px, py))))
    expected.save(case["out"] + "_expected.png")
    ImageChops.difference(expected, grab).point(lambda v: 255 if v else 0).save(case["out"] + "_diff.png")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
