"""The figures of the slow-link benchmark (bench/slow_link_linux.py), from what its phone wrote
down (bench/slow_link_phone.py), the schedule of link rates and the program's stats lines:
latency of picture and sound, frames and keyframes a second, bit rate, the target's path and
PSNR-Y per window of the run, the time to recover, the first second after connecting, and the
issue's goals against them. Every time is CLOCK_MONOTONIC in seconds."""
import math
import re
import statistics

# Goals for the slow phase after its first seconds, the recovery and the start.
SETTLE = 2.0
PICTURE_P95 = 0.300
SOUND_P95 = 0.150
MIN_FPS = 25.0
MAX_KEYFRAMES = 1.0
RECOVERED = 0.200
RECOVER_WITHIN = 1.0
CEILING_WITHIN = 10.0
FIRST_SECOND_MBIT = 15.0
PSNR_DROP = 0.2
SOUND_BEHIND_KEYFRAME = 0.020
STILL_MODES = ("still", "text")
# Sound blocks within this of a keyframe's arrival count as sent beside it.
NEAR_KEYFRAME = 0.1


class Recording:
    """packets.txt: the phone's packets, each with its arrival."""

    def __init__(self, lines):
        self.connected = None
        self.closed = None
        self.video = []  # (arrival, bytes, stamp, keyframe)
        self.audio = []  # (arrival, bytes, stamp, frames)
        self.other = []  # (arrival, bytes)
        for line in lines:
            parts = line.split()
            if not parts:
                continue
            kind = parts[0]
            if kind == "connected":
                self.connected = float(parts[1])
            elif kind == "closed":
                self.closed = float(parts[1])
            elif kind == "video":
                self.video.append((float(parts[1]), int(parts[2]), float(parts[3]), parts[4] == "1"))
            elif kind == "audio":
                self.audio.append((float(parts[1]), int(parts[2]), float(parts[3]), int(parts[4])))
            else:
                self.other.append((float(parts[1]), int(parts[2])))

    def end(self):
        arrivals = [p[0] for p in self.video + self.audio + self.other]
        return max(arrivals) if arrivals else self.connected


def parse_stats(text):
    """The key=value fields of a stats line ("stats: phone=1 ... target=6.2 ..."), numbers as
    floats (a unit after the number is dropped), others as text; None for another line."""
    if not text.startswith("stats: ") or text.startswith("stats: sound"):
        return None
    fields = {}
    for token in text[len("stats: "):].split():
        key, sep, value = token.partition("=")
        if not sep:
            continue
        number = value
        while number and not (number[-1].isdigit() or number[-1] == "."):
            number = number[:-1]
        try:
            fields[key] = float(number)
        except ValueError:
            fields[key] = value
    return fields


def parse_ss(text):
    """The sender's socket from `ss -tinH`: bytes it holds (Send-Q), unsent bytes, round trip
    (ms) and bytes sent again; None without a connection."""
    lines = text.splitlines()
    if len(lines) < 2 or len(lines[0].split()) < 2:
        return None
    info = lines[1]

    def field(pattern, default=0.0):
        m = re.search(pattern, info)
        return float(m.group(1)) if m else default

    return {"socket": float(lines[0].split()[1]), "unsent": field(r"\bnotsent:(\d+)"),
            "rtt": field(r"\brtt:([\d.]+)/", math.nan), "resent": field(r"\bbytes_retrans:(\d+)")}


def parse_tc(text):
    """The router's queue from `tc -s qdisc show dev ...`: packets dropped so far and the
    bytes waiting now."""
    dropped = re.search(r"dropped (\d+)", text)
    backlog = re.search(r"backlog (\d+)b", text)
    return {"dropped": float(dropped.group(1)) if dropped else 0.0,
            "queued": float(backlog.group(1)) if backlog else 0.0}


