#!/usr/bin/env python3
"""Checks what quorven-receiver recorded of a screen that shows qv-known-picture's blocks:

  check_screen_stream.py --layout LAYOUT --timestamps TS.TXT --video OUT.H264

LAYOUT is what qv-known-picture printed: the screen's size, its blocks and colours, where it
put the pointer, its cursor's hot spot and size, and when and where it moved the pointer. The
recording must be at the screen's size, and every decoded picture must be exactly the blocks'
Y, U and V by the frames' conversion outside the cursor's box (widened to whole 2x2 chroma
blocks, and in chroma by the pair to its right, whose left neighbour column it covers); inside
the box the cursor must cover the pointer's own pixel (an arrow's tip is its hot
spot), at the first place before the move and at the second after it. The frames come from GDI
capture, which sends every 1/30 s slot: timestamps rise by at least 1 ms, lie about 33 ms
apart, and their number fits the recorded span.
Prints each failed check and a closing "N passed, N failed" line; exits 1 on any failure.
"""
import argparse
import statistics
import sys

from nv12_stream import Checks, coded_size, decode_errors, decoded_pictures, row_planes

FPS = 30
# A loaded machine wakes late and misses a slot now and then; the faults these bounds catch
# are far outside them: idle repeats (4 a second), half or double rate, repeated timestamps.
RATE_TOLERANCE = 0.2
GAP_RANGE = (0.030, 0.040)
# Frames this close to the pointer's move may show either place.
MOVE_MARGIN = 0.2
# Enough frames at each place that a cursor left behind cannot pass.
FRAMES_AT_EACH_PLACE = 10

checks = Checks()
check = checks.check


def read_layout(path):
    layout = {"blocks": []}
    for line in open(path):
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "block":
            layout["blocks"].append(tuple(int(v) for v in parts[1:5]) + (int(parts[5], 16),))
        elif parts[0] in ("size", "pointer", "cursor"):
            layout[parts[0]] = tuple(int(v) for v in parts[1:])
        elif parts[0] == "moved":
            layout["moved"] = (float(parts[1]), int(parts[2]), int(parts[3]))
    return layout


def expected_planes(width, height, blocks):
    """The whole Y plane and UV plane of the blocks, as rows of bytes."""
    colours = [[0] * width for _ in range(height)]
    for left, top, right, bottom, colour in blocks:
        for y in range(top, bottom):
            colours[y][left:right] = [colour] * (right - left)
    y_rows, uv_rows = [], []
    for y in range(0, height, 2):
        # Block edges are even, so both rows of a pair carry the same colours.
        y_row, uv_row = row_planes(colours[y])
        y_rows += [y_row, row_planes(colours[y + 1])[0]]
        uv_rows.append(uv_row)
    return y_rows, uv_rows


def cursor_box(layout, pointer):
    """(left, top, right, bottom) the cursor may touch, on even edges, clipped to the screen."""
    width, height = layout["size"]
    px, py = pointer
    hx, hy, cw, ch = layout["cursor"]
    left, top = (px - hx) & ~1, (py - hy) & ~1
    right, bottom = (px - hx + cw + 1) & ~1, (py - hy + ch + 1) & ~1
    return max(0, left), max(0, top), min(width, right), min(height, bottom)


def spans_beside(boxes, y, width):
    """The column ranges of picture row y outside every box."""
    spans, start = [], 0
    for left, top, right, bottom in sorted(boxes):
        if top <= y < bottom:
            spans.append((start, max(start, left)))
            start = max(start, right)
    return spans + [(start, width)]


def first_wrong_outside(picture, width, height, y_rows, uv_rows, boxes):
    """'' when the picture is the blocks everywhere outside the boxes, else where it is not."""
    chroma_base = width * height
    # In UV a box's pixel columns are its byte columns too (U, V pairs); the pair right of the
    # box takes the box's last column as its left neighbour.
    chroma_boxes = [(left, top, min(width, right + 2), bottom) for left, top, right, bottom in boxes]
    planes = (("Y", 0, y_rows, 1, boxes), ("UV", chroma_base, uv_rows, 2, chroma_boxes))
    for name, base, rows, step, plane_boxes in planes:
        for r, want in enumerate(rows):
            got = picture[base + r * width:base + (r + 1) * width]
            for a, b in spans_beside(plane_boxes, r * step, width):
                if got[a:b] != want[a:b]:
                    at = next(i for i in range(a, b) if got[i] != want[i])
                    return f"{name} row {r} column {at}: {got[at]} not {want[at]}"
    return ""


