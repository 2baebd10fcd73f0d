#!/usr/bin/env python3
"""The figures of a run of slow_link_linux_test.sh, and its checks.

Reads the receiver's --timestamps file (each VideoFrame and AudioBlock with the PC's stamp and
its arrival, both CLOCK_MONOTONIC of this machine, so that arrival minus stamp is the
latency), the test's marks (when the receiver started, when the screen turned still) and the
program's log (the stats line's target each second). Prints per phase the picture's and the
sound's latency (p50, p95, max), frames and keyframes a second and the picture's bit rate;
then the time the delay took to fall once the link was back, and when the target reached the
ceiling again. Exit status 1 when a check fails.

The limits are the goals' with room for a loaded 2-core machine running a Debug build: the
benchmark (bench/) measures the goals themselves.
"""
import argparse
import re
import sys

PICTURE_P95_LIMIT = 0.6  # s, moving scene in the slow phase after its first 2 s (goal 0.3)
STILL_P95_LIMIT = 0.8  # s, the still page in the slow phase after its first 2 s
SOUND_P95_LIMIT = 0.3  # s (goal 0.15)
MOVING_FPS_FLOOR = 15  # frames a second of the moving scene in the slow phase (goal 25)
STILL_FPS_FLOOR = 2  # a still screen is repeated four times a second
KEYFRAMES_PER_SECOND_LIMIT = 1.5  # goal: one
RECOVERY_LIMIT = 2.0  # s until the delay stays under 0.2 s once the link is back (goal 1)
RECOVERED_LATENCY = 0.2
FIRST_SECOND_LIMIT = 20e6  # bits of picture in the first second after connecting (goal 15)
AUDIO_PACKET_BYTES = 3858  # 480 frames of stereo float with their headers
CEILING = "10.0"


def percentile(values, fraction):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def read_times(path):
    videos, audios = [], []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if parts and parts[0] == "video" and len(parts) >= 5:
                videos.append((float(parts[1]), parts[2] == "1", float(parts[3]), int(parts[4])))
            elif parts and parts[0] == "audio" and len(parts) >= 4:
                audios.append((float(parts[1]), int(parts[2]), float(parts[3])))
    return videos, audios


def read_marks(path):
    marks = {}
    with open(path) as f:
        for line in f:
            name, value = line.split()
            marks[name] = float(value)
    return marks


def log_seconds(line):
    h, m, s = line[:12].split(":")
    return int(h) * 3600 + int(m) * 60 + float(s)


def read_targets(path):
    """(seconds after the phone connected, target text) of each stats line."""
    connected = None
    targets = []
    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if connected is None and "phone connected from" in line:
                connected = log_seconds(line)
            match = re.search(r" stats: phone=1 .* target=([0-9.]+)Mbit/s", line)
            if match and connected is not None:
                targets.append((log_seconds(line) - connected, match.group(1)))
    return targets


def phase(videos, audios, start, end):
    v = [x for x in videos if start <= x[2] < end]
    a = [x for x in audios if start <= x[2] < end]
    seconds = max(end - start, 1e-9)
    return {
        "picture": [x[2] - x[0] for x in v],
        "sound": [x[2] - x[0] for x in a],
        "fps": len(v) / seconds,
        "keyframes": sum(1 for x in v if x[1]) / seconds,
        "mbit": sum(x[3] for x in v) * 8 / seconds / 1e6,
    }


def describe(name, p):
    pic, snd = p["picture"], p["sound"]
    print("%-22s picture p50 %5.0f p95 %5.0f max %5.0f ms | sound p95 %4.0f max %4.0f ms | %4.1f frames/s, "
          "%.2f keyframes/s, %5.2f Mbit/s" % (
              name, 1e3 * percentile(pic, 0.5), 1e3 * percentile(pic, 0.95), 1e3 * max(pic or [float("nan")]),
              1e3 * percentile(snd, 0.95), 1e3 * max(snd or [float("nan")]), p["fps"], p["keyframes"], p["mbit"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("times")
    parser.add_argument("marks")
    parser.add_argument("log")
    parser.add_argument("--fast", type=float, required=True)
    parser.add_argument("--slow", type=float, required=True)
    parser.add_argument("--back", type=float, required=True)
    args = parser.parse_args()

    videos, audios = read_times(args.times)
    marks = read_marks(args.marks)
    t0 = marks["start"]
    slow_from = t0 + args.fast
    back_from = slow_from + args.slow
    still = marks.get("still", back_from)
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    first_bits = 8 * sum(x[3] for x in videos if t0 <= x[0] < t0 + 1)
    sound_bits = 8 * AUDIO_PACKET_BYTES * sum(1 for x in audios if t0 <= x[0] < t0 + 1)
    print("first second after connecting: %.1f Mbit of picture (%.1f with the sound)" % (
        first_bits / 1e6, (first_bits + sound_bits) / 1e6))
    check(first_bits <= FIRST_SECOND_LIMIT, "the first second carries %.1f Mbit" % (first_bits / 1e6))

    phases = [
        ("fast", phase(videos, audios, t0 + 1, slow_from)),
        ("slow, moving", phase(videos, audios, slow_from + 2, still)),
        ("slow, still text", phase(videos, audios, still + 2, back_from)),
        ("back", phase(videos, audios, back_from + RECOVERY_LIMIT, back_from + args.back)),
    ]
    for name, p in phases:
        describe(name, p)
    moving, text = phases[1][1], phases[2][1]
    check(percentile(moving["picture"], 0.95) <= PICTURE_P95_LIMIT, "the moving picture's delay in the slow phase")
    check(percentile(text["picture"], 0.95) <= STILL_P95_LIMIT, "the still page's delay in the slow phase")
    for name, p in phases[1:3]:
        check(percentile(p["sound"], 0.95) <= SOUND_P95_LIMIT, "the sound's delay, " + name)
        check(p["keyframes"] <= KEYFRAMES_PER_SECOND_LIMIT, "keyframes a second, " + name)
    check(moving["fps"] >= MOVING_FPS_FLOOR, "frames a second of the moving scene in the slow phase")
    check(text["fps"] >= STILL_FPS_FLOOR, "frames a second of the still page in the slow phase")

    # The link is back: the first arrival from which every picture's delay stays low.
    after = [x for x in videos if x[2] >= back_from]
    recovered = None
    for i, x in enumerate(after):
        if all(y[2] - y[0] < RECOVERED_LATENCY for y in after[i:]):
            recovered = x[2] - back_from
            break
    print("the link back: delay under %.0f ms from %s s on" % (
        1e3 * RECOVERED_LATENCY, "%.2f" % recovered if recovered is not None else "never"))
    check(recovered is not None and recovered <= RECOVERY_LIMIT, "the delay once the link was back")

    targets = read_targets(args.log)
    path = " ".join("%.0f:%s" % (t, v) for t, v in targets)
    print("target (s after connecting: Mbit/s): " + path)
    slowest = min((float(v) for t, v in targets if args.fast < t < args.fast + args.slow), default=float("nan"))
    print("lowest target in the slow phase: %.1f Mbit/s" % slowest)
    check(slowest < 6, "the target was lowered in the slow phase")
    at_ceiling = [t for t, v in targets if t >= args.fast + args.slow and v == CEILING]
    if at_ceiling:
        print("back at the ceiling %.0f s after the link returned" % (at_ceiling[0] - args.fast - args.slow))
    check(bool(at_ceiling), "the target back at the ceiling")

    for what in failures:
        print("FAILED: " + what)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
