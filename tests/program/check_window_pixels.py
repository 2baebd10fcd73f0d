#!/usr/bin/env python3
"""Checks a screenshot of the main window's client area against the window's design.

  check_window_pixels.py SHOT.png --dpi D --dot red|orange|green|grey
      --button disabled|idle|recording [--title-ink W --title-substitute W] [--differs OTHER.png]

The card outlines and the take button's rectangle must lie within 1 pixel of the layout's
rectangles, each card grey inside and white outside; the status dot, the take button and the
meters in their colours; the title's ink as wide as the embedded face draws it (and not as a
substitute face would). --differs: the take button's text changed against another shot (the
take's time counts). Prints one line per failed check; exit 0 when all pass.
"""
import argparse
import subprocess
import sys

WHITE = (255, 255, 255)
CARD = (243, 244, 246)
TRACK = (222, 224, 228)
DOTS = {"red": (200, 66, 51), "orange": (242, 110, 34), "green": (46, 160, 90), "grey": (128, 131, 140)}
BUTTONS = {"disabled": (190, 192, 198), "idle": (242, 110, 34), "recording": (200, 66, 51)}
FILLS = ((242, 110, 34), (200, 66, 51))


class Image:
    def __init__(self, path):
        data = subprocess.run(["convert", path, "ppm:-"], check=True, capture_output=True).stdout
        fields, at = [], 0
        while len(fields) < 4:  # P6, width, height, maximum; comments do not occur here
            while data[at:at + 1].isspace():
                at += 1
            start = at
            while not data[at:at + 1].isspace():
                at += 1
            fields.append(data[start:at])
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[at + 1:]

    def at(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            return None
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])


def scaler(dpi):
    # MulDiv rounding: half away from zero; every term of a sum scaled on its own.
    return lambda v: (v * dpi + 48) // 96


def layout(dpi):
    s = scaler(dpi)
    left, right = s(18), s(440) - s(18)
    status = (left, s(96), right, s(96) + s(70))
    y1 = status[3] + s(12)
    screen = (left, y1, right, y1 + s(150))
    meters = (left + s(12), y1 + s(106), right - s(12), y1 + s(140))
    y2 = screen[3] + s(12)
    take = (left, y2, right, y2 + s(92))
    inner_width = s(440) - 2 * s(18)
    button = (left + s(12), y2 + s(12), left + s(12) + inner_width - s(24), y2 + s(12) + s(42))
    inner = (left + s(12), s(96) + s(10), right - s(12), s(96) + s(64))
    return {"status": status, "screen": screen, "take": take, "meters": meters, "button": button, "inner": inner}


# The oracle itself: at 125 % every term rounds on its own (s(18) = 23 from 22.5).
assert layout(120)["status"] == (23, 120, 527, 208)

failures = []


def expect(ok, what):
    if not ok:
        failures.append(what)
    return ok


def first(image, points, colour):
    for x, y in points:
        if image.at(x, y) == colour:
            return x, y
    return None


def check_edges(image, name, rect, colour, ground, margin, probe_x, probe_y):
    """Walks in from the ground on both axes; the first pixel of colour is the edge."""
    l, t, r, b = rect
    walks = {
        "left": ([(x, probe_y) for x in range(l - margin, r)], l, 0),
        "right": ([(x, probe_y) for x in range(r - 1 + margin, l, -1)], r - 1, 0),
        "top": ([(probe_x, y) for y in range(t - margin, b)], t, 1),
        "bottom": ([(probe_x, y) for y in range(b - 1 + margin, t, -1)], b - 1, 1),
    }
    for side, (points, want, axis) in walks.items():
        start = image.at(*points[0])
        expect(start == ground, f"{name}: {ground} outside its {side} edge, found {start} at {points[0]}")
        hit = first(image, points, colour)
        expect(hit is not None and abs(hit[axis] - want) <= 1,
               f"{name}: {side} edge at {hit[axis] if hit else None}, designed {want}")


def ink_box(image, rect):
    l, t, r, b = rect
    xs, ys = [], []
    for y in range(t, b):
        for x in range(l, r):
            p = image.at(x, y)
            if p and (p[0] * 299 + p[1] * 587 + p[2] * 114) // 1000 < 128:
                xs.append(x)
                ys.append(y)
    return (max(xs) - min(xs) + 1, max(ys) - min(ys) + 1) if xs else (0, 0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("shot")
    ap.add_argument("--dpi", type=int, required=True)
    ap.add_argument("--dot", choices=DOTS, required=True)
    ap.add_argument("--button", choices=BUTTONS, required=True)
    ap.add_argument("--title-ink", type=int)
    ap.add_argument("--title-substitute", type=int)
    ap.add_argument("--differs")
    a = ap.parse_args()
    s = scaler(a.dpi)
    image = Image(a.shot)
    L = layout(a.dpi)
    expect((image.width, image.height) == (s(440), s(540)), f"client size {image.width}x{image.height}")

    for name in ("status", "screen", "take"):
        l, t, r, b = L[name]
        check_edges(image, name + " card", L[name], CARD, WHITE, s(6), l + s(8), t + s(8))

    il, it, _, _ = L["inner"]
    dot = image.at(il + s(5), it + s(9))
    expect(dot == DOTS[a.dot], f"status dot {dot}, wanted {a.dot} {DOTS[a.dot]}")

    bl, bt, br, bb = L["button"]
    colour = BUTTONS[a.button]
    found = image.at(bl + s(8), (bt + bb) // 2)
    expect(found == colour, f"take button {found}, wanted {a.button} {colour}")
    check_edges(image, "take button", L["button"], colour, CARD, s(5), bl + s(14), (bt + bb) // 2)
    white = sum(1 for x in range(bl, br) if image.at(x, (bt + bb) // 2) == WHITE)
    expect(white > s(10), f"take button text: {white} white pixels across its middle")

    ml, mt, mr, _ = L["meters"]
    x0 = ml + s(16)
    for label, top in (("L", mt + s(4)), ("R", mt + s(20))):
        y = top + s(4)
        end = image.at(mr - s(3), y)
        expect(end == TRACK, f"meter {label}: track {end} at its end")
        fill = image.at(x0 + s(6), y)
        if expect(fill in FILLS, f"meter {label}: fill {fill} at its start"):
            x = x0 + s(6)
            while image.at(x + 1, y) == fill:
                x += 1
            fraction = (x + 1 - x0) / (mr - x0)
            # The click peaks at -6 dB (nine tenths) and decays to about a quarter within
            # the second until the next one.
            expect(0.1 <= fraction <= 0.95, f"meter {label}: fill {fraction:.2f} of the track")

    if a.title_ink is not None:
        width, height = ink_box(image, (s(18), s(14), s(440) - s(18), s(52)))
        expect(height >= s(15), f"title: ink {width}x{height}")
        expect(abs(width - a.title_ink) <= 2, f"title: ink {width} px wide, the embedded face draws {a.title_ink}")
        if a.title_substitute is not None:
            expect(abs(a.title_substitute - a.title_ink) > 4,
                   f"title: the substitute face ({a.title_substitute}) cannot be told from the embedded one")
            expect(abs(width - a.title_substitute) > 2, f"title: ink {width} px wide, as the substitute face draws it")

    if a.differs:
        other = Image(a.differs)
        changed = sum(1 for y in range(bt, bb) for x in range(bl, br) if image.at(x, y) != other.at(x, y))
        expect(changed > 0, "take button text did not change between the two shots")

    for f in failures:
        print(f"FAILED: {a.shot}: {f}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
