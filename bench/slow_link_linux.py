#!/usr/bin/python3
"""The program on a real bottleneck: a PC, a router and a phone in network namespaces of this
run's own, joined by veth pairs, the link limited by `tc tbf` on the router's phone-side
interface (as an access point's radio queue is) and CUBIC on the PC's route, as on Windows.
Needs root, and tools/install-deps.sh --tests (iproute2, Xvfb, PulseAudio, ffmpeg, numpy).

  bench/slow_link_linux.py [EXE] [--reference EXE] [--cases moving-6,moving-4,text-6,still-6]
                           [--repeats N] [--json OUT.json] [--keep DIR]

EXE (build/linux-release/quorven-link by default, what tools/run.sh builds) runs in the PC's
namespace with an X server of 1920x1080 of its own showing a picture of
tests/program/shown_pictures_x11.cpp (MODE: moving, the full-screen scene; text, a still page
of text over the whole screen; still, the desktop the quality tests show), and a PulseAudio null sink of its own
playing a tone. The phone (bench/slow_link_phone.py) connects from its namespace to the PC's
address across the router and writes down every packet's arrival; on one machine arrival
minus the PC's CLOCK_MONOTONIC stamp is the latency. Each case "MODE-RATE" runs 40 Mbit/s for
10 s from the connect, RATE Mbit/s for 20 s, then 40 Mbit/s for 20 s (`tc qdisc change` per
phase), and prints per window: picture and sound latency, frames and keyframes a second, bit
rate, PSNR-Y against the pictures shown, the target's path from the stats lines, the time to
recover and the first second after connecting, with the goals; and from `ss` and `tc -s`
what the PC's socket and the router's queue held, the round trip, the bytes sent again and
the packets the router dropped. --reference runs another
build (an older one) through the same cases in the same run, in turns, to compare the fast
link's PSNR-Y with. --json keeps the figures. Every process started is ended by its id, and the namespaces are deleted, when
the run ends or is interrupted.
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "program"))
import slow_link_figures as figures  # noqa: E402

SIZE = "1920x1080"
PORT = 52790
PC_ADDRESS = "10.201.1.1"
BURST = "32kb"
TONE_HZ = 440
started = []  # every process this run started, ended by its id at the end


def start(command, **kwargs):
    process = subprocess.Popen(command, **kwargs)
    started.append(process)
    return process


def end(process, seconds=10):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


def wait_for(test, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if test():
            return True
        time.sleep(0.05)
    return False


class Bottleneck:
    """PC <-> router <-> phone; the router's phone-side interface holds the tbf."""

    def __init__(self, queue_ms):
        tag = f"qvb{os.getpid()}"
        self.pc, self.router, self.phone = f"{tag}-pc", f"{tag}-rt", f"{tag}-ph"
        self.queue_ms = queue_ms
        self.made = []

    def setup(self, mbit):
        for ns in (self.pc, self.router, self.phone):
            run("ip", "netns", "add", ns)
            self.made.append(ns)
            run("ip", "-n", ns, "link", "set", "lo", "up")
        run("ip", "-n", self.router, "link", "add", "rt-pc", "type", "veth", "peer", "name", "pc0", "netns", self.pc)
        run("ip", "-n", self.router, "link", "add", "rt-ph", "type", "veth", "peer", "name", "ph0", "netns",
            self.phone)
        for ns, dev, address in ((self.pc, "pc0", PC_ADDRESS + "/24"), (self.router, "rt-pc", "10.201.1.2/24"),
                                 (self.router, "rt-ph", "10.201.2.1/24"), (self.phone, "ph0", "10.201.2.2/24")):
            run("ip", "-n", ns, "addr", "add", address, "dev", dev)
            run("ip", "-n", ns, "link", "set", dev, "up")
        run("ip", "netns", "exec", self.router, "sysctl", "-qw", "net.ipv4.ip_forward=1")
        # The machine's default may be BBR; a Windows PC sends with CUBIC.
        run("ip", "-n", self.pc, "route", "replace", "10.201.2.0/24", "via", "10.201.1.2", "congctl", "cubic")
        run("ip", "-n", self.phone, "route", "replace", "10.201.1.0/24", "via", "10.201.2.1")
        self.tbf("add", mbit)

    def tbf(self, verb, mbit):
        run("tc", "-n", self.router, "qdisc", verb, "dev", "rt-ph", "root", "tbf", "rate", f"{mbit}mbit", "burst",
            BURST, "latency", f"{self.queue_ms}ms")

    def exec(self, ns):
        return ["ip", "netns", "exec", ns]

    def teardown(self):
        for ns in reversed(self.made):
            subprocess.run(["ip", "netns", "del", ns], stderr=subprocess.DEVNULL)
        self.made = []


