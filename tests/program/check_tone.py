#!/usr/bin/env python3
"""Checks that the reference receiver's WAV holds the tone a test played: 440 Hz at half
scale, in both channels alike with --same-channels. With --allow-gaps the pitch is taken over
the longest stretch without a silence of 1 ms or more (a player that under-runs on a loaded
machine leaves such gaps; the program's own sound is what is checked).

  check_tone.py FILE.wav [--same-channels] [--allow-gaps]
"""
import struct
import sys

RATE = 48000
FREQUENCY = 440
PEAK = 0.5


def read_samples(path):
    data = open(path, "rb").read()
    pos = 12
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if tag == b"data":
            body = data[pos + 8:pos + 8 + size]
            return struct.unpack("<%df" % (len(body) // 4), body[:len(body) // 4 * 4])
        pos += 8 + size + (size & 1)
    sys.exit("no data chunk")


def longest_run(left):
    runs, start, quiet = [], None, 0
    for i, v in enumerate(left):
        if abs(v) > 0.05:
            if start is None:
                start = i
            quiet = 0
        elif start is not None:
            quiet += 1
            if quiet >= RATE // 1000:
                runs.append((start, i - quiet))
                start, quiet = None, 0
    if start is not None:
        runs.append((start, len(left) - 1 - quiet))
    return max(runs, key=lambda r: r[1] - r[0]) if runs else (0, 0)


def main():
    samples = read_samples(sys.argv[1])
    left, right = samples[0::2], samples[1::2]
    loud = [i for i, v in enumerate(left) if abs(v) > 0.05]
    if "--allow-gaps" in sys.argv:
        first, last = longest_run(left)
        if last - first < RATE // 2:
            sys.exit("no half second of tone (longest %d frames)" % (last - first))
    else:
        if len(loud) < RATE:
            sys.exit("only %d loud frames of %d" % (len(loud), len(left)))
        first, last = loud[0], loud[-1]
    tone = left[first + 960:last]
    peak = max(abs(v) for v in tone)
    crossings = sum(1 for a, b in zip(tone, tone[1:]) if (a < 0) != (b < 0))
    frequency = crossings / 2 / (len(tone) / RATE)
    print("frames %d, loud %d, peak %.4f, frequency %.1f Hz" % (len(left), len(loud), peak, frequency))
    if abs(peak - PEAK) > 0.01 or abs(frequency - FREQUENCY) > 3:
        sys.exit("the recording is not the tone")
    if "--same-channels" in sys.argv and any(a != b for a, b in zip(left, right)):
        sys.exit("the channels differ")


if __name__ == "__main__":
    main()
