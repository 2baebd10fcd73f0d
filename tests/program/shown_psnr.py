#!/usr/bin/env python3
"""PSNR-Y of every decoded picture of a recording against the pictures qv-shown-pictures showed:

  shown_psnr.py SHOWN_DIR VIDEO [--timestamps TS.TXT] [--check-median-db D [--settle S [--window W]]]
                [--min-frames N]

Each decoded picture is compared with the states shown and scored by the best match (a
picture caught between two states scores against the nearer one): the three nearest by every
eighth row, then those in full; only the region that differs between states is compared per
state, the rest once. Prints one line of figures:
frames, mean, 5th percentile, minimum, median PSNR-Y (dB), the index of the minimum, and, with
timestamps, the seconds from the first frame to the first at 50 dB. With --check-median-db,
every frame must lie within D dB of the run's median (exit 1 otherwise, listing those that do
not); with --settle (and timestamps), the pictures of the first S seconds are exempt but the
picture must reach 50 dB within 0.5 s; with --window W too, each picture is held to the median
of the pictures within W seconds of it rather than the run's. --min-frames sets how many frames
the recording must hold.
"""
import argparse
import math
import subprocess
import sys

import numpy as np

HALF_SECOND = 0.5


def read_layout(folder):
    layout = {}
    for line in open(f"{folder}/shown.txt"):
        parts = line.split()
        layout[parts[0]] = [int(v) for v in parts[1:]]
    return layout


def frame_times(path):
    times = []
    for line in open(path):
        parts = line.split()
        if parts and parts[0] == "video":
            times.append(float(parts[1]))
    return times


def psnr(sse, pixels):
    return 99.0 if sse == 0 else 10 * math.log10(255.0 * 255.0 * pixels / sse)


def score_frames(folder, video):
    """PSNR-Y of each decoded picture of VIDEO, in decoding order, against the states shown."""
    layout = read_layout(folder)
    width, height = layout["size"]
    states = layout["states"][0]
    rx, ry, rw, rh = layout["region"]
    shown = np.fromfile(f"{folder}/states.y", dtype=np.uint8).reshape(states, height, width).astype(np.int32)
    outside = np.ones((height, width), dtype=bool)
    outside[ry:ry + rh, rx:rx + rw] = False
    regions = shown[:, ry:ry + rh, rx:rx + rw]

    decoder = subprocess.Popen(["ffmpeg", "-v", "error", "-i", video, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"],
                               stdout=subprocess.PIPE)
    frame_bytes = width * height * 3 // 2
    scores = []
    while True:
        data = decoder.stdout.read(frame_bytes)
        if len(data) < frame_bytes:
            break
        y = np.frombuffer(data, dtype=np.uint8, count=width * height).reshape(height, width).astype(np.int32)
        rest = int(((y - shown[0]) ** 2)[outside].sum())
        region = y[ry:ry + rh, rx:rx + rw]
        # The nearest states by every eighth row first, then those few in full.
        coarse = ((regions[:, ::8] - region[::8]) ** 2).reshape(states, -1).sum(axis=1)
        nearest = np.argsort(coarse)[:3]
        inside = min(int(((regions[s] - region) ** 2).sum()) for s in nearest)
        scores.append(psnr(rest + inside, width * height))
    decoder.wait()
    return scores


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("shown")
    parser.add_argument("video")
    parser.add_argument("--timestamps")
    parser.add_argument("--check-median-db", type=float)
    parser.add_argument("--min-frames", type=int, default=1)
    parser.add_argument("--settle", type=float)
    parser.add_argument("--window", type=float)
    args = parser.parse_args()

    scores = score_frames(args.shown, args.video)
    if len(scores) < args.min_frames:
        print(f"FAILED: {len(scores)} frames decoded, at least {args.min_frames} expected")
        return 1
    ordered = sorted(scores)
    median = ordered[len(ordered) // 2]
    worst = min(range(len(scores)), key=lambda i: scores[i])
    line = (f"frames {len(scores)} mean {sum(scores) / len(scores):.2f} p5 {ordered[len(ordered) // 20]:.2f} "
            f"min {ordered[0]:.2f} median {median:.2f} min_at {worst}")
    if args.timestamps:
        times = frame_times(args.timestamps)
        sharp = next((i for i, s in enumerate(scores) if s >= 50.0), None)
        if sharp is not None and sharp < len(times) and times:
            line += f" to50dB {times[sharp] - times[0]:.3f}"
    print(line)
    if args.check_median_db is not None:
        reference = [median] * len(scores)
        start = 0
        if args.settle is not None:
            times = frame_times(args.timestamps)[:len(scores)]
            # The first pictures after the phone connected may be softer, as long as they
            # reach 50 dB within half a second; from the settling time on every picture counts.
            sharp = next((i for i, s in enumerate(scores) if s >= 50.0), None)
            if sharp is None or sharp >= len(times) or times[sharp] - times[0] > HALF_SECOND:
                print("FAILED: the picture did not reach 50 dB within half a second of the first")
                return 1
            start = next((i for i, t in enumerate(times) if t - times[0] > args.settle), len(scores))
            if args.window is not None:
                # A still picture goes on sharpening slowly with every repeat; each picture is
                # held to the pictures around it, which a broken or soft keyframe falls under.
                reference = []
                for t in times:
                    near = sorted(s for s, u in zip(scores, times) if abs(u - t) <= args.window)
                    reference.append(near[len(near) // 2])
        low = [(i, s, reference[i]) for i, s in enumerate(scores)
               if i >= start and s < reference[i] - args.check_median_db]
        for i, s, r in low[:20]:
            print(f"FAILED: frame {i} at {s:.2f} dB, more than {args.check_median_db} dB under the median {r:.2f}")
        return 1 if low else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
