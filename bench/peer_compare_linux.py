#!/usr/bin/env python3
"""The Linux program beside the two pipelines a Linux user would script for the same job, on an
X server and a sound server of this run's own, with the same pictures for each:

  bench/peer_compare_linux.py build/bench/quorven-link build/bench/quorven-receiver \
                              build/bench/bench/qv-shown-pictures [--seconds S]
                              [--repeats N] [--cpus LIST] [--cases moving,typing,still,still-no-phone]

Peers: ffmpeg (x11grab + pulse -> libx264 ultrafast, zerolatency, no B-frames, keyint 30,
10 Mbit/s) and GStreamer (ximagesrc -> x264enc ultrafast, the same settings), both converting
to BT.709 limited range as the program does, each writing a Matroska file. The program sends
to the reference receiver on loopback. Cases: a moving full-screen scene, a typed line, a still
picture, and the still picture with no phone connected (the program alone). For each: CPU
(% of one core, the sender's process), frames delivered, bit rate, and PSNR-Y (mean, 5th
percentile, minimum frame) against the pictures shown (tests/program/shown_psnr.py), with the
program's figures as ratios to the peers'. --cpus pins every process of the run (taskset).
The machine may be shared: the order of the senders alternates from repeat to repeat, and the
ratios within one repeat are what to compare.
"""
import argparse
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCORER = os.path.join(HERE, "..", "tests", "program", "shown_psnr.py")
TICKS = os.sysconf("SC_CLK_TCK")
SIZE = "1920x1080"
PEER_ENV = {}


def ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (FileNotFoundError, ProcessLookupError):
        return 0


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_for(test, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if test():
            return True
        time.sleep(0.05)
    return False


def measure(pid, seconds):
    """CPU of the process over the run, once it has settled for a second."""
    time.sleep(1.0)
    t0, w0 = ticks(pid), time.time()
    time.sleep(seconds)
    return 100.0 * (ticks(pid) - t0) / TICKS / (time.time() - w0)


def run_program(args, env, work, name, phone):
    port = free_port()
    log = os.path.join(work, f"{name}.log")
    program = subprocess.Popen(args.prefix + [args.exe, "--loopback-port", str(port), "--encoder", "sw", "--log", log],
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: os.path.exists(log) and f"port {port}" in open(log).read(), 10)
    video = os.path.join(work, f"{name}.h264")
    receiver = None
    if phone:
        receiver = subprocess.Popen(args.prefix + [args.receiver, f"127.0.0.1:{port}", "--seconds",
                                                   str(args.seconds + 3), "--video", video, "--timestamps",
                                                   os.path.join(work, f"{name}.txt")],
                                    env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    cpu = measure(program.pid, args.seconds)
    if receiver:
        receiver.wait(timeout=60)
    program.send_signal(signal.SIGTERM)
    program.wait(timeout=20)
    return cpu, (video if phone else None)


def run_peer(args, env, work, name, tool):
    out = os.path.join(work, f"{name}.mkv")
    if tool == "ffmpeg":
        command = ["ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-framerate", "30", "-video_size", SIZE, "-i",
                   env["DISPLAY"], "-f", "pulse", "-i", "default", "-vf",
                   "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p", "-c:v", "libx264", "-preset",
                   "ultrafast", "-tune", "zerolatency", "-bf", "0", "-g", "30", "-b:v", "10M", "-c:a", "pcm_f32le",
                   "-f", "matroska", out]
    else:
        command = ["gst-launch-1.0", "-q", "-e", "ximagesrc", "use-damage=false", "show-pointer=true", "!",
                   "video/x-raw,framerate=30/1", "!", "videoconvert", "!",
                   "video/x-raw,format=I420,colorimetry=bt709", "!", "x264enc", "speed-preset=ultrafast",
                   "tune=zerolatency", "bitrate=10000", "key-int-max=30", "bframes=0", "!",
                   "matroskamux", "name=mux", "!", "filesink", f"location={out}", "pulsesrc", "!", "audioconvert",
                   "!", "mux."]
    errors = open(os.path.join(work, f"{name}.err"), "w")
    peer = subprocess.Popen(args.prefix + command, env=env, stdin=subprocess.DEVNULL, stdout=errors, stderr=errors)
    cpu = measure(peer.pid, args.seconds)
    peer.send_signal(signal.SIGINT)
    try:
        peer.wait(timeout=20)
    except subprocess.TimeoutExpired:
        peer.kill()
        peer.wait()
    errors.close()
    if peer.returncode not in (0, -signal.SIGINT, 255):
        print(f"    {tool} ended with {peer.returncode}: {open(errors.name).read()[-300:]}", file=sys.stderr)
    return cpu, out


def recorded_seconds(video):
    """The span of a recording: the receiver's frame times for the program's, the container's
    duration for the peers'."""
    times = os.path.splitext(video)[0] + ".txt"
    if os.path.exists(times):
        stamps = [float(line.split()[1]) for line in open(times) if line.startswith("video ")]
        return stamps[-1] - stamps[0] if len(stamps) > 1 else 0.0
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", video],
                         capture_output=True, text=True).stdout.strip()
    return float(out) if out else 0.0


def score(shown, video):
    """frames, Mbit/s, mean, p5, min PSNR-Y of a recording."""
    if not video or not os.path.exists(video):
        return None
    line = subprocess.run(["/usr/bin/python3", SCORER, shown, video], capture_output=True, text=True).stdout.split()
    if not line or line[0] != "frames":
        return None
    figures = dict(zip(line[0::2], line[1::2]))
    span = recorded_seconds(video)
    megabits = os.path.getsize(video) * 8 / 1e6 / span if span > 0 else 0.0
    return int(figures["frames"]), megabits, float(figures["mean"]), float(figures["p5"]), float(figures["min"])


def ratio(a, b):
    return f"{a / b:.2f}x" if b else "-"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("receiver")
    parser.add_argument("shown_pictures")
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--repeats", type=int, default=2)
    parser.add_argument("--cpus")
    parser.add_argument("--cases", default="moving,typing,still,still-no-phone")
    args = parser.parse_args()
    args.prefix = ["taskset", "-c", args.cpus] if args.cpus else []

    with tempfile.TemporaryDirectory() as work:
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{SIZE}x24", "-nolisten", "tcp",
                                 "-noreset"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(work, "xvfb.err"), "w"))
        os.close(write_fd)
        number = os.read(read_fd, 16).decode().strip()
        os.close(read_fd)
        runtime = os.path.join(work, "run")
        os.makedirs(os.path.join(runtime, "pulse"))
        env = dict(os.environ, DISPLAY=f":{number}", XDG_RUNTIME_DIR=runtime, XDG_STATE_HOME=work, HOME=work,
                   PULSE_SERVER=f"unix:{runtime}/pulse/native")
        pulse = subprocess.Popen(["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
                                  "--use-pid-file=no", "-L", "module-null-sink sink_name=qv_sink rate=48000 channels=2",
                                  "-L", f"module-native-protocol-unix auth-anonymous=1 socket={runtime}/pulse/native"],
                                 env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0, 20)
        subprocess.run(["pactl", "set-default-source", "qv_sink.monitor"], env=env, capture_output=True)
        try:
            for mode in args.cases.split(","):
                shown_dir = os.path.join(work, f"shown-{mode}")
                os.makedirs(shown_dir)
                # Shown until this case ends (scoring takes a while between the runs).
                shown = subprocess.Popen([args.shown_pictures, mode.split("-")[0], "86400", shown_dir], env=env,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
                shown.stdout.readline()
                senders = ["program"] if mode == "still-no-phone" else ["program", "ffmpeg", "gstreamer"]
                for repeat in range(args.repeats):
                    order = senders if repeat % 2 == 0 else list(reversed(senders))
                    results = {}
                    for sender in order:
                        name = f"{mode}-{sender}-{repeat}"
                        if sender == "program":
                            cpu, video = run_program(args, env, work, name, mode != "still-no-phone")
                        else:
                            cpu, video = run_peer(args, env, work, name, sender)
                        results[sender] = (cpu, score(shown_dir, video))
                    report(mode, repeat, results)
                    if xvfb.poll() is not None:
                        print("the X server ended:", open(os.path.join(work, "xvfb.err")).read()[-500:])
                        return
                shown.terminate()
                shown.wait()
        finally:
            pulse.terminate()
            pulse.wait()
            xvfb.terminate()
            xvfb.wait()


def report(mode, repeat, results):
    cpu, q = results["program"]
    line = f"{mode} #{repeat}: program CPU {cpu:.2f}%"
    if q:
        line += f", {q[0]} frames, {q[1]:.2f} Mbit/s, PSNR-Y mean {q[2]:.2f} p5 {q[3]:.2f} min {q[4]:.2f}"
    print(line)
    for peer in ("ffmpeg", "gstreamer"):
        if peer not in results:
            continue
        pcpu, pq = results[peer]
        text = f"    {peer}: CPU {pcpu:.2f}% (program {ratio(cpu, pcpu)})"
        if pq:
            text += (f", {pq[0]} frames, {pq[1]:.2f} Mbit/s, PSNR-Y mean {pq[2]:.2f} p5 {pq[3]:.2f} min {pq[4]:.2f}")
            if q:
                text += f"; program min - peer min {q[4] - pq[4]:+.2f} dB, mean {q[2] - pq[2]:+.2f} dB"
        print(text)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
