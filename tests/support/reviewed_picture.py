"""What the picture tests share: a grab against the reviewed picture kept
beside its test, which it may differ from in at most 1% of its pixels by
more than 32 in a channel. Imported by the tests' own scripts."""
import os

from PIL import Image


def compare_with_reviewed(grab, grab_path, reviewed_path):
    """The problems found, as lines; none when the grab (an RGB image read
    from grab_path) matches."""
    if not os.path.exists(reviewed_path):
        return ["no reviewed picture %s: look at %s and keep it there" % (reviewed_path, grab_path)]
    reviewed = Image.open(reviewed_path).convert("RGB")
    if reviewed.size != grab.size:
        return ["the grab is %s, the reviewed picture %s" % (grab.size, reviewed.size)]
    a, b = reviewed.load(), grab.load()
    off = sum(1 for y in range(grab.size[1]) for x in range(grab.size[0])
              if max(abs(p - q) for p, q in zip(a[x, y], b[x, y])) > 32)
    total = grab.size[0] * grab.size[1]
    if off * 100 > total:
        return ["%d of %d pixels differ from the reviewed picture by more than 32" % (off, total)]
    return []
