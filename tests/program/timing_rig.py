#!/usr/bin/env python3
"""The PC's timestamps against the truth, end to end: reads the link as a phone would while
qv-timing-probe draws flashes and plays clicks at instants it measured, decodes the picture
with ffmpeg and finds the clicks in the sound, and reports, for a still and a busy screen,
how far each stamp lies from the truth, the frame rate and the time from drawing to arrival.

  timing_rig.py link PORT PROBE WORKDIR [--flashes N] [--limits]
  timing_rig.py ffmpeg WxH PROBE WORKDIR [--flashes N]

"link" reads the program on 127.0.0.1:PORT; with --limits it exits 1 when a figure is outside
the test's limits. "ffmpeg" measures draw-to-arrival of an ffmpeg x11grab + libx264
zerolatency pipeline over TCP on the same screen ($DISPLAY), for comparison.

Without --limits (the benchmark) both also flash the whole screen on a still screen: 250 ms
apart, so that each flash comes while the picture of the last change is still being sharpened
by repeats, and, for the program, 1.5 s apart, when no such repeats run. The program's figures
are kept in WORKDIR, so that the ffmpeg run prints the ratios of the two."""
import json
import os
import socket
import statistics
import struct
import subprocess
import sys
import threading
import time

FLASH_BOX = (32, 32, 32, 32)  # x, y, w, h inside the flash square, away from its edges
WHITE = 128
CLICK_LEVEL = 0.4
LIMIT_MEDIAN = 0.002
LIMIT_P95 = 0.004
# A click's truth is its write time plus the latency the sound server reports, itself good to
# about 2 ms; on a loaded machine the worst clicks reach that, so the sound's p95 has the
# truth's own error on top (seen: 4.7 ms busy with three test runs sharing the machine).
LIMIT_P95_SOUND = LIMIT_P95 + 0.002
LIMIT_FPS = 29.0
# A change whose drawing and XSync, or a click whose latency reading, took longer than this
# (the probe descheduled on a loaded machine) has a truth too vague to measure against; it
# still counts as seen or missed.
UNSURE_DRAW = 0.001


def percentile(values, q):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    k = min(len(ordered) - 1, max(0, int(round(q * (len(ordered) - 1)))))
    return ordered[k]


