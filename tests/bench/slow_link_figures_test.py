#!/usr/bin/env python3
"""The slow-link benchmark's reading of the phone's packets and its figures, on recordings made
up here, where every figure is known (the benchmark itself needs root and minutes)."""
import copy
import math
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import slow_link_figures as figures  # noqa: E402
import slow_link_phone as phone  # noqa: E402

BLOCK = 480 / 48000.0


def recording(latency, seconds=30.0, keyframe_every=30, gap_at=None):
    """packets.txt of a phone connected at 100 s: 30 frames and 100 sound blocks a second, each
    arriving latency(stamp) after its stamp, or with the packet before it in its stream, which
    comes first; every keyframe_every-th frame a keyframe of 100 kB, the others 10 kB; gap_at
    drops the sound block stamped there."""
    lines = ["connected 100.000000"]
    arrival = 0.0
    for i in range(int(seconds * 30)):
        stamp = 100 + i / 30.0
        key = i % keyframe_every == 0
        arrival = max(arrival, stamp + latency(stamp))
        lines.append(f"video {arrival:.6f} {100000 if key else 10000} {stamp:.6f} {int(key)}")
    arrival = 0.0
    for i in range(int(seconds * 100)):
        stamp = 100 + i * BLOCK
        if gap_at is not None and abs(stamp - gap_at) < BLOCK / 2:
            continue
        arrival = max(arrival, stamp + latency(stamp))
        lines.append(f"audio {arrival:.6f} 3858 {stamp:.6f} 480")
    return figures.Recording(sorted(lines, key=lambda line: float(line.split()[1]) if line[0] != "c" else 0))


def slow_between(begin, end, extra):
    return lambda t: 0.02 + (extra if begin <= t < end else 0.0)


class WindowTest(unittest.TestCase):
    def test_latency_rates_and_psnr_of_the_packets_that_arrived_in_a_window(self):
        rec = recording(slow_between(110, 120, 1.0))
        scores = [40.0 + (i % 2) for i in range(len(rec.video))]
        stats = [(111.5, {"target": 6.0}), (109.0, {"target": 10.0})]
        w = figures.window_figures(rec, scores, stats, 112.0, 120.0)
        # Arrivals in [112, 120): stamped 110.98 to 118.98, each 1.02 s late.
        self.assertAlmostEqual(w["picture"]["p50"], 1.02, places=3)
        self.assertAlmostEqual(w["sound"]["max"], 1.02, places=3)
        self.assertAlmostEqual(w["fps"], 30.0, delta=0.2)
        self.assertAlmostEqual(w["keyframes"], 1.0, delta=0.15)
        self.assertAlmostEqual(w["keyframe_kB"], 100.0)
        self.assertAlmostEqual(w["picture_mbit"], (29 * 10000 + 100000) * 8 / 1e6, delta=0.1)
        self.assertAlmostEqual(w["psnr"]["mean"], 40.5, delta=0.01)
        self.assertEqual(w["psnr"]["min"], 40.0)
        self.assertEqual(w["targets"], [])
        # By arrival, not by stamp: the link's return drains the late second into [120, 122),
        # beside the two seconds stamped there.
        drained = figures.window_figures(rec, scores, stats, 120.0, 122.0)
        self.assertAlmostEqual(drained["picture"]["max"], 1.02, places=3)
        self.assertAlmostEqual(drained["fps"], 45.0, delta=0.6)
        self.assertEqual(figures.window_figures(rec, scores, stats, 111.0, 112.0)["targets"], [6.0])

    def test_sound_sent_beside_a_keyframe_counts_only_when_it_came_late(self):
        on_time = recording(lambda t: 0.01)
        self.assertAlmostEqual(
            figures.window_figures(on_time, [], [], 102, 130)["sound_behind_keyframes"]["max"], 0.0, places=6)
        # Sound stamped in the 60 ms after each keyframe's stamp waits 50 ms longer.
        behind = recording(lambda t: 0.01 + (0.05 if (t - 100) % 1.0 < 0.06 else 0.0))
        late = figures.window_figures(behind, [], [], 102, 130)["sound_behind_keyframes"]
        self.assertAlmostEqual(late["max"], 0.05, places=4)
        self.assertEqual(late["keyframes"], 28)


class RecoveryTest(unittest.TestCase):
    def test_time_until_the_last_late_packet_and_until_the_target_is_back_at_the_ceiling(self):
        stats = [(131.0, {"target": 8.0}), (134.0, {"target": 10.0})]
        cases = [
            ("never late", lambda t: 0.02, 0.0),
            ("late until 0.5 s after", slow_between(110, 130, 0.5), 0.51),
            ("late to the end", slow_between(110, 200, 0.5), None),
        ]
        for name, latency, under in cases:
            with self.subTest(name):
                got, at_ceiling = figures.recovery(recording(latency, seconds=40), stats, 130.0, 10.0)
                self.assertAlmostEqual(at_ceiling, 4.0)
                if under is None:
                    self.assertIsNone(got)
                else:
                    self.assertAlmostEqual(got, under, delta=0.02)
        self.assertIsNone(figures.recovery(recording(lambda t: 0.02, 40), stats[:1], 130.0, 10.0)[1])


