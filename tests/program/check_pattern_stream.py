#!/usr/bin/env python3
"""Checks what quorven-receiver recorded from the sync test pattern:

  check_pattern_stream.py --log LINK.LOG --timestamps TS.TXT --audio OUT.WAV [--video OUT.H264 [--exact]]

The pattern starts at a whole second (logged as "pattern: starts at S"); frame f carries the
time start + f/30 and is white when f is a multiple of 30, dark otherwise; the sound is a
720-sample 1 kHz click at amplitude 0.5 at every whole second after start and exact zeros
between. Without --video only the sound is checked (an encoder-less system still clicks).
With --exact the stream must be lossless: every Y, U and V sample of every decoded frame, outside
the band of the running time's text, is what the NV12 conversion makes of the pattern's colours.
Prints each failed check and a closing "N passed, N failed" line; exits 1 on any failure.
"""
import argparse
import math
import re
import struct
import subprocess
import sys

from nv12_stream import Checks, coded_size, decode_errors, decoded_pictures, row_planes

RATE = 48000
CLICK = 720
FPS = 30
WIDTH, HEIGHT = 1920, 1080
THUMB_W, THUMB_H = 48, 27
# The pattern's picture (video/sync_pattern.h): COLORREF colours 0x00BBGGRR.
FLASH, BACKGROUND, BAR = 0xFFFFFF, 0x291712, 0xDBBF17
TEXT_TOP, TEXT_BOTTOM = 420, 620
BAR_TOP, BAR_BOTTOM, BAR_WIDTH, BAR_TRAVEL = 900, 960, 80, 1840

checks = Checks()
check = checks.check


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def click_sample(m):
    """The pattern's sample m of a second, computed as the program computes it."""
    if m >= CLICK:
        return 0.0
    return f32(f32(math.sin(m * 6283.18530717958 / RATE)) * f32(0.5))


def bar_left(k):
    return int(k / FPS * BAR_TRAVEL)


def expected_bands(k):
    """(first row, last row + 1, Y row, UV row) of frame k of a second, the text band left out."""
    if k == 0:
        y, uv = row_planes([FLASH] * WIDTH)
        return [(0, HEIGHT, y, uv)]
    y, uv = row_planes([BACKGROUND] * WIDTH)
    left = bar_left(k)
    bar_y, bar_uv = row_planes([BAR if left <= x < left + BAR_WIDTH else BACKGROUND for x in range(WIDTH)])
    return [(0, TEXT_TOP, y, uv), (TEXT_BOTTOM, BAR_TOP, y, uv), (BAR_TOP, BAR_BOTTOM, bar_y, bar_uv),
            (BAR_BOTTOM, HEIGHT, y, uv)]