class LinkReader(threading.Thread):
    """A phone: reads packets, keeps each with the CLOCK_MONOTONIC time its last byte came."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.settimeout(0.5)
        self.lock = threading.Lock()
        self.video = []  # (timestamp, arrival, keyframe, access unit)
        self.configs = []  # (index of the next frame, sps, pps)
        self.audio = []  # (timestamp, arrival, samples bytes)
        self.coded = (0, 0)
        self.stop = False
        self.error = None

    def run(self):
        buf = bytearray()
        while not self.stop:
            try:
                chunk = self.sock.recv(1 << 20)
            except socket.timeout:
                continue
            except OSError as e:
                self.error = str(e)
                return
            arrival = time.monotonic()
            if not chunk:
                self.error = "link closed"
                return
            buf += chunk
            while len(buf) >= 5:
                kind = buf[0]
                length = struct.unpack(">I", buf[1:5])[0]
                if len(buf) < 5 + length:
                    break
                payload = bytes(buf[5:5 + length])
                del buf[:5 + length]
                self.take(kind, payload, arrival)

    def take(self, kind, payload, arrival):
        with self.lock:
            if kind == 4:
                n = struct.unpack(">H", payload[8:10])[0]
                sps = payload[10:10 + n]
                m = struct.unpack(">H", payload[10 + n:12 + n])[0]
                pps = payload[12 + n:12 + n + m]
                self.configs.append((len(self.video), sps, pps))
                self.coded = struct.unpack(">II", payload[0:8])
            elif kind == 5:
                ts = struct.unpack(">d", payload[0:8])[0]
                self.video.append((ts, arrival, payload[8] == 1, payload[9:]))
            elif kind == 6:
                ts = struct.unpack(">d", payload[0:8])[0]
                self.audio.append((ts, arrival, payload[13:]))

    def last_times(self):
        with self.lock:
            v = self.video[-1][0] if self.video else 0.0
            a = self.audio[-1][0] if self.audio else 0.0
            return v, a

    def annexb(self, path):
        """The frames from the first configuration on, as an Annex B file; their packets."""
        with self.lock:
            configs = list(self.configs)
            video = list(self.video)
        if not configs:
            return []
        start = configs[0][0]
        by_index = {c[0]: c for c in configs}
        frames = []
        with open(path, "wb") as out:
            for i in range(start, len(video)):
                if i in by_index:
                    _, sps, pps = by_index[i]
                    out.write(b"\0\0\0\1" + sps + b"\0\0\0\1" + pps)
                au = video[i][3]
                pos = 0
                while pos + 4 <= len(au):
                    n = struct.unpack(">I", au[pos:pos + 4])[0]
                    out.write(b"\0\0\0\1" + au[pos + 4:pos + 4 + n])
                    pos += 4 + n
                frames.append(video[i])
        return frames


def decode_levels(path, box):
    """Mean grey of a box of every decoded frame, in decoding order."""
    x, y, w, h = box
    out = subprocess.run(
        ["ffmpeg", "-v", "error", "-f", "h264", "-i", path, "-fps_mode", "passthrough", "-vf",
         "crop=%d:%d:%d:%d" % (w, h, x, y), "-f", "rawvideo", "-pix_fmt", "gray", "-"],
        stdout=subprocess.PIPE, check=False).stdout
    size = w * h
    return [sum(out[i:i + size]) / size for i in range(0, len(out) - size + 1, size)]


# The benchmark's whole-screen phases: (name, flashes, period in ms). A change of every row is
# followed by repeats in the next second's frame slots; 1.5 s apart a flash comes after them.
WHOLE_SCREEN = "whole-screen flashes"
NO_REPEATS = "whole-screen flashes 1.5 s apart"
WHOLE_SCREEN_PHASES = ((WHOLE_SCREEN, 30, 250), (NO_REPEATS, 12, 1500))
FIGURES_FILE = "link-figures.json"


def run_probe(probe, flashes, busy, seed, period_ms=250, whole_screen=False):
    args = [probe, str(flashes), str(period_ms), "1" if busy else "0", str(seed)]
    if whole_screen:
        args.append("0")
    proc = subprocess.run(args, stdout=subprocess.PIPE, text=True, timeout=120, check=False)
    truth = {"flash": [], "unflash": [], "click": [], "square": [], "unsure": set()}
    for line in proc.stdout.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] in truth:
            truth[parts[0]].append(float(parts[1]))
        elif len(parts) == 3 and parts[0] in ("flash", "unflash", "click"):
            truth[parts[0]].append(float(parts[1]))
            if float(parts[2]) > UNSURE_DRAW:
                truth["unsure"].add(float(parts[1]))
        elif len(parts) == 4 and parts[0] == "square":
            truth["square"].append((float(parts[1]), int(parts[3])))
            if float(parts[2]) > UNSURE_DRAW:
                truth["unsure"].add(float(parts[1]))
    if proc.returncode != 0 or "done" not in proc.stdout:
        sys.exit("the probe failed (exit %d)" % proc.returncode)
    return truth


def wait_until(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


def on_edges(levels, stamps=None):
    """(index, stamp) of each frame where the flash box turns white."""
    edges = []
    white = False
    for i, level in enumerate(levels):
        now_white = level > WHITE
        if now_white and not white:
            edges.append(i)
        white = now_white
    return edges


def click_onsets(blocks):
    """Times of each click's first loud sample, from the blocks' own dates."""
    onsets = []
    quiet_until = -1.0
    for ts, _, raw in blocks:
        count = len(raw) // 8
        samples = struct.unpack("<%df" % (2 * count), raw[:8 * count])
        for i in range(count):
            if abs(samples[2 * i]) > CLICK_LEVEL:
                t = ts + i / 48000.0
                if t > quiet_until:
                    onsets.append(t)
                quiet_until = t + 0.05
    return onsets


def match(truths, found, before, after):
    """Each truth with the first found time in [truth - before, truth + after], or None."""
    pairs = []
    j = 0
    for t in truths:
        while j < len(found) and found[j] < t - before:
            j += 1
        pairs.append(found[j] if j < len(found) and found[j] <= t + after else None)
    return pairs


def figures(name, errors):
    med = statistics.median(errors) if errors else float("nan")
    p95 = percentile([abs(e) for e in errors], 0.95)
    print("  %-28s median %+7.2f ms   |p95| %6.2f ms   (%d)" % (name, med * 1e3, p95 * 1e3, len(errors)))
    return med, p95


def first_changes(frames, flash_levels, square_levels, truth):
    """For each frame that differs from the one before it: (index, the time of the first change
    it shows that the frame before it did not). Flash changes are taken in turn as the flash
    box turns white and black; a square change is known by its grey level, the first change
    after the last one seen that has it."""
    flash_events = sorted([(t, True) for t in truth["flash"]] + [(t, False) for t in truth["unflash"]])
    squares = truth["square"]
    result = []
    white, next_flash, square_seen = False, 0, -1
    for k in range(len(frames)):
        first = None
        now_white = flash_levels[k] > WHITE
        if now_white != white and next_flash < len(flash_events):
            first = flash_events[next_flash][0]
            next_flash += 1
        white = now_white
        level = square_levels[k]
        seen_level = squares[square_seen][1] if square_seen >= 0 else 0
        if squares and abs(level - seen_level) >= 16:
            for j in range(square_seen + 1, min(len(squares), square_seen + 7)):
                if abs(squares[j][1] - level) < 16:
                    t = squares[square_seen + 1][0]
                    first = t if first is None else min(first, t)
                    square_seen = j
                    break
        if first is not None:
            result.append((k, first))
    return result


def measure_link(reader, probe, workdir, flashes, busy, seed, label=None, period_ms=250, whole_screen=False):
    truth = run_probe(probe, flashes, busy, seed, period_ms, whole_screen)
    last = max(truth["flash"][-1], truth["click"][-1], truth["unflash"][-1])
    # Wait for the stream to pass the last flash and click, not for a fixed time.
    if not wait_until(lambda: min(reader.last_times()) > last + 0.3, 20):
        sys.exit("the stream did not pass the last flash within 20 s (%s)" % (reader.error or "no error"))
    path = os.path.join(workdir, "phase-%d.h264" % seed)
    frames = reader.annexb(path)
    with reader.lock:
        width, height = reader.coded
    flash_levels = decode_levels(path, FLASH_BOX)
    square_box = (width - 96 - 16 + 32, height - 96 - 16 + 32, 32, 32)
    square_levels = decode_levels(path, square_box)
    if len(flash_levels) != len(frames) or len(square_levels) != len(frames):
        sys.exit("decoded %d frames of %d" % (len(flash_levels), len(frames)))
    # Only this phase: from a little before its first flash.
    begin = truth["flash"][0] - 0.6
    keep = [k for k, f in enumerate(frames) if f[0] >= begin]
    frames = [frames[k] for k in keep]
    flash_levels = [flash_levels[k] for k in keep]
    square_levels = [square_levels[k] for k in keep]
    stamps = [f[0] for f in frames]

    changes = first_changes(frames, flash_levels, square_levels, truth)
    picture = [stamps[k] - t for k, t in changes if t not in truth["unsure"]]
    edges = on_edges(flash_levels, stamps)
    edge_stamps = [stamps[i] for i in edges]
    matched = match(truth["flash"], edge_stamps, 0.04, 0.2)
    flash, arrival = [], []
    seen = 0
    for t, s in zip(truth["flash"], matched):
        if s is not None:
            seen += 1
            arrival.append(frames[stamps.index(s)][1] - t)
            if t not in truth["unsure"]:
                flash.append(s - t)
    with reader.lock:
        blocks = [b for b in reader.audio if b[0] >= begin]
    onsets = click_onsets(blocks)
    heard = match(truth["click"], onsets, 0.02, 0.2)
    sound = [h - t for t, h in zip(truth["click"], heard) if h is not None and t not in truth["unsure"]]
    heard_count = sum(1 for h in heard if h is not None)
    offsets = [(h - tc) - (s - tf) for tf, s, tc, h in zip(truth["flash"], matched, truth["click"], heard)
               if s is not None and h is not None and tf not in truth["unsure"] and tc not in truth["unsure"]]
    span = [t for t in stamps if truth["flash"][0] <= t <= last]
    fps = (len(span) - 1) / (span[-1] - span[0]) if len(span) > 1 else 0.0
    label = label or ("busy screen" if busy else "still screen")
    print("%s: %d flashes, %d seen (%d changes drawn too slowly to measure); %d clicks, %d heard; "
          "%.2f frames a second" % (label, len(truth["flash"]), seen, len(truth["unsure"]), len(truth["click"]),
                                    heard_count, fps))
    result = {
        "picture": figures("picture stamp - first change", picture),
        "flash": figures("flash frame stamp - flash", flash),
        "sound": figures("sound stamp - play", sound),
        "av": figures("A/V offset (click - flash)", offsets),
        "arrival": figures("flash drawn -> frame at phone", arrival),
        "fps": fps,
        "missed": (len(truth["flash"]) - seen) + (len(truth["click"]) - heard_count),
    }
    return result


def check_limits(label, r):
    bad = []
    for key in ("picture", "sound"):
        med, p95 = r[key]
        if not abs(med) <= LIMIT_MEDIAN or not p95 <= (LIMIT_P95_SOUND if key == "sound" else LIMIT_P95):
            bad.append("%s %s stamps: median %+.2f ms, |p95| %.2f ms" % (label, key, med * 1e3, p95 * 1e3))
    if r["missed"]:
        bad.append("%s: %d flashes or clicks missed" % (label, r["missed"]))
    if label == "busy" and not r["fps"] >= LIMIT_FPS:
        bad.append("busy: %.2f frames a second" % r["fps"])
    return bad


def link_main(port, probe, workdir, flashes, limits):
    reader = LinkReader(port)
    reader.start()
    # The stream runs when pictures and sound both come.
    if not wait_until(lambda: len(reader.video) > 2 and len(reader.audio) > 10, 20):
        sys.exit("no picture and sound on the link (%s)" % (reader.error or "no error"))
    results = {"still": measure_link(reader, probe, workdir, flashes, False, 1),
               "busy": measure_link(reader, probe, workdir, flashes, True, 2)}
    if not limits:
        for k, (name, count, period) in enumerate(WHOLE_SCREEN_PHASES):
            results[name] = measure_link(reader, probe, workdir, count, False, 5 + k, "still screen, " + name, period,
                                         True)
        arrival = {name: results[name]["arrival"][0] for name, _, _ in WHOLE_SCREEN_PHASES}
        print("still screen, whole-screen flash drawn -> frame at phone: median %+.2f ms while repeats run, "
              "%+.2f ms after them (%+.2f ms)" % (arrival[WHOLE_SCREEN] * 1e3, arrival[NO_REPEATS] * 1e3,
                                                  (arrival[WHOLE_SCREEN] - arrival[NO_REPEATS]) * 1e3))
        with open(os.path.join(workdir, FIGURES_FILE), "w") as out:
            json.dump({"arrival": arrival}, out)
    reader.stop = True
    if limits:
        bad = check_limits("still", results["still"]) + check_limits("busy", results["busy"])
        for line in bad:
            print("OUT OF LIMITS: " + line)
        return 1 if bad else 0
    return 0


class ByteLog(threading.Thread):
    """The ffmpeg pipeline's receiving end: every chunk with its arrival time."""

    def __init__(self, server):
        super().__init__(daemon=True)
        self.server = server
        self.chunks = []  # (end offset, arrival)
        self.data = bytearray()
        self.stop = False

    def run(self):
        self.server.settimeout(20)
        conn, _ = self.server.accept()
        conn.settimeout(0.5)
        while not self.stop:
            try:
                chunk = conn.recv(1 << 20)
            except socket.timeout:
                continue
            if not chunk:
                return
            self.data += chunk
            self.chunks.append((len(self.data), time.monotonic()))