class CaseTest(unittest.TestCase):
    def test_a_case_that_meets_the_goals_and_one_that_misses_them(self):
        # The settled slow phase [112.01, 130.03) holds 19 keyframes of the one a second.
        schedule = [(40, 100.0), (6, 110.01), (40, 130.03)]
        stats = [(100.5 + k, {"target": 10.0 if k < 10 or k > 32 else 5.0}) for k in range(50)]
        good = figures.case_figures(recording(slow_between(110, 112, 0.25), 50), [40.0] * 1500,
                                    stats, schedule)
        self.assertEqual(good["sound_gaps"], 0)
        self.assertTrue(all(met for _, _, met in figures.goals("moving-6", good) if met is not None),
                        figures.goals("moving-6", good))
        for reference_db, met in ((40.1, True), (40.3, False)):
            reference = copy.deepcopy(good)
            reference["windows"]["fast"]["psnr"]["median"] = reference_db
            self.assertEqual(figures.goals("moving-6", good, reference)[-1][2], met)
        bad = figures.case_figures(recording(slow_between(112, 131, 2.0), 50, keyframe_every=10, gap_at=120), [],
                                   stats, schedule)
        self.assertEqual(bad["sound_gaps"], 1)
        missed = {goal.split(" <=")[0].split(" >=")[0].split(" within")[0]
                  for goal, _, met in figures.goals("moving-6", bad) if met is False}
        self.assertEqual(missed, {"slow phase picture p95", "slow phase sound p95", "slow phase keyframes",
                                  "back under 200 ms"})
        # A still screen sends four frames a second: no frame-rate goal for it.
        self.assertFalse(any("frames/s" in goal for goal, _, _ in figures.goals("text-6 #0", bad)))

    def test_first_second_after_connecting(self):
        rec = recording(lambda t: 0.02, 5)
        first, second = figures.first_seconds(rec)
        # A keyframe of 100 kB and 29 frames of 10 kB a second, 100 sound blocks of 3858 bytes;
        # the last two blocks stamped in the first second arrive after it.
        self.assertAlmostEqual(first, (29 * 10000 + 100000 + 98 * 3858) * 8 / 1e6, delta=0.1)
        self.assertAlmostEqual(second, (29 * 10000 + 100000 + 100 * 3858) * 8 / 1e6, delta=0.1)


class StatsLineTest(unittest.TestCase):
    def test_fields_of_the_stats_line(self):
        line = ("stats: phone=1 videoOut=30 sent=900 skipped=3 audioPackets=100 queueAge=0.250 target=6.2Mbit/s "
                "encoder=libx264 source=X11")
        fields = figures.parse_stats(line)
        self.assertEqual((fields["queueAge"], fields["target"], fields["skipped"]), (0.25, 6.2, 3.0))
        self.assertEqual(fields["encoder"], "libx264")
        self.assertIsNone(figures.parse_stats("stats: sound left=0.10 right=0.10"))
        self.assertIsNone(figures.parse_stats("window: phone gone"))


class NetworkTest(unittest.TestCase):
    SS = ("0      3877888 10.201.1.1:52790 10.201.2.2:58394\n"
          "\t cubic wscale:10,10 rto:204 rtt:{rtt}/0.006 mss:1448 cwnd:11 bytes_sent:160768 bytes_retrans:{resent} "
          "bytes_acked:32768 unacked:2 retrans:0/1 rcv_space:65483 notsent:{unsent} minrtt:0.015 snd_wnd:95232\n")
    TC = ("qdisc tbf 8001: root refcnt 2 rate 6Mbit burst 32Kb lat 100ms\n"
          " Sent 9120 bytes 12 pkt (dropped {dropped}, overlimits 3 requeues 0)\n backlog {queued}b 2p requeues 0\n")

    def test_the_socket_and_the_router_queue_over_a_window(self):
        samples = []
        for t, rtt, resent, unsent, dropped, queued in ((9.9, 5.0, 100, 0, 2, 0), (10.1, 120.5, 1600, 50000, 2, 75000),
                                                        (10.3, 60.0, 4100, 20000, 9, 1000)):
            sample = figures.parse_ss(self.SS.format(rtt=rtt, resent=resent, unsent=unsent))
            sample.update(figures.parse_tc(self.TC.format(dropped=dropped, queued=queued)), t=t)
            samples.append(sample)
        n = figures.network_figures(samples, 10.0, 11.0)
        self.assertEqual((n["socket_kB"], n["unsent_kB"], n["router_kB"]), (3877.888, 50.0, 75.0))
        self.assertEqual((n["rtt_max"], n["resent_kB"], n["dropped"]), (120.5, 4.0, 7))
        self.assertIsNone(figures.parse_ss(""))
        self.assertIsNone(figures.network_figures(samples, 20.0, 21.0))


class PhoneTest(unittest.TestCase):
    def test_packets_read_as_the_phone_writes_them_down(self):
        nal = b"\x65\x88\x84"
        frame = struct.pack(">dB", 12.5, 1) + struct.pack(">I", len(nal)) + nal
        line, picture = phone.describe(5, frame, 12.75)
        self.assertEqual(line, f"video 12.750000 {5 + len(frame)} 12.500000 1")
        self.assertEqual(picture, b"\0\0\0\1" + nal)
        block = struct.pack(">dIB", 3.25, 480, 2) + bytes(3840)
        self.assertEqual(phone.describe(6, block, 3.5)[0], "audio 3.500000 3858 3.250000 480")
        sps, pps = b"\x67\x42", b"\x68\xce"
        config = struct.pack(">IIH", 1920, 1080, 2) + sps + struct.pack(">H", 2) + pps
        self.assertEqual(phone.describe(4, config, 1.0), (f"config 1.000000 {5 + len(config)}",
                                                          b"\0\0\0\1" + sps + b"\0\0\0\1" + pps))
        rec = figures.Recording([line, "connected 1.0", "other 2.0 40", "closed 3.0"])
        self.assertEqual((rec.video, rec.connected, rec.closed, rec.end()), ([(12.75, 5 + len(frame), 12.5, True)],
                                                                             1.0, 3.0, 12.75))
        self.assertTrue(math.isnan(figures.percentile([], 0.5)))


if __name__ == "__main__":
    unittest.main()
