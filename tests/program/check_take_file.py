#!/usr/bin/env python3
"""Checks a take file that quorven-receiver --record wrote against what the PC sent:

  check_take_file.py --take TAKE.MKV|MOV --timestamps TS.TXT [--audio OUT.WAV] [--pattern]

The take starts at the earlier of the first keyframe and the first sound block. Every picture
must lie at its own stamp less that start and last until the next one; the sound track must
be continuous, as long as the picture track, and (with --audio) hold every block the PC sent
at the block's own time. With --pattern, the test pattern's white flashes and its clicks must
fall on the same instants of the file. Read with ffprobe and ffmpeg, as a player reads it.
Prints each failed check and a closing "N passed, N failed" line; exits 1 on any failure.
"""
import argparse
import json
import struct
import subprocess
import sys

RATE = 48000
# The receiver joins a block to the sound before it when their dates differ by at most this
# (the PC smooths its block dates; a smaller step is jitter, not a gap).
JOIN = 96 / RATE
THUMB_W, THUMB_H = 48, 27

failed = passed = 0


def check(what, ok, detail=""):
    global failed, passed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAILED: {what} {detail}")


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-show_packets", "-of", "json",
                          path], capture_output=True, check=True).stdout
    return json.loads(out)


def decoded_sound(path):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "f32le", "-"],
                         capture_output=True, check=True).stdout
    return struct.unpack(f"<{len(raw) // 4}f", raw)