def first_wrong_sample(picture, k):
    """'' when the decoded NV12 picture matches frame k of a second, else where it does not."""
    chroma_base = WIDTH * HEIGHT
    for top, bottom, y_row, uv_row in expected_bands(k):
        for plane, base, first, last, row in (("Y", 0, top, bottom, y_row),
                                             ("UV", chroma_base, top // 2, bottom // 2, uv_row)):
            got = picture[base + first * WIDTH:base + last * WIDTH]
            if got != row * (last - first):
                at = next(i for i in range(len(got)) if got[i] != row[i % WIDTH])
                return f"{plane} row {first + at // WIDTH} column {at % WIDTH}: {got[at]} not {row[at % WIDTH]}"
    return ""


def check_exact_pictures(video, steps):
    wrong, count = [], 0
    for picture in decoded_pictures(video, WIDTH, HEIGHT):
        if count < len(steps):
            k = int(round(steps[count])) % FPS
            problem = first_wrong_sample(picture, k)
            if problem:
                wrong.append(f"frame {count} (k={k}): {problem}")
        count += 1
    check("every decoded frame is exactly the pattern's NV12", not wrong and count == len(steps),
          f"({count} pictures; {wrong[:3]})")


def read_wav(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        return None, None
    pos = 12
    fmt = None
    samples = None
    while pos + 8 <= len(data):
        kind, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if kind == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif kind == b"data":
            samples = struct.unpack(f"<{len(body) // 4}f", body[:len(body) // 4 * 4])
        pos += 8 + size + (size & 1)
    return fmt, samples


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--log", required=True)
    p.add_argument("--timestamps", required=True)
    p.add_argument("--audio", required=True)
    p.add_argument("--video")
    p.add_argument("--exact", action="store_true")
    args = p.parse_args()

    log = open(args.log, encoding="utf-8", errors="replace").read()
    m = re.search(r"pattern: starts at ([0-9]+\.[0-9]{3})", log)
    check("the log names the pattern's start", m is not None)
    if not m:
        return
    start = float(m.group(1))
    check("the pattern starts at a whole second", start == math.floor(start))

    videos, audios, order = [], [], []
    for line in open(args.timestamps):
        parts = line.split()
        if not parts:
            continue
        order.append(parts[0])
        if parts[0] == "video":
            videos.append((float(parts[1]), parts[2] == "1"))
        elif parts[0] == "audio":
            audios.append((float(parts[1]), int(parts[2])))

    # Sound: contiguous blocks from the start, clicks at whole seconds, zeros between.
    check("audio blocks arrived", len(audios) > 0)
    if audios:
        check("the first block starts at the pattern's start", abs(audios[0][0] - start) < 1e-9,
              f"({audios[0][0]:.6f} vs {start:.3f})")
        gaps = [i for i in range(1, len(audios))
                if abs(audios[i][0] - (audios[i - 1][0] + audios[i - 1][1] / RATE)) > 1e-6]
        check("audio blocks follow each other without gaps", not gaps, f"(first gap at block {gaps[:1]})")
    fmt, samples = read_wav(args.audio)
    check("the WAV is float, stereo, 48 kHz", fmt is not None and fmt[0] == 3 and fmt[1] == 2 and fmt[2] == RATE,
          f"({fmt})")
    if samples and audios:
        frames = len(samples) // 2
        check("the WAV holds every block", frames == sum(n for _, n in audios), f"({frames} frames)")
        check("at least one second of sound", frames >= RATE, f"({frames} frames)")
        offset = int(round((audios[0][0] - start) * RATE))
        wrong = []
        for i in range(frames):
            m_ = (offset + i) % RATE
            want = click_sample(m_)
            # Exact zeros between clicks; inside a click, libm may differ in the last bits near
            # the zero crossings (sin of a multiple of pi is tiny, not zero).
            bad = (lambda v: v != 0.0) if want == 0.0 and m_ >= CLICK else (lambda v: abs(v - want) > 1e-6)
            if bad(samples[2 * i]) or bad(samples[2 * i + 1]):
                wrong.append(i)
                if len(wrong) > 5:
                    break
        check("clicks at every whole second and exact zeros between", not wrong,
              f"(first wrong frames {wrong[:5]})")

    if not args.video:
        return

    # Picture: ordering, timestamps, decoding and content.
    check("video frames arrived", len(videos) > 0)
    if not videos:
        return
    first_video = order.index("video")
    check("a VideoConfig comes before the first frame", "config" in order[:first_video])
    # Sound blocks are queued by another thread and may come between a VideoConfig and its
    # keyframe; what the phone needs is a VideoConfig since the previous frame.
    missing, seen_video, config_since = [], 0, False
    for i, kind in enumerate(order):
        if kind == "config":
            config_since = True
        elif kind == "video":
            if videos[seen_video][1] and not config_since:
                missing.append(i)
            seen_video += 1
            config_since = False
    check("every keyframe follows a VideoConfig sent since the frame before", not missing,
          f"(lines {missing[:5]})")
    check("the first frame carries the pattern's start", abs(videos[0][0] - start) < 1e-6,
          f"({videos[0][0]:.7f} vs {start:.3f})")
    if audios:
        check("first frame and first block have one timestamp", abs(videos[0][0] - audios[0][0]) < 1e-6)
    steps = [(ts - start) * FPS for ts, _ in videos]
    off_grid = [i for i, s in enumerate(steps) if abs(s - round(s)) > 1e-4]
    check("frame timestamps are start + f/30", not off_grid, f"(frames {off_grid[:5]})")
    backwards = [i for i in range(1, len(videos)) if videos[i][0] <= videos[i - 1][0]]
    check("frame timestamps rise", not backwards)
    close = [i for i in range(1, len(videos)) if videos[i][0] - videos[i - 1][0] < 0.001]
    check("frame timestamps rise by at least 1 ms", not close, f"(frames {close[:5]})")

    errors = decode_errors(args.video)
    check("ffmpeg decodes the stream without errors", errors == "", f"({errors[:200]})")
    size = coded_size(args.video)
    check("the stream is 1920x1080", size == f"{WIDTH},{HEIGHT}", f"({size})")
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", args.video, "-vf", f"scale={THUMB_W}:{THUMB_H}",
                          "-pix_fmt", "gray", "-f", "rawvideo", "-"], capture_output=True).stdout
    n = THUMB_W * THUMB_H
    lumas = [sum(raw[i:i + n]) / n for i in range(0, len(raw) - n + 1, n)]
    check("one decoded picture per frame", len(lumas) == len(videos), f"({len(lumas)} vs {len(videos)})")
    wrong = []
    for (ts, _), luma, step in zip(videos, lumas, steps):
        white = int(round(step)) % FPS == 0
        if (white and luma < 200) or (not white and luma > 90):
            wrong.append((round(step), int(luma)))
    check("frames at whole seconds are white and the others dark", not wrong, f"({wrong[:5]})")
    check("at least one white frame", any(int(round(s)) % FPS == 0 for s in steps))
    if args.exact:
        check_exact_pictures(args.video, steps)


if __name__ == "__main__":
    main()
    sys.exit(checks.finish())