def access_unit_ends(data):
    """End offsets of the access units of an Annex B stream whose units begin with a delimiter."""
    starts = []
    i = data.find(b"\0\0\1\x09")
    while i >= 0:
        starts.append(i - 1 if i > 0 and data[i - 1] == 0 else i)
        i = data.find(b"\0\0\1\x09", i + 4)
    return starts[1:] + [len(data)]


def ffmpeg_main(dims, probe, workdir, flashes):
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    port = server.getsockname()[1]
    log = ByteLog(server)
    log.start()
    ffmpeg = subprocess.Popen(
        ["ffmpeg", "-v", "error", "-fflags", "nobuffer", "-f", "x11grab", "-draw_mouse", "0", "-framerate", "30",
         "-video_size", dims, "-i", os.environ["DISPLAY"], "-c:v", "libx264", "-preset", "ultrafast", "-tune",
         "zerolatency", "-x264-params", "aud=1", "-pix_fmt", "yuv420p", "-flush_packets", "1", "-f", "h264",
         "tcp://127.0.0.1:%d" % port])
    try:
        if not wait_until(lambda: len(log.data) > 0, 20):
            sys.exit("ffmpeg sent nothing")
        phases = []
        for name, count, busy, seed, whole in (("still screen", flashes, False, 3, False),
                                               ("busy screen", flashes, True, 4, False),
                                               ("still screen, " + WHOLE_SCREEN, WHOLE_SCREEN_PHASES[0][1], False, 7,
                                                True)):
            truth = run_probe(probe, count, busy, seed, WHOLE_SCREEN_PHASES[0][2] if whole else 250, whole)
            phases.append((name, truth))
            last = truth["flash"][-1]
            wait_until(lambda: log.chunks and log.chunks[-1][1] > last + 0.5, 10)
    finally:
        ffmpeg.terminate()
        ffmpeg.wait(timeout=10)
    log.stop = True
    data = bytes(log.data)
    path = os.path.join(workdir, "ffmpeg.h264")
    with open(path, "wb") as out:
        out.write(data)
    levels = decode_levels(path, FLASH_BOX)
    ends = access_unit_ends(data)
    n = min(len(levels), len(ends))
    arrivals = []
    k = 0
    for end in ends[:n]:
        while k < len(log.chunks) and log.chunks[k][0] < end:
            k += 1
        arrivals.append(log.chunks[min(k, len(log.chunks) - 1)][1])
    edge_arrivals = [arrivals[i] for i in on_edges(levels[:n])]
    medians = {}
    for name, truth in phases:
        matched = match(truth["flash"], edge_arrivals, 0.0, 0.3)
        delays = [a - t for t, a in zip(truth["flash"], matched) if a is not None]
        print("ffmpeg x11grab + libx264 zerolatency over TCP, %s: %d flashes, %d seen" %
              (name, len(truth["flash"]), len(delays)))
        medians[name] = figures("draw -> frame at the reader", delays)[0]
    ours = os.path.join(workdir, FIGURES_FILE)
    if os.path.exists(ours):
        with open(ours) as f:
            arrival = json.load(f)["arrival"]
        theirs = medians["still screen, " + WHOLE_SCREEN]
        print("still screen, whole-screen flashes 250 ms apart, drawn -> arrival: the program %.2f ms, ffmpeg %.2f ms, "
              "ratio %.2f" % (arrival[WHOLE_SCREEN] * 1e3, theirs * 1e3, arrival[WHOLE_SCREEN] / theirs))
    return 0


def main():
    args = sys.argv[1:]
    flashes = 30
    if "--flashes" in args:
        i = args.index("--flashes")
        flashes = int(args[i + 1])
        del args[i:i + 2]
    limits = "--limits" in args
    args = [a for a in args if a != "--limits"]
    if args and args[0] == "link" and len(args) == 4:
        return link_main(int(args[1]), args[2], args[3], flashes, limits)
    if args and args[0] == "ffmpeg" and len(args) == 4:
        return ffmpeg_main(args[1], args[2], args[3], flashes)
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
