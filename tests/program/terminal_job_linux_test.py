#!/usr/bin/env python3
"""The Linux program as a job of an interactive shell, in a pseudo-terminal of the test's own:

  terminal_job_linux_test.py PROGRAM

Started in the background (`&`) it must keep running and serving while it leaves the terminal
alone; brought to the foreground (fg) it puts the terminal in key mode and hears its keys;
Ctrl+Z stops it with the terminal's modes given back, and after fg key mode returns.
Prints each failed check and a closing "N passed, N failed" line; exits 1 on any failure.
"""
import os
import pty
import re
import select
import signal
import socket
import sys
import tempfile
import termios
import time

exe = sys.argv[1]
work = tempfile.mkdtemp()
log = os.path.join(work, "link.log")
os.environ.update(XDG_STATE_HOME=os.path.join(work, "state"), XDG_RUNTIME_DIR=os.path.join(work, "run"))
os.makedirs(os.environ["XDG_RUNTIME_DIR"])
os.environ.pop("DISPLAY", None)  # no X server, no hotkey: only the terminal's keys

passed = failed = 0


def check(what, ok):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print("FAILED:", what)


shell, master = pty.fork()
if shell == 0:
    # No line editing: at its prompt the shell leaves the terminal in canonical mode, so a
    # mode that is not canonical is the program's.
    os.execvp("bash", ["bash", "--norc", "--noprofile", "--noediting", "-i"])

screen = b""


def pump(seconds):
    global screen
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                screen += os.read(master, 65536)
            except OSError:
                return


def type_line(text):
    os.write(master, text.encode() + b"\n")


# Waits are generous: on a loaded two-core machine a stop or a key can take seconds to show,
# and a check that fails only waits its full time.
def wait_for(condition, seconds=10.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        pump(0.05)
    return condition()


def log_text():
    try:
        with open(log) as f:
            return f.read()
    except OSError:
        return ""


def key_mode():  # the master reports the terminal's modes, which the shell's job sets
    return not termios.tcgetattr(master)[3] & termios.ICANON


def state(pid):  # R, S, T (stopped), Z, ...
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return "gone"


def first_packet_type(port):  # None when nothing comes within 5 s
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            header = b""
            while len(header) < 5:
                chunk = s.recv(5 - len(header))
                if not chunk:
                    return None
                header += chunk
            return header[0]
    except OSError:
        return None


pid = None
try:
    type_line("PS1='$ '")
    pump(0.3)
    type_line(f"'{exe}' --console --test-pattern --loopback-port 0 --log '{log}' &")
    check("the program starts listening", wait_for(lambda: "listening on 127.0.0.1 port" in log_text(), 10))
    found = re.search(r"listening on 127\.0\.0\.1 port (\d+)", log_text())
    # The job's own process id, as the shell prints it ("[1] PID"): other tests may run the
    # same program at the same time, so the executable's path does not tell which is ours.
    job = re.search(rb"\[1\] (\d+)", screen)
    pid = int(job[1]) if job else None
    check("its process is found", pid is not None)
    pump(1.0)  # time for it to reach its keys and to be stopped, if it would be

    check("a background job keeps running", pid is not None and state(pid) != "T")
    check("a background job leaves the terminal alone", not key_mode())
    check("a background job serves a phone (Info first)", found is not None and first_packet_type(int(found[1])) == 1)

    type_line("fg")
    check("in the foreground the terminal is in key mode", wait_for(key_mode))
    before = log_text().count("window: source is display")
    os.write(master, b"p")
    check("a key is heard in the foreground", wait_for(lambda: log_text().count("window: source is display") > before))

    os.write(master, b"\x1a")  # Ctrl+Z
    check("Ctrl+Z stops the job", wait_for(lambda: pid is not None and state(pid) == "T"))
    check("a stopped job has given the terminal back", not key_mode())

    type_line("fg")
    check("after fg the terminal is in key mode again", wait_for(key_mode))
    before = log_text().count("window: source is the sync test pattern")
    os.write(master, b"p")
    check("keys are heard again", wait_for(lambda: log_text().count("window: source is the sync test pattern") > before))

    os.kill(pid, signal.SIGTERM)
    check("it ends in order", wait_for(lambda: log_text().rstrip().endswith("bye"), 10))
    check("and gives the terminal back", wait_for(lambda: not key_mode()))
finally:
    if pid is not None and state(pid) not in ("gone", "Z"):
        os.kill(pid, signal.SIGKILL)
    os.kill(shell, signal.SIGKILL)
    os.waitpid(shell, 0)

if failed:
    print("--- terminal")
    print(screen.decode(errors="replace")[-3000:])
print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed else 0)