def thumbnails(path):
    """The mean brightness of every decoded picture, in the file's order, none added or left out."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-fps_mode", "passthrough", "-vf",
                          f"scale={THUMB_W}:{THUMB_H}", "-pix_fmt", "gray", "-f", "rawvideo", "-"],
                         capture_output=True, check=True).stdout
    size = THUMB_W * THUMB_H
    return [sum(raw[i:i + size]) / size for i in range(0, len(raw) - size + 1, size)]


def read_wav_samples(path):
    data = open(path, "rb").read()
    pos, samples = 12, ()
    while pos + 8 <= len(data):
        kind, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if kind == b"data":
            body = data[pos + 8:pos + 8 + size]
            samples = struct.unpack(f"<{len(body) // 4}f", body[:len(body) // 4 * 4])
        pos += 8 + size + (size & 1)
    return samples


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--take", required=True)
    p.add_argument("--timestamps", required=True)
    p.add_argument("--audio")
    p.add_argument("--pattern", action="store_true")
    args = p.parse_args()

    pictures, blocks = [], []
    for line in open(args.timestamps):
        parts = line.split()
        if parts and parts[0] == "video":
            pictures.append((float(parts[1]), parts[2] == "1"))
        elif parts and parts[0] == "audio":
            blocks.append((float(parts[1]), int(parts[2])))
    first_key = next((i for i, (_, key) in enumerate(pictures) if key), None)
    check("the PC sent a keyframe and sound", first_key is not None and blocks)
    if first_key is None or not blocks:
        return
    pictures = pictures[first_key:]
    origin = min(pictures[0][0], blocks[0][0])

    info = probe(args.take)
    streams = {s["codec_type"]: s for s in info["streams"]}
    video, audio = streams.get("video"), streams.get("audio")
    check("a picture track of H.264", video is not None and video["codec_name"] == "h264")
    check("a sound track of 48 kHz stereo float",
          audio is not None and audio["codec_name"] == "pcm_f32le" and int(audio["sample_rate"]) == RATE
          and audio["channels"] == 2, f"({audio and audio['codec_name']})")
    if video is None or audio is None:
        return
    packets = {"video": [], "audio": []}
    for packet in info["packets"]:
        kind = "video" if packet["stream_index"] == video["index"] else "audio"
        packets[kind].append((float(packet["pts_time"]), float(packet["duration_time"])))
    # Matroska counts in milliseconds (half of one, and a little for the double's digits) and
    # keeps no picture's length: a player shows each until the next, the last until the end.
    matroska = info["format"]["format_name"] == "matroska,webm"
    tick = 0.00051 if matroska else 0.00002

    shown = packets["video"]
    check("every picture from the first keyframe on is in the file", len(shown) == len(pictures),
          f"({len(shown)} of {len(pictures)})")
    late = [(i, at, stamp - origin) for i, ((at, _), (stamp, _)) in enumerate(zip(shown, pictures))
            if abs(at - (stamp - origin)) > tick]
    check("each picture lies at its stamp less the take's start", not late, f"(first: {late[:1]})")
    wrong = [i for i in range(len(shown) - 1)
             if abs(shown[i][1] - (pictures[i + 1][0] - pictures[i][0])) > 2 * tick]
    if not matroska:
        check("each picture lasts until the next", not wrong, f"(first: {wrong[:1]})")

    sound = packets["audio"]
    gaps = [i for i in range(1, len(sound)) if abs(sound[i][0] - (sound[i - 1][0] + sound[i - 1][1])) > 2 * tick]
    check("the sound track starts at the take's start and has no holes", sound and sound[0][0] <= tick and not gaps,
          f"(first at {sound[0][0] if sound else None}, holes {gaps[:1]})")
    sound_end = sound[-1][0] + sound[-1][1] if sound else 0
    picture_end = shown[-1][0] + shown[-1][1] if shown else 0
    sent_end = blocks[-1][0] + blocks[-1][1] / RATE - origin
    check("the sound is as long as the PC sent it", abs(sound_end - sent_end) <= JOIN + tick,
          f"({sound_end:.4f} s, sent {sent_end:.4f} s)")
    if not matroska:
        check("the picture track ends with the sound", abs(picture_end - sound_end) <= 2 * tick,
              f"({picture_end:.4f} vs {sound_end:.4f})")
    # The file's own length is kept in milliseconds, rounded up, by both containers.
    duration = float(info["format"]["duration"])
    check("the file is as long as what was sent", abs(duration - sent_end) <= JOIN + 0.001,
          f"({duration:.4f} s, sent {sent_end:.4f} s)")

    samples = decoded_sound(args.take)
    check("the decoded sound has the track's length", abs(len(samples) / 2 / RATE - sound_end) <= 2 * tick,
          f"({len(samples) // 2} frames)")
    if args.audio:
        sent = read_wav_samples(args.audio)
        misplaced, at, follows = [], 0, 0
        for stamp, frames in blocks:
            block = list(sent[at:at + frames * 2])
            own = round((stamp - origin) * RATE)
            # Where the block lies: at its own time, where the one before it ended, or near.
            places = [own, follows] + [own + d for d in range(-96, 97)]
            place = next((f for f in places if abs(f - own) <= 96 and list(samples[2 * f:2 * f + frames * 2]) == block),
                         None)
            if place is None:
                misplaced.append(stamp)
            else:
                follows = place + frames
            at += frames * 2
        check("every block the PC sent lies unchanged at its own time", not misplaced,
              f"({len(misplaced)} of {len(blocks)}; first at {misplaced[:1]})")

    if args.pattern:
        brightness = thumbnails(args.take)
        check("every picture decodes", len(brightness) == len(shown), f"({len(brightness)} of {len(shown)})")
        flashes = [shown[i][0] for i, level in enumerate(brightness) if level > 200 and i < len(shown)]
        # A click's first frame is sin(0) = 0 after a stretch of exact zeros.
        clicks, zeros = [], 48  # the take may start with a click
        for frame in range(len(samples) // 2 - 1):
            if samples[2 * frame] != 0.0:
                zeros = 0
                continue
            if samples[2 * frame + 2] != 0.0 and zeros >= 48:
                clicks.append(frame / RATE)
            zeros += 1
        check("the take shows flashes and clicks", len(flashes) >= 2 and len(clicks) >= 2,
              f"({len(flashes)} flashes, {len(clicks)} clicks)")
        apart = [f for f in flashes if min((abs(f - c) for c in clicks), default=1) > 2 * tick]
        check("each flash falls on a click", not apart, f"(flashes at {flashes}, clicks at {clicks})")


if __name__ == "__main__":
    main()
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
