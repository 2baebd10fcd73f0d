#!/usr/bin/env python3
"""Storms and garbage against a running program's link, on loopback only.

  link_soak.py --port P --log LOG [--pid PID] [--cycles N] [--garbage] [--stalled SECONDS]

cycles:  N connect / close cycles, every third one overlapped by a second phone that replaces
         the first; afterwards the window's notifications must have kept their order, the
         program's threads and descriptors must be back where they were, its memory near,
         and a fresh phone must be served at once.
garbage: hostile byte streams and commands, each on a phone of its own; each must be
         ignored (the link stays in step: a ping behind it is answered) or end the link,
         as the framing rules say, and a phone afterwards must be served.
stalled: a phone that stops reading while asking for a keyframe every frame: the link is closed at the
         stalled-phone bound, with its log line, and the next phone is served.

--pid (a Linux process) adds the thread, descriptor and memory checks. Prints one line per
failed check and a closing "N passed, N failed" line; exits 1 when any failed.
"""
import argparse
import os
import random
import socket
import struct
import sys
import time

PING, REPLY, INFO, CONFIG, FRAME, AUDIO, COMMAND = 2, 3, 1, 4, 5, 6, 7
STALLED_LINE = "phone stopped reading, closing the link"

passed = 0
failed = 0


def check(what, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAILED: {what} {detail}".rstrip(), flush=True)
    return ok


def packet(kind, payload=b""):
    return struct.pack(">BI", kind, len(payload)) + payload


class Phone:
    """One loopback connection that reads packets with a deadline."""

    def __init__(self, port, timeout=10.0, receive_buffer=None):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.settimeout(timeout)
        self.sock.connect(("127.0.0.1", port))
        self.buffer = b""

    def send(self, data):
        try:
            self.sock.sendall(data)
            return True
        except OSError:
            return False

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass

    def read_packet(self, deadline):
        """(type, payload), or None when the link ended; raises TimeoutError at deadline."""
        while True:
            if len(self.buffer) >= 5:
                kind, length = struct.unpack(">BI", self.buffer[:5])
                if len(self.buffer) >= 5 + length:
                    payload = self.buffer[5:5 + length]
                    self.buffer = self.buffer[5 + length:]
                    return kind, payload
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError()
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(1 << 16)
            except socket.timeout:
                raise TimeoutError()
            except OSError:
                return None
            if not data:
                return None
            self.buffer += data

    def wait_for(self, wanted, seconds=10.0):
        """The first packet whose type is in wanted; None when the link ended or time ran out."""
        deadline = time.monotonic() + seconds
        try:
            while True:
                got = self.read_packet(deadline)
                if got is None or got[0] in wanted:
                    return got
        except TimeoutError:
            return None

    def ping_answered(self, seconds=10.0):
        stamp = struct.pack(">d", random.random() * 1e6)
        if not self.send(packet(PING, stamp)):
            return False
        deadline = time.monotonic() + seconds
        try:
            while True:
                got = self.read_packet(deadline)
                if got is None:
                    return False
                if got[0] == REPLY and got[1][:8] == stamp:
                    return True
        except TimeoutError:
            return False

    def closed_by_server(self, seconds=10.0):
        """True when the server ends the link within seconds (whatever it sent before)."""
        deadline = time.monotonic() + seconds
        try:
            while self.read_packet(deadline) is not None:
                pass
            return True
        except TimeoutError:
            return False


def proc_sample(pid):
    with open(f"/proc/{pid}/status") as status:
        rss = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
    return {
        "threads": len(os.listdir(f"/proc/{pid}/task")),
        "fds": len(os.listdir(f"/proc/{pid}/fd")),
        "rss_kib": rss,
    }


def settle_to(pid, baseline, seconds=10.0):
    """Samples until threads and descriptors are back at the baseline or time runs out."""
    deadline = time.monotonic() + seconds
    while True:
        now = proc_sample(pid)
        if (now["threads"] <= baseline["threads"] and now["fds"] <= baseline["fds"]) or time.monotonic() > deadline:
            return now
        time.sleep(0.1)


# The Linux program logs each connection notification as its main thread gets it; the
# Windows program's window does not log them, so there the link's own lines are counted
# (those are written outside the link's lock, so only their number is telling).
STATE_LINES = {
    "window": ("window: phone connected", "window: phone gone"),
    "link": ("phone connected from", "phone disconnected"),
}


def window_states(log, kind="window"):
    """The connection notifications in the order they were logged."""
    connected, gone = STATE_LINES[kind]
    states = []
    with open(log, errors="replace") as f:
        for line in f:
            if connected in line:
                states.append("connected")
            elif gone in line:
                states.append("gone")
    return states


def wait_for_states(log, kind, count_before, connected, seconds=10.0):
    deadline = time.monotonic() + seconds
    while True:
        states = window_states(log, kind)[count_before:]
        if states and states.count("connected") >= connected and states[-1] == "gone":
            return states
        if time.monotonic() > deadline:
            return states
        time.sleep(0.05)


VIDEO = True  # false where the program has no encoder (Wine)


def served_at_once(port, what, need_video=True):
    need_video = need_video and VIDEO
    phone = Phone(port)
    try:
        check(f"{what}: Info first", phone.wait_for({INFO}, 5.0) is not None)
        if need_video:
            deadline = time.monotonic() + 10.0
            keyframe = False
            while not keyframe and time.monotonic() < deadline:
                frame = phone.wait_for({FRAME}, max(0.0, deadline - time.monotonic()))
                if frame is None:
                    break
                keyframe = frame[1][8] == 1
            check(f"{what}: a keyframe comes", keyframe)
        check(f"{what}: a ping is answered", phone.ping_answered())
    finally:
        phone.close()


def run_cycles(args):
    # Warm-up: the first phone makes the encoder and its buffers; the baseline is after it.
    served_at_once(args.port, "warm-up")
    time.sleep(0.5)
    baseline = proc_sample(args.pid) if args.pid else None
    states_before = len(window_states(args.log, args.states)) if args.log else 0
    phones = args.cycles + args.cycles // 3
    start = time.monotonic()
    for i in range(args.cycles):
        first = Phone(args.port)
        if i % 3 == 2:
            # A second phone replaces the first before the first has closed.
            second = Phone(args.port)
            got = second.wait_for({INFO}, 5.0)
            if not check(f"cycle {i}: the replacing phone gets Info", got is not None):
                break
            check(f"cycle {i}: the replaced phone is closed", first.closed_by_server(5.0))
            second.close()
        elif i % 3 == 1:
            # Closes before reading anything.
            pass
        else:
            if not check(f"cycle {i}: Info", first.wait_for({INFO}, 5.0) is not None):
                break
        first.close()
    took = time.monotonic() - start
    print(f"cycles: {args.cycles} in {took:.1f} s")
    if args.log:
        states = wait_for_states(args.log, args.states, states_before, phones)
        check("one connected notification per phone", states.count("connected") == phones,
              f"({states.count('connected')} of {phones})")
        # A phone that closes at once may still be registered when the next one comes, which
        # then replaces it without a gone notification; so at most one per cycle.
        check("at most one gone notification per cycle", 0 < states.count("gone") <= args.cycles,
              f"({states.count('gone')} of {args.cycles})")
        if args.states == "window":
            check("the last notification says the phone is gone", bool(states) and states[-1] == "gone",
                  f"(last {states[-3:]})")
            doubled = sum(1 for a, b in zip(states, states[1:]) if a == b == "gone")
            check("no two gone notifications in a row", doubled == 0, f"({doubled})")
    if baseline:
        after = settle_to(args.pid, baseline)
        print(f"process before {baseline}, after {after}")
        check("threads back to their level", after["threads"] <= baseline["threads"], str(after))
        check("descriptors back to their level", after["fds"] <= baseline["fds"], str(after))
        check("memory near its level", after["rss_kib"] <= baseline["rss_kib"] + 16 * 1024, str(after))
    served_at_once(args.port, "fresh phone after the cycles")


def expect_ignored(port, what, data):
    """The bytes are read and ignored: a ping sent behind them is answered."""
    phone = Phone(port)
    try:
        phone.wait_for({INFO}, 5.0)
        ok = phone.send(data) and phone.ping_answered()
        check(f"{what}: ignored, the link stays in step", ok)
    finally:
        phone.close()


def expect_closed(port, what, data):
    phone = Phone(port)
    try:
        phone.wait_for({INFO}, 5.0)
        phone.send(data)
        check(f"{what}: the link is closed", phone.closed_by_server())
    finally:
        phone.close()


def run_garbage(args):
    port = args.port
    rng = random.Random(12)
    # Random byte streams: any answer (most often a huge length that closes the link), but
    # never a crash, and the next phone is served.
    for n in range(20):
        phone = Phone(port)
        phone.send(bytes(rng.getrandbits(8) for _ in range(rng.randrange(1, 4096))))
        phone.close()
    served_at_once(port, "after random streams")

    expect_closed(port, "a header announcing 1,000,000 bytes", struct.pack(">BI", COMMAND, 1000000))
    expect_closed(port, "a header announcing 4 GiB", struct.pack(">BI", PING, 0xFFFFFFFF))
    expect_ignored(port, "a 999,999-byte packet of an unknown type", packet(99, b"\x00" * 999999))
    for kind in (0, INFO, REPLY, CONFIG, FRAME, AUDIO, 8, 255):
        expect_ignored(port, f"type {kind}", packet(kind, b"\x01\x02\x03"))
    expect_ignored(port, "an empty payload", packet(COMMAND) + packet(PING))
    expect_ignored(port, "a 7-byte ping (no reply)", packet(PING, b"\x00" * 7))

    # A header that never completes: the phone holds it; a new phone replaces it at once.
    holder = Phone(port)
    holder.wait_for({INFO}, 5.0)
    holder.send(b"\x07\x00\x00")
    time.sleep(0.3)
    served_at_once(port, "beside a header that never completes")
    check("the phone with the half header was replaced", holder.closed_by_server(5.0))
    holder.close()

    hostile = [
        ("an unterminated string", b'{"cmd":"status'),
        ("an unterminated key", b'{"cmd'),
        ("a 999,999-byte command", b'{"cmd":"status","pad":"' + b"x" * (999999 - 25) + b'"}'),
        ("deep brackets", b"[" * 200000 + b'{"cmd":"status"}' + b"]" * 200000),
        ("NUL bytes", b'{"cmd":"st\x00atus","recording":\x00true}'),
        ("invalid UTF-8", b'{"cmd":"\xff\xfe\xc0\xaf","name":"\xed\xa0\x80"}'),
        ("a status with seconds 1e309", b'{"cmd":"status","recording":true,"seconds":1e309}'),
        ("a status with seconds NaN", b'{"cmd":"status","recording":false,"seconds":NaN}'),
        ("a keyframe command padded", b'{"cmd":"keyframe"' + b" " * 100000 + b"}"),
        ("no cmd at all", b'{"recording":true}'),
        ("a cmd that is a number", b'{"cmd":5}'),
        ("backslashes to the end", b'{"cmd":"\\'),
    ]
    for what, text in hostile:
        expect_ignored(port, what, packet(COMMAND, text))
    served_at_once(port, "after hostile commands")
    # Display ids that are no display: the source may change, the link must not.
    for what, value in (("1e309", b"1e309"), ("-1", b"-1"), ("NaN", b"NaN"), ("-1e309", b"-1e309"),
                        ("4294967297", b"4294967297")):
        expect_ignored(port, f"display id {what}", packet(COMMAND, b'{"cmd":"display","id":' + value + b"}"))
    served_at_once(port, "after odd display ids", need_video=False)


def run_stalled(args):
    # Asks for a keyframe for every frame and reads nothing, with a small receive buffer
    # so the program's queue, not the kernel, holds the stream.
    phone = Phone(args.port, receive_buffer=32 * 1024)
    start = time.monotonic()
    closed = False
    while time.monotonic() - start < args.stalled:
        if not phone.send(packet(COMMAND, b'{"cmd":"keyframe"}')):
            closed = True
            break
        if args.log and STALLED_LINE in open(args.log, errors="replace").read():
            closed = True
            break
        time.sleep(0.03)  # about one request per frame
    took = time.monotonic() - start
    print(f"stalled phone: closed after {took:.1f} s" if closed else "stalled phone: never closed")
    check("the stalled phone's link is closed", closed)
    if args.log:
        check("with its log line", STALLED_LINE in open(args.log, errors="replace").read())
    phone.close()
    served_at_once(args.port, "the next phone after a stalled one")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--log")
    parser.add_argument("--pid", type=int)
    parser.add_argument("--cycles", type=int, default=0)
    parser.add_argument("--garbage", action="store_true")
    parser.add_argument("--stalled", type=float, default=0)
    parser.add_argument("--states", choices=sorted(STATE_LINES), default="window")
    parser.add_argument("--no-video", action="store_true")
    args = parser.parse_args()
    global VIDEO
    VIDEO = not args.no_video
    if args.cycles:
        run_cycles(args)
    if args.stalled:
        run_stalled(args)
    if args.garbage:
        run_garbage(args)  # last: its display commands leave the test pattern
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