def cursor_pixels(picture, width, y_rows, box):
    """Luma samples inside the box that differ from the bare blocks, as (x, y) pairs."""
    left, top, right, bottom = box
    changed = []
    for y in range(top, bottom):
        row = picture[y * width:(y + 1) * width]
        changed += [(x, y) for x in range(left, right) if row[x] != y_rows[y][x]]
    return changed


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--layout", required=True)
    p.add_argument("--timestamps", required=True)
    p.add_argument("--video", required=True)
    p.add_argument("--refused", type=int, default=0, help="frames the program's link refused while recording")
    args = p.parse_args()

    layout = read_layout(args.layout)
    if not check("the layout is complete", all(k in layout for k in ("size", "pointer", "cursor", "moved")) and
                 layout["blocks"], f"({sorted(layout)})"):
        return
    width, height = layout["size"]

    videos = []
    for line in open(args.timestamps):
        parts = line.split()
        if parts and parts[0] == "video":
            videos.append(float(parts[1]))
    if not check("video frames arrived", len(videos) > 1, f"({len(videos)})"):
        return

    close = [i for i in range(1, len(videos)) if videos[i] - videos[i - 1] < 0.001]
    check("frame timestamps rise by at least 1 ms", not close, f"(frames {close[:5]})")
    gaps = [videos[i] - videos[i - 1] for i in range(1, len(videos))]
    median = statistics.median(gaps)
    check("frames lie about 1/30 s apart", GAP_RANGE[0] <= median <= GAP_RANGE[1],
          f"(median gap {median * 1000:.1f} ms)")
    span = videos[-1] - videos[0]
    slots = span * FPS
    # Frames the link refused (a phone that reads a lossless 1.4 MB picture 30 times a second
    # slower than that, on a loaded machine) are missing from the recording by design; the
    # program's stats line counts them, and the capture's own rate is checked from it.
    missing = slots - (len(videos) - 1)
    check("one frame for each 1/30 s slot of the span, less the frames the link refused",
          -RATE_TOLERANCE * slots <= missing <= RATE_TOLERANCE * slots + args.refused,
          f"({len(videos)} frames over {span:.3f} s, {args.refused} refused)")

    errors = decode_errors(args.video)
    check("ffmpeg decodes the stream without errors", errors == "", f"({errors[:200]})")
    size = coded_size(args.video)
    check("the stream has the screen's size", size == f"{width},{height}", f"({size} vs {width}x{height})")
    if size != f"{width},{height}":
        return

    y_rows, uv_rows = expected_planes(width, height, layout["blocks"])
    moved_at, *second = layout["moved"]
    places = (tuple(layout["pointer"]), tuple(second))
    boxes = [cursor_box(layout, place) for place in places]
    wrong, cursor_wrong, count, at_place = [], [], 0, [0, 0]
    for picture, ts in zip(decoded_pictures(args.video, width, height), videos + [None]):
        count += 1
        if ts is None:
            continue
        if abs(ts - moved_at) <= MOVE_MARGIN:
            problem = first_wrong_outside(picture, width, height, y_rows, uv_rows, boxes)
        else:
            place = 0 if ts < moved_at else 1
            at_place[place] += 1
            problem = first_wrong_outside(picture, width, height, y_rows, uv_rows, [boxes[place]])
            changed = cursor_pixels(picture, width, y_rows, boxes[place])
            if len(changed) < 20 or places[place] not in changed:
                cursor_wrong.append(f"frame {count - 1} at {places[place]}: {len(changed)} changed, pointer pixel "
                                    f"{'changed' if places[place] in changed else 'bare'}")
        if problem:
            wrong.append(f"frame {count - 1}: {problem}")
    check("one decoded picture per frame", count == len(videos), f"({count} vs {len(videos)})")
    check("every picture is exactly the blocks outside the cursor's box", not wrong, f"({wrong[:3]})")
    check("the pointer moved during the recording", min(at_place) >= FRAMES_AT_EACH_PLACE,
          f"({at_place[0]} frames before the move, {at_place[1]} after)")
    check("the cursor is drawn at the pointer in every picture, before and after its move", not cursor_wrong,
          f"(boxes {boxes}; {cursor_wrong[:3]})")


if __name__ == "__main__":
    main()
    sys.exit(checks.finish())
