#!/usr/bin/env python3
"""Connects phones to the link one after another, as many phones joining in a row would:

  first_video_packets.py --port P [--phones N]

Each phone reads until its first video packet, which must be a VideoConfig, and the video
packet after it a VideoFrame holding a keyframe; then it closes and the next one connects.
Packets that are not video (Info, sound) may come before. Prints each failed phone and a
closing "N passed, N failed" line; exits 1 on any failure.
"""
import argparse
import random
import socket
import struct
import sys
import time

VIDEO_CONFIG, VIDEO_FRAME = 4, 5
TIMEOUT_SECONDS = 10
# A phone that connects right after the previous one's keyframe would always meet the
# encoder between frames; a random wait of up to two frame times meets it anywhere.
MAX_WAIT_SECONDS = 2 / 30


def read_exactly(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise EOFError("the link closed")
        data += chunk
    return data


def read_packet(sock):
    #  +------+----------------+-----------------+
    #  | type | length (u32 BE)| payload         |
    #  +------+----------------+-----------------+
    #   0      1                5                5 + length
    header = read_exactly(sock, 5)
    kind, length = struct.unpack(">BI", header)
    return kind, read_exactly(sock, length)


def first_two_video_packets(port):
    with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT_SECONDS) as sock:
        video = []
        while len(video) < 2:
            kind, payload = read_packet(sock)
            if kind in (VIDEO_CONFIG, VIDEO_FRAME):
                video.append((kind, payload))
        return video


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--phones", type=int, default=40)
    args = parser.parse_args()
    passed = failed = 0
    for phone in range(args.phones):
        time.sleep(random.uniform(0, MAX_WAIT_SECONDS))
        try:
            (first, _), (second, frame) = first_two_video_packets(args.port)
            # A VideoFrame payload: timestamp (8 bytes), keyframe byte, access unit.
            ok = first == VIDEO_CONFIG and second == VIDEO_FRAME and len(frame) >= 9 and frame[8] == 1
            detail = f"types {first}, {second}, keyframe byte {frame[8] if len(frame) >= 9 else None}"
        except (OSError, EOFError) as error:
            ok, detail = False, str(error)
        if ok:
            passed += 1
        else:
            failed += 1
            print(f"FAILED: phone {phone}: {detail}")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