class ProgramLog(threading.Thread):
    """The program's --console lines, each with the time it was read."""

    def __init__(self, stream):
        super().__init__(daemon=True)
        self.stream = stream
        self.lines = []

    def run(self):
        for line in self.stream:
            self.lines.append((time.monotonic(), line.rstrip("\n")))

    def stats(self):
        return [(t, f) for t, f in ((t, figures.parse_stats(line)) for t, line in self.lines) if f is not None]

    def said(self, since):
        """The program's other lines after the connect, each once."""
        seen = []
        for t, line in self.lines:
            if t >= since and not line.startswith("stats:") and line not in (s for _, s in seen):
                seen.append((t, line))
        return seen


class NetworkSampler(threading.Thread):
    """The PC's socket (`ss`) and the router's queue (`tc -s`) four times a second."""

    def __init__(self, net):
        super().__init__(daemon=True)
        self.net = net
        self.samples = []
        self.stop = threading.Event()

    def run(self):
        while not self.stop.wait(0.25):
            ss = subprocess.run(self.net.exec(self.net.pc) + ["ss", "-tinH", "state", "established",
                                                             f"( sport = :{PORT} )"], capture_output=True, text=True)
            tc = subprocess.run(["tc", "-s", "-n", self.net.router, "qdisc", "show", "dev", "rt-ph"],
                                capture_output=True, text=True)
            socket_state = figures.parse_ss(ss.stdout)
            if socket_state:
                self.samples.append(dict(t=time.monotonic(), **socket_state, **figures.parse_tc(tc.stdout)))


def play_tone(pacat):
    """A steady tone into the null sink, written as fast as pacat plays it."""
    import math
    import struct
    second = b"".join(struct.pack("<ff", v, v) for v in (0.25 * math.sin(2 * math.pi * TONE_HZ * i / 48000)
                                                            for i in range(48000)))
    try:
        while True:
            pacat.stdin.write(second)
            pacat.stdin.flush()
    except (BrokenPipeError, ValueError, OSError):
        pass


