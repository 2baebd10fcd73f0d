#!/usr/bin/env python3
"""CPU time of the whole Linux program streaming a 1920x1080 screen of its own Xvfb to the
reference receiver for 20 s, on a static screen and with the pointer moving, with the
encoder's threads taken out.

The encoder's threads are told apart by who started them: a preloaded shim
(thread_parents_shim.c) records each thread's creator. The encoder thread is started by the
capture thread with the first frame and starts libx264's workers itself, so the encoder's
threads are the one thread, created by a thread that main created, that has threads of its
own, and all its descendants. (The link's accept thread also creates threads, the phone's
reader, but those create none.)
Goals: under 2% of one core on a static screen, under 8% with the pointer moving.

  bench/program_cpu_linux.py build/bench/quorven-link build/bench/quorven-receiver
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

SECONDS = 20
TICKS = os.sysconf("SC_CLK_TCK")


def threads(pid):
    try:
        return set(int(t) for t in os.listdir(f"/proc/{pid}/task"))
    except FileNotFoundError:
        return set()


def thread_ticks(pid, tid):
    try:
        with open(f"/proc/{pid}/task/{tid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime, stime
    except (FileNotFoundError, ProcessLookupError):
        return 0


def process_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def EncoderThreads(main_tid, parents_file):
    children = {}
    for line in open(parents_file):
        parent, child = (int(v) for v in line.split())
        children.setdefault(parent, []).append(child)
    group = set()
    for worker in children.get(main_tid, []):
        for grandchild in children.get(worker, []):
            if children.get(grandchild):
                todo = [grandchild]
                while todo:
                    t = todo.pop()
                    group.add(t)
                    todo.extend(children.get(t, []))
    return group


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def run(exe, receiver, move_pointer, work, env):
    port = free_port()
    log = os.path.join(work, f"link-{int(move_pointer)}.log")
    parents = os.path.join(work, f"threads-{int(move_pointer)}.txt")
    program = subprocess.Popen([exe, "--loopback-port", str(port), "--encoder", "sw", "--log", log],
                               env=dict(env, LD_PRELOAD=env["QV_SHIM"], QV_THREAD_LOG=parents),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 10
    while time.time() < deadline and not (os.path.exists(log) and f"port {port}" in open(log).read()):
        time.sleep(0.01)
    client = subprocess.Popen([receiver, f"127.0.0.1:{port}", "--seconds", str(SECONDS + 2)], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)  # the phone's connection settles, the encoder's threads all exist
    ticks0 = {t: thread_ticks(program.pid, t) for t in threads(program.pid)}
    total0 = process_ticks(program.pid)
    start = time.time()
    step = 0
    while time.time() - start < SECONDS:
        if move_pointer:
            subprocess.run(["xdotool", "mousemove", str(400 + step % 800), str(300 + step % 400)], env=env)
            step += 7
            time.sleep(0.004)
        else:
            time.sleep(0.1)
    wall = time.time() - start
    percent = lambda ticks: 100.0 * ticks / TICKS / wall
    ticks1 = {t: thread_ticks(program.pid, t) for t in threads(program.pid)}
    total1 = process_ticks(program.pid)
    program.send_signal(signal.SIGTERM)
    program.wait(timeout=10)
    client.wait(timeout=10)
    encoder_threads = EncoderThreads(program.pid, parents)
    encoder = sum(ticks1[t] - ticks0.get(t, 0) for t in ticks1 if t in encoder_threads)
    for t in sorted(ticks1):
        used = ticks1[t] - ticks0.get(t, 0)
        if used:
            side = "encoder" if t in encoder_threads else "program"
            print(f"  thread {t} ({side}): {percent(used):.2f}%", file=sys.stderr)
    total = total1 - total0
    what = "pointer moving" if move_pointer else "static screen"
    print(f"{what}: whole program {percent(total):.2f}% of one core, encoder threads {percent(encoder):.2f}%, "
          f"without the encoder {percent(total - encoder):.2f}% ({len(encoder_threads)} encoder threads)")


def main():
    exe, receiver = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten",
                                 "tcp", "-noreset"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = os.read(read_fd, 16).decode().strip()
        os.close(read_fd)
        shim = os.path.join(work, "thread_parents_shim.so")
        subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", shim,
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "thread_parents_shim.c"), "-ldl"],
                       check=True)
        env = dict(os.environ, DISPLAY=f":{number}", XDG_RUNTIME_DIR=work, XDG_STATE_HOME=work, QV_SHIM=shim)
        try:
            subprocess.run(["xsetroot", "-solid", "#336699"], env=env)
            run(exe, receiver, False, work, env)
            run(exe, receiver, True, work, env)
        finally:
            xvfb.terminate()
            xvfb.wait()


if __name__ == "__main__":
    main()
