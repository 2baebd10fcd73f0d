#!/usr/bin/env python3
"""The phone of the slow-link benchmark: connects to the PC, reads the link for SECONDS and
writes down every packet with the CLOCK_MONOTONIC time its last byte arrived, beside the
picture as an Annex B file:

  slow_link_phone.py HOST PORT SECONDS OUT_DIR

OUT_DIR/packets.txt: "connected T" (the connect's completion), then one line per packet,
"KIND ARRIVAL BYTES [STAMP KEY|STAMP FRAMES]": KIND is video, audio, config or other, BYTES
the packet's size with its header, STAMP the PC's capture stamp, KEY 1 for a keyframe and
FRAMES the sound block's sample frames. OUT_DIR/video.h264: every frame received, each
configuration's SPS and PPS ahead of the frame it precedes. On one machine, arrival minus
stamp is the packet's latency: both are CLOCK_MONOTONIC. Prints "connected" once connected
and "done" at the end.
"""
import os
import socket
import struct
import sys
import time

HEADER = 5
START_CODE = b"\0\0\0\1"


def annexb(access_unit):
    """A length-prefixed access unit as Annex B."""
    out = bytearray()
    pos = 0
    while pos + 4 <= len(access_unit):
        n = struct.unpack(">I", access_unit[pos:pos + 4])[0]
        out += START_CODE + access_unit[pos + 4:pos + 4 + n]
        pos += 4 + n
    return bytes(out)


def describe(kind, payload, arrival):
    """The packets.txt line of one packet, and the Annex B bytes it adds to the picture."""
    size = HEADER + len(payload)
    if kind == 5:
        stamp = struct.unpack(">d", payload[0:8])[0]
        return f"video {arrival:.6f} {size} {stamp:.6f} {payload[8]}", annexb(payload[9:])
    if kind == 6:
        stamp, frames = struct.unpack(">dI", payload[0:12])
        return f"audio {arrival:.6f} {size} {stamp:.6f} {frames}", b""
    if kind == 4:
        n = struct.unpack(">H", payload[8:10])[0]
        sps = payload[10:10 + n]
        m = struct.unpack(">H", payload[10 + n:12 + n])[0]
        pps = payload[12 + n:12 + n + m]
        return f"config {arrival:.6f} {size}", START_CODE + sps + START_CODE + pps
    return f"other {arrival:.6f} {size}", b""


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    host, port, seconds, out_dir = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    sock = socket.create_connection((host, port), timeout=10)
    connected = time.monotonic()
    sock.settimeout(0.2)
    print("connected", flush=True)
    lines = [f"connected {connected:.6f}"]
    buf = bytearray()
    with open(os.path.join(out_dir, "video.h264"), "wb") as video:
        while time.monotonic() < connected + seconds:
            try:
                chunk = sock.recv(1 << 20)
            except socket.timeout:
                continue
            arrival = time.monotonic()
            if not chunk:
                lines.append(f"closed {arrival:.6f}")
                break
            buf += chunk
            pos = 0
            while len(buf) - pos >= HEADER:
                length = struct.unpack(">I", buf[pos + 1:pos + 5])[0]
                if len(buf) - pos < HEADER + length:
                    break
                line, picture = describe(buf[pos], bytes(buf[pos + HEADER:pos + HEADER + length]), arrival)
                lines.append(line)
                video.write(picture)
                pos += HEADER + length
            del buf[:pos]
    sock.close()
    with open(os.path.join(out_dir, "packets.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")
    print("done", flush=True)


if __name__ == "__main__":
    main()