def network_figures(samples, begin, end):
    """From samples ({"t", "socket", "unsent", "rtt", "resent", "dropped", "queued"}) taken in
    [begin, end): the most the socket and the router held (kB), the round trip (ms, p50 and
    max), and what was sent again (kB) and dropped at the router (packets) in the window."""
    inside = [x for x in samples if begin <= x["t"] < end]
    if not inside:
        return None
    before = [x for x in samples if x["t"] < begin]
    first = before[-1] if before else inside[0]
    rtts = [x["rtt"] for x in inside if not math.isnan(x["rtt"])]
    return {"socket_kB": max(x["socket"] for x in inside) / 1e3, "unsent_kB": max(x["unsent"] for x in inside) / 1e3,
            "rtt_p50": percentile(rtts, 0.5), "rtt_max": max(rtts, default=math.nan),
            "resent_kB": (inside[-1]["resent"] - first["resent"]) / 1e3,
            "router_kB": max(x["queued"] for x in inside) / 1e3, "dropped": inside[-1]["dropped"] - first["dropped"]}


def percentile(values, q):
    ordered = sorted(values)
    if not ordered:
        return math.nan
    return ordered[min(len(ordered) - 1, max(0, int(math.ceil(q * len(ordered))) - 1))]


def spread(values):
    return {"p50": percentile(values, 0.5), "p95": percentile(values, 0.95), "max": max(values, default=math.nan)}


def window_figures(rec, scores, stats, begin, end, samples=()):
    """Figures of the packets that arrived in [begin, end). scores: PSNR-Y per video frame in
    order; stats: (time, fields) of the stats lines; samples: the socket's and the router's
    (network_figures)."""
    seconds = end - begin
    indexed = [(i, v) for i, v in enumerate(rec.video) if begin <= v[0] < end]
    video = [v for _, v in indexed]
    audio = [a for a in rec.audio if begin <= a[0] < end]
    other = [o for o in rec.other if begin <= o[0] < end]
    frames = [scores[i] for i, _ in indexed if i < len(scores)]
    picture_bits = 8 * sum(v[1] for v in video)
    all_bits = picture_bits + 8 * sum(a[1] for a in audio) + 8 * sum(o[1] for o in other)
    keyframes = [v for v in video if v[3]]
    lines = [f for t, f in stats if begin <= t < end]
    return {
        "seconds": seconds,
        "picture": spread([v[0] - v[2] for v in video]),
        "sound": spread([a[0] - a[2] for a in audio]),
        "fps": len(video) / seconds if seconds > 0 else 0.0,
        "keyframes": len(keyframes) / seconds if seconds > 0 else 0.0,
        "keyframe_kB": statistics.mean(v[1] for v in keyframes) / 1e3 if keyframes else math.nan,
        "mbit": all_bits / seconds / 1e6 if seconds > 0 else 0.0,
        "picture_mbit": picture_bits / seconds / 1e6 if seconds > 0 else 0.0,
        "psnr": {"median": percentile(frames, 0.5), "mean": statistics.mean(frames) if frames else math.nan,
                 "p5": percentile(frames, 0.05), "min": min(frames, default=math.nan)},
        "targets": [f["target"] for f in lines if isinstance(f.get("target"), float)],
        "queue_ages": [f["queueAge"] for f in lines if isinstance(f.get("queueAge"), float)],
        "sound_behind_keyframes": sound_behind_keyframes(video, audio),
        "network": network_figures(samples, begin, end),
    }


def sound_behind_keyframes(video, audio):
    """How much later than usual the sound sent beside each keyframe arrived: for each keyframe,
    the latest sound block arriving within NEAR_KEYFRAME of it, less the window's median sound
    latency; the largest and the median over the keyframes."""
    if not audio:
        return {"max": math.nan, "p50": math.nan, "keyframes": 0}
    usual = percentile([a[0] - a[2] for a in audio], 0.5)
    extra = []
    for v in video:
        if not v[3]:
            continue
        near = [a[0] - a[2] for a in audio if abs(a[0] - v[0]) <= NEAR_KEYFRAME]
        if near:
            extra.append(max(near) - usual)
    return {"max": max(extra, default=math.nan), "p50": percentile(extra, 0.5), "keyframes": len(extra)}


def recovery(rec, stats, returned, ceiling):
    """Seconds from the link's return until the last picture or sound packet at or above
    RECOVERED latency (0 when none came after the return; None when the run ended with them),
    and until the first stats line whose target is at the ceiling (None when none is)."""
    late = [p[0] for p in rec.video + rec.audio if p[0] >= returned and p[0] - p[2] >= RECOVERED]
    under = max(late) - returned if late else 0.0
    if late and rec.end() - max(late) < RECOVER_WITHIN:
        under = None
    at_ceiling = next((t - returned for t, f in stats
                       if t >= returned and isinstance(f.get("target"), float) and f["target"] >= ceiling - 0.05), None)
    return under, at_ceiling