def start_pc_side(net, work):
    """An X server, a sound server playing a tone, in the PC's namespace; the environment."""
    read_fd, write_fd = os.pipe()
    start(net.exec(net.pc) + ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{SIZE}x24", "-nolisten", "tcp",
                              "-noreset"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
          stderr=open(os.path.join(work, "xvfb.err"), "w"))
    os.close(write_fd)
    number = os.read(read_fd, 16).decode().strip()
    os.close(read_fd)
    runtime = os.path.join(work, "run")
    os.makedirs(os.path.join(runtime, "pulse"))
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "XDG_SESSION_TYPE")}
    # The program's DNS-SD announcement finds no bus: nothing is announced beyond this run.
    env.update(DISPLAY=f":{number}", XDG_RUNTIME_DIR=runtime, XDG_STATE_HOME=work, HOME=work,
               PULSE_SERVER=f"unix:{runtime}/pulse/native", DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={work}/no-bus",
               DBUS_SESSION_BUS_ADDRESS=f"unix:path={work}/no-bus")
    start(net.exec(net.pc) + ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
                              "--use-pid-file=no", "-L", "module-null-sink sink_name=qv_sink rate=48000 channels=2",
                              "-L", f"module-native-protocol-unix auth-anonymous=1 socket={runtime}/pulse/native"],
          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not wait_for(lambda: subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0, 20):
        sys.exit("the sound server did not start")
    pacat = start(net.exec(net.pc) + ["pacat", "--raw", "--format=float32le", "--rate=48000", "--channels=2"],
                  env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    threading.Thread(target=play_tone, args=(pacat,), daemon=True).start()
    return env


def run_case(args, net, env, work, exe, mode, slow_mbit, name):
    """One schedule; returns the figures."""
    case_dir = os.path.join(work, name)
    shown_dir = os.path.join(case_dir, "shown")
    os.makedirs(shown_dir)
    net.tbf("change", args.fast)
    total = args.before_seconds + args.slow_seconds + args.after_seconds
    shown = start(net.exec(net.pc) + [args.shown_pictures, mode, "86400", shown_dir], env=env,
                  stdout=subprocess.PIPE, stderr=open(os.path.join(case_dir, "shown.err"), "w"), text=True)
    if shown.stdout.readline().strip() != "shown":
        sys.exit(f"the pictures were not shown: {open(os.path.join(case_dir, 'shown.err')).read()[-300:]}")
    program = start(net.exec(net.pc) + [exe, "--console", "--stats", "--log", os.path.join(case_dir, "link.log")],
                    env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    log = ProgramLog(program.stdout)
    log.start()
    if not wait_for(lambda: any(f"port {PORT}" in line for _, line in log.lines), 20):
        sys.exit(f"the program did not listen: {log.lines[-5:]}")
    phone = start(net.exec(net.phone) + ["/usr/bin/python3", os.path.join(HERE, "slow_link_phone.py"), PC_ADDRESS,
                                         str(PORT), str(total), case_dir], stdout=subprocess.PIPE, text=True)
    if phone.stdout.readline().strip() != "connected":
        sys.exit("the phone did not connect")
    connected = time.monotonic()
    sampler = NetworkSampler(net)
    sampler.start()
    schedule = [(args.fast, connected)]
    for mbit, at in ((slow_mbit, connected + args.before_seconds),
                     (args.fast, connected + args.before_seconds + args.slow_seconds)):
        time.sleep(max(0.0, at - time.monotonic()))
        before = time.monotonic()
        net.tbf("change", mbit)
        schedule.append((mbit, (before + time.monotonic()) / 2))
    phone.wait(timeout=total + 30)
    sampler.stop.set()
    sampler.join()
    end(program, 20)
    end(shown)
    with open(os.path.join(case_dir, "packets.txt")) as f:
        rec = figures.Recording(f)
    schedule[0] = (args.fast, rec.connected)
    scores = score(shown_dir, os.path.join(case_dir, "video.h264"))
    result = figures.case_figures(rec, scores, log.stats(), schedule, sampler.samples)
    result["said"] = [(round(t - rec.connected, 2), line) for t, line in log.said(rec.connected)][:12]
    return result


def score(shown_dir, video):
    try:
        import shown_psnr
    except ImportError as e:
        sys.exit(f"scoring needs numpy (python3-numpy; run with /usr/bin/python3): {e}")
    return shown_psnr.score_frames(shown_dir, video)


def build_shown_pictures(work):
    out = os.path.join(work, "qv-shown-pictures")
    subprocess.run(["c++", "-O2", "-std=c++17", os.path.join(ROOT, "tests", "program", "shown_pictures_x11.cpp"), "-o",
                    out, "-lX11"], check=True)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe", nargs="?", default=os.path.join(ROOT, "build", "linux-release", "quorven-link"))
    parser.add_argument("--reference")
    parser.add_argument("--cases", default="moving-6,moving-4,text-6,still-6")
    parser.add_argument("--repeats", type=int, default=1)
    parser.add_argument("--fast", type=float, default=40)
    parser.add_argument("--before-seconds", type=float, default=10)
    parser.add_argument("--slow-seconds", type=float, default=20)
    parser.add_argument("--after-seconds", type=float, default=20)
    parser.add_argument("--queue-ms", type=int, default=100)
    parser.add_argument("--json")
    parser.add_argument("--keep")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("the benchmark needs root (network namespaces and tc)")
    senders = [("program", os.path.abspath(args.exe))]
    if args.reference:
        senders.append(("reference", os.path.abspath(args.reference)))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    work = tempfile.mkdtemp(prefix="qv-slow-link-")
    os.chmod(work, 0o755)
    net = Bottleneck(args.queue_ms)
    runs = []
    try:
        args.shown_pictures = build_shown_pictures(work)
        net.setup(args.fast)
        env = start_pc_side(net, work)
        print(f"{args.fast:g} Mbit/s for {args.before_seconds:g} s, the slow rate for {args.slow_seconds:g} s, "
              f"{args.fast:g} Mbit/s for {args.after_seconds:g} s; tbf queue {args.queue_ms} ms, CUBIC", flush=True)
        for label, exe in senders:
            print(f"{label}: {exe}")
        for repeat in range(args.repeats):
            for case in args.cases.split(","):
                mode, rate = case.split("-")
                # The machine may be shared: the order alternates from repeat to repeat.
                order = senders if repeat % 2 == 0 else list(reversed(senders))
                results = {label: run_case(args, net, env, work, exe, mode, float(rate), f"{case}-{label}-{repeat}")
                           for label, exe in order}
                for label, _ in senders:
                    runs.append({"case": case, "repeat": repeat, "sender": label, "figures": results[label]})
                    reference = results.get("reference") if label == "program" else None
                    for line in figures.report(f"{case} #{repeat} {label}", results[label], reference):
                        print(line)
                    for t, line in results[label]["said"]:
                        print(f"  said at {t:+.2f} s: {line}")
                print(flush=True)
        if args.json:
            with open(args.json, "w") as f:
                json.dump({"senders": dict(senders), "runs": runs}, f, indent=1)
    finally:
        for process in reversed(started):
            end(process)
        net.teardown()
        if args.keep:
            shutil.copytree(work, args.keep, dirs_exist_ok=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