def sound_gaps(rec):
    """Sound blocks whose stamp lies more than 2 ms after the end of the block before."""
    gaps = 0
    for a, b in zip(rec.audio, rec.audio[1:]):
        if b[2] - (a[2] + a[3] / 48000.0) > 0.002:
            gaps += 1
    return gaps


def first_seconds(rec):
    """Mbit that arrived in the first and in the second second after connecting."""
    packets = [(p[0], p[1]) for p in rec.video + rec.audio + rec.other]
    c = rec.connected
    return [8 * sum(n for t, n in packets if c + k <= t < c + k + 1) / 1e6 for k in (0, 1)]


def case_figures(rec, scores, stats, schedule, samples=()):
    """schedule: [(rate in Mbit/s, start)], the first entry at the connect, the last the
    link's return. Windows: the fast link before the drop (after SETTLE), the whole slow
    phase, the slow phase after SETTLE, and the fast link after the return."""
    (_, t0), (slow_rate, t1), (_, t2) = schedule
    end = rec.end()
    windows = {
        "fast": window_figures(rec, scores, stats, t0 + SETTLE, t1, samples),
        "slow": window_figures(rec, scores, stats, t1, t2, samples),
        "slow settled": window_figures(rec, scores, stats, t1 + SETTLE, t2, samples),
        "back": window_figures(rec, scores, stats, t2, end, samples),
    }
    targets = windows["fast"]["targets"]
    ceiling = max(targets) if targets else 10.0
    under, at_ceiling = recovery(rec, stats, t2, ceiling)
    return {
        "slow_rate": slow_rate,
        "windows": windows,
        "recover_under": under,
        "recover_ceiling": at_ceiling,
        "ceiling": ceiling,
        "first_seconds": first_seconds(rec),
        "sound_gaps": sound_gaps(rec),
        "frames": len(rec.video),
        "scored": len(scores),
        "closed_early": rec.closed is not None,
    }


def goals(name, figures, reference=None):
    """(goal, figure as text, met) for one case; met is None where the run cannot tell."""
    w = figures["windows"]
    s = w["slow settled"]
    # A still screen is sent four times a second: no frame rate to hold it to.
    still = name.split("-")[0] in STILL_MODES
    out = [
        (f"slow phase picture p95 <= {PICTURE_P95 * 1e3:.0f} ms", f"{s['picture']['p95'] * 1e3:.0f} ms",
         s["picture"]["p95"] <= PICTURE_P95),
        (f"slow phase sound p95 <= {SOUND_P95 * 1e3:.0f} ms", f"{s['sound']['p95'] * 1e3:.0f} ms",
         s["sound"]["p95"] <= SOUND_P95),
        # A window of S seconds cut from a keyframe a second may hold S + 1 of them.
        (f"slow phase keyframes <= {MAX_KEYFRAMES:.0f}/s", f"{s['keyframes']:.2f}/s",
         round(s["keyframes"] * s["seconds"]) <= MAX_KEYFRAMES * s["seconds"] + 1),
    ]
    if not still:
        out.append((f"slow phase >= {MIN_FPS:.0f} frames/s", f"{s['fps']:.1f}/s", s["fps"] >= MIN_FPS))
    under = figures["recover_under"]
    out.append((f"back under {RECOVERED * 1e3:.0f} ms within {RECOVER_WITHIN:.0f} s",
                "not within the run" if under is None else f"{under:.2f} s",
                under is not None and under <= RECOVER_WITHIN))
    ceiling = figures["recover_ceiling"]
    out.append((f"target back at the ceiling within {CEILING_WITHIN:.0f} s",
                "no target at the ceiling" if ceiling is None else f"{ceiling:.1f} s",
                ceiling is not None and ceiling <= CEILING_WITHIN))
    first = figures["first_seconds"][0]
    out.append((f"first second <= {FIRST_SECOND_MBIT:.0f} Mbit", f"{first:.1f} Mbit", first <= FIRST_SECOND_MBIT))
    behind = w["fast"]["sound_behind_keyframes"]
    out.append((f"fast link: sound <= {SOUND_BEHIND_KEYFRAME * 1e3:.0f} ms behind a keyframe",
                f"{behind['max'] * 1e3:.0f} ms (of {behind['keyframes']} keyframes)",
                None if behind["keyframes"] == 0 else behind["max"] <= SOUND_BEHIND_KEYFRAME))
    if reference is not None:
        # The median, which a few odd pictures (the first after a keyframe was waited for) do not move.
        drop = reference["windows"]["fast"]["psnr"]["median"] - w["fast"]["psnr"]["median"]
        out.append((f"fast link PSNR-Y (median) within {PSNR_DROP} dB of the reference", f"{-drop:+.2f} dB",
                    drop <= PSNR_DROP))
    return out


def ms(value):
    return "   -  " if value is None or math.isnan(value) else f"{value * 1e3:6.0f}"


def path_text(values):
    """A target path, runs of one value shortened: "10.0x8 6.1 5.2x3"."""
    runs = []
    for v in values:
        if runs and abs(runs[-1][0] - v) < 0.05:
            runs[-1][1] += 1
        else:
            runs.append([v, 1])
    return " ".join(f"{v:.1f}" + (f"x{n}" if n > 1 else "") for v, n in runs) or "-"


def report(name, figures, reference=None):
    """The lines printed for one case."""
    lines = [f"{name} (slow phase {figures['slow_rate']:g} Mbit/s): {figures['frames']} frames, "
             f"{figures['scored']} scored, {figures['sound_gaps']} sound gaps"
             + (", THE LINK CLOSED EARLY" if figures["closed_early"] else "")]
    lines.append("  window          picture ms p50/p95/max   sound ms p50/p95/max   frames/s  key/s  key kB"
                 "  Mbit/s (picture)  PSNR-Y median/mean/p5/min")
    for label, w in figures["windows"].items():
        p, s, q = w["picture"], w["sound"], w["psnr"]
        lines.append(f"  {label:<13} {ms(p['p50'])} {ms(p['p95'])} {ms(p['max'])}   {ms(s['p50'])} {ms(s['p95'])}"
                     f" {ms(s['max'])}   {w['fps']:6.1f} {w['keyframes']:6.2f} {w['keyframe_kB']:7.0f}"
                     f"  {w['mbit']:6.2f} ({w['picture_mbit']:5.2f})  {q['median']:6.2f} {q['mean']:6.2f} {q['p5']:6.2f}"
                     f" {q['min']:6.2f}")
    for label in ("fast", "slow", "back"):
        w = figures["windows"][label]
        ages = w["queue_ages"]
        lines.append(f"  target {label}: {path_text(w['targets'])}"
                     + (f"; queue age max {max(ages) * 1e3:.0f} ms" if ages else ""))
        n = w["network"]
        if n:
            lines.append(f"  network {label}: socket held up to {n['socket_kB']:.0f} kB ({n['unsent_kB']:.0f} unsent), "
                         f"round trip {n['rtt_p50']:.1f}/{n['rtt_max']:.1f} ms, {n['resent_kB']:.0f} kB sent again; "
                         f"router queue up to {n['router_kB']:.0f} kB, {n['dropped']:.0f} dropped")
    under, ceiling = figures["recover_under"], figures["recover_ceiling"]
    lines.append(f"  recovery: under {RECOVERED * 1e3:.0f} ms after "
                 + ("(not within the run)" if under is None else f"{under:.2f} s")
                 + ", target at the ceiling after " + ("-" if ceiling is None else f"{ceiling:.1f} s"))
    first, second = figures["first_seconds"]
    behind = figures["windows"]["fast"]["sound_behind_keyframes"]
    lines.append(f"  first second {first:.1f} Mbit, second {second:.1f} Mbit; fast link: sound behind a keyframe "
                 f"max {ms(behind['max']).strip()} ms, median {ms(behind['p50']).strip()} ms")
    for goal, text, met in goals(name, figures, reference):
        verdict = "met" if met else ("cannot tell" if met is None else "MISSED")
        lines.append(f"  goal: {goal}: {text} - {verdict}")
    return lines
