#!/usr/bin/python3
"""Tests of scripts/lib/fleet.py: the figures and goals on small runs written by hand, the packet
classification on frames built from the wire formats, the probe's filter on a real packet socket,
and the recorder over real HTTP.

    /usr/bin/python3 scripts/lib/fleet_test.py
"""
import http.client
import json
import shutil
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fleet  # noqa: E402

T0 = 1_800_000_000_000  # the run's start, ms


def frame(src, dport, flags, payload=b""):
    """An Ethernet frame with an IPv4 header and a TCP header of 20 bytes each."""
    tcp = struct.pack("!HHIIBBHHH", 40000, dport, 1, 0, 5 << 4, flags, 65535, 0, 0)
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(tcp) + len(payload), 0, 0, 64, 6, 0,
                     socket.inet_aton(src), socket.inet_aton("10.200.0.1"))
    return b"\0" * 12 + b"\x08\x00" + ip + tcp + payload


def amqp_frame(code, frame_type=0):
    """An AMQP frame whose body is a described list with the performative `code`."""
    body = b"\x00\x53" + bytes([code]) + b"\x45"  # descriptor, code, empty list
    return struct.pack("!IBBH", 8 + len(body), 2, frame_type, 0) + body


class Classify(unittest.TestCase):
    def test_kinds(self):
        cases = [
            ("SYN", frame("10.200.1.11", 5672, 0x02), "syn"),
            ("SYN-ACK is no attempt", frame("10.200.1.11", 5672, 0x12), None),
            ("transfer", frame("10.200.1.11", 5672, 0x18, amqp_frame(0x14)), "xfer"),
            ("flow", frame("10.200.1.11", 5672, 0x18, amqp_frame(0x13)), None),
            ("attach", frame("10.200.1.11", 5672, 0x18, amqp_frame(0x12)), None),
            ("SASL frame with the same code", frame("10.200.1.11", 5672, 0x18,
                                                    amqp_frame(0x14, frame_type=1)), None),
            ("protocol header", frame("10.200.1.11", 5672, 0x18, b"AMQP\x00\x01\x00\x00"), None),
            ("bare ACK", frame("10.200.1.11", 5672, 0x10), None),
        ]
        for name, data, kind in cases:
            with self.subTest(name):
                self.assertEqual(fleet.classify(data), ("10.200.1.11", 5672, kind))

    def test_a_cut_frame_is_not_read_past_its_end(self):
        self.assertIsNone(fleet.classify(frame("10.200.1.11", 5672, 0x02)[:40]))


@unittest.skipUnless(os.geteuid() == 0, "a packet socket needs root")
class ProbeFilter(unittest.TestCase):
    def test_keeps_only_segments_to_the_broker_ports(self):
        # On loopback in a private network namespace: connections to 5672 and 5673 are kept, the
        # ones to 5671 and 5674 are not.
        code = f"""
import socket, struct, ctypes, sys, time
sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})
import fleet
sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(3))
prog = b"".join(struct.pack("HBBI", *i) for i in fleet.bpf_program(5672, 5673))
buf = ctypes.create_string_buffer(prog)
sock.setsockopt(socket.SOL_SOCKET, 26, struct.pack("HL", len(prog) // 8, ctypes.addressof(buf)))
sock.bind(("lo", 0))
sock.settimeout(2.0)
for port in (5671, 5672, 5673, 5674):
    c = socket.socket()
    try:
        c.connect(("127.0.0.1", port))
    except OSError:
        pass
    c.close()
seen = []
while True:
    try:
        f = sock.recv(256)
    except socket.timeout:
        break
    seen.append(fleet.classify(f))
print(sorted(set(s[1:] for s in seen if s)))
"""
        out = subprocess.run(["unshare", "--net", "sh", "-c", 'ip link set lo up && exec "$0" -c "$1"',
                              sys.executable, code],
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(out.stdout.strip(), "[(5672, 'syn'), (5673, 'syn')]")


class Percentile(unittest.TestCase):
    def test_nearest_rank(self):
        cases = [
            (list(range(1, 21)), 0.95, 19),
            (list(range(1, 101)), 0.95, 95),
            ([3, 1, 2], 0.5, 2),
            ([7], 0.95, 7),
            ([1, 2], 0.95, 2),
            ([], 0.95, None),
        ]
        for values, q, want in cases:
            with self.subTest(values=values, q=q):
                self.assertEqual(fleet.percentile(values, q), want)


class BackAfter(unittest.TestCase):
    def test_delays(self):
        times = {"a": [1.0, 12.5], "b": [10.0], "c": [2.0], "d": [50.0]}
        delays = fleet.back_after(times, ["a", "b", "c", "d", "e"], 10.0, 30.0)
        # a: first after the return; b: at the return itself; c: only before; d: too late; e: never.
        self.assertEqual(delays, {"a": 2.5, "b": 0.0, "c": None, "d": None, "e": None})


class Fixture:
    """A run written by hand into a work folder, as fleet.sh leaves it."""

    def __init__(self, test, units, seconds):
        self.dir = tempfile.mkdtemp(prefix="fleet-test.")
        test.addCleanup(shutil.rmtree, self.dir)
        self.units = units
        self.files = {"events.log": [f"{T0} start"], "it.log": [], "sniff.log": [],
                      "amqp-received.log": [], "connections.log": []}
        self.seconds = seconds
        with open(os.path.join(self.dir, "units.tsv"), "w") as f:
            for i in range(units):
                f.write(f"{5001 + i} {self.ip(i)} GTW {1000 + i}\n")

    @staticmethod
    def ip(i):
        return f"10.200.1.{10 + i}"

    def at(self, s):
        return int(T0 + s * 1000)

    def event(self, s, text):
        self.files["events.log"].append(f"{self.at(s)} {text}")

    def put(self, s, unit, status=200, path="/v1/gnssdata"):
        self.files["it.log"].append(f"{self.at(s)} {self.ip(unit)} {path} 400 {status}")

    def amqp(self, s, unit, kind, port=5672):
        self.files["sniff.log"].append(f"{self.at(s)} {self.ip(unit)} {port} {kind}")

    def steady(self, start, end, skip=()):
        """Every unit delivers once a second on both paths over [start, end), but for `skip`."""
        for s in range(start, end):
            for u in range(self.units):
                if (u, s) in skip:
                    continue
                self.put(s + 0.1 * u / self.units, u)
                self.amqp(s + 0.1 * u / self.units, u, "xfer")
                self.files["amqp-received.log"].append(
                    json.dumps({"received_ms": self.at(s + 0.2)}))

    def write(self):
        self.event(self.seconds, "end")
        for name, lines in self.files.items():
            with open(os.path.join(self.dir, name), "w") as f:
                f.writelines(line + "\n" for line in lines)
        return self.dir


def goal_lines(work):
    f = fleet.figures(fleet.Run(work))
    return f, {text.split(":")[0] + ":" + text.split(":")[1]: ok for ok, text in fleet.goals(f)}


class Goals(unittest.TestCase):
    def broker_run(self, retry_at):
        """Four units; the broker is away from 30 s to 40 s; each unit's reconnection attempts at
        the times retry_at[unit], the last of which succeeds."""
        fx = Fixture(self, 4, 80)
        fx.event(30, "broker down")
        fx.event(40, "broker up")
        fx.steady(0, 30)
        for u, times in enumerate(retry_at):
            for t in times:
                fx.amqp(t, u, "syn")
            for s in range(int(times[-1]) + 1, 80):
                fx.amqp(s + 0.5, u, "xfer")
        return fx.write()

    def test_spread_reconnections_pass(self):
        work = self.broker_run([[30.2, 39.0, 49.5], [30.4, 41.7], [31.0, 40.3], [32.5, 42.9]])
        f, goals = goal_lines(work)
        self.assertEqual(f["broker"]["units_back"], 4)
        self.assertAlmostEqual(f["broker"]["max_s"], 10.5)  # attempt at 49.5, transfer at 50.5
        self.assertEqual(f["broker"]["attempts"]["total"], 9)
        self.assertEqual(f["broker"]["attempts"]["peak_per_s"], 2)  # 30.2 and 30.4
        self.assertTrue(all(goals.values()), goals)

    def test_lock_step_reconnections_fail_the_share(self):
        work = self.broker_run([[30.1, 40.1], [30.2, 40.2], [30.3, 40.3], [30.4, 40.4]])
        f, _ = goal_lines(work)
        self.assertEqual(f["broker"]["attempts"]["peak_per_s"], 4)
        self.assertFalse([ok for ok, t in fleet.goals(f) if "attempts" in t][0])

    def test_a_unit_that_never_publishes_again_is_named(self):
        fx = Fixture(self, 3, 80)
        fx.event(30, "broker down")
        fx.event(40, "broker up")
        fx.steady(0, 30)
        for u in (0, 1):
            fx.amqp(41, u, "syn")
            fx.amqp(41.5, u, "xfer")
        work = fx.write()
        f, _ = goal_lines(work)
        self.assertEqual(f["broker"]["units_missing"], [5003])
        line = [t for ok, t in fleet.goals(f) if "publishes again" in t][0]
        self.assertIn("5003", line)
        self.assertFalse([ok for ok, t in fleet.goals(f) if "publishes again" in t][0])

    def it_run(self, resume):
        """Four units deliver once a second; the back end answers 503 from 30 s to 60 s; unit u
        delivers again from resume[u] on, each sending `burst[u]` PUTs in its first second."""
        fx = Fixture(self, 4, 140)
        fx.event(30, "it down")
        fx.event(60, "it up")
        fx.steady(0, 30)
        for u in range(4):
            for s in (30, 31, 32, 33, 34, 35):  # the failures that open the breaker
                fx.put(s + 0.1 * u, u, status=503)
            for s in range(int(resume[u][0]), 140):
                for k in range(resume[u][1] if s == int(resume[u][0]) else 1):
                    fx.put(s + 0.01 * k, u)
        return fx.write()

    def test_it_outage_figures_and_goals(self):
        f, _ = goal_lines(self.it_run([(95, 1), (96, 1), (96, 1), (100, 1)]))
        self.assertEqual(f["it"]["units_back"], 4)
        self.assertAlmostEqual(f["it"]["max_s"], 40.0)
        self.assertEqual(f["it"]["after_return"]["peak_per_s"], 4)
        self.assertAlmostEqual(f["it"]["after_return"]["steady_per_s"], 4.0)
        self.assertTrue(all(ok for ok, _ in fleet.goals(f)))

    def test_a_run_that_ends_before_the_bound_says_so(self):
        fx = Fixture(self, 2, 90)
        fx.event(30, "it down")
        fx.event(60, "it up")
        fx.steady(0, 30)
        for s in range(62, 90):
            fx.put(s, 1)
        f, _ = goal_lines(fx.write())
        line = [t for ok, t in fleet.goals(f) if "delivers GNSS data again" in t][0]
        self.assertIn("missing [5001] (the run ended 30 s after the return: run longer)", line)

    def test_a_speed_delivered_at_once_does_not_count_as_the_unit_back(self):
        fx = Fixture(self, 2, 140)
        fx.event(30, "it down")
        fx.event(60, "it up")
        fx.steady(0, 30)
        for s in range(60, 140):
            fx.put(s, 0, path="/v1/rollingstockspeedoverground")
            fx.put(s, 1)
        f, _ = goal_lines(fx.write())
        self.assertEqual(f["it"]["units_missing"], [5001])

    def test_a_burst_after_the_return_fails_the_rate(self):
        # Two units send a backlog of 4 at once with the other two back: 10 in one second, 2.5x.
        f, _ = goal_lines(self.it_run([(95, 4), (95, 4), (95, 1), (95, 1)]))
        self.assertEqual(f["it"]["after_return"]["peak_per_s"], 10)
        self.assertFalse([ok for ok, t in fleet.goals(f) if "steady rate" in t][0])

    def test_a_unit_back_after_seventy_seconds_fails(self):
        f, _ = goal_lines(self.it_run([(95, 1), (95, 1), (95, 1), (131, 1)]))
        self.assertAlmostEqual(f["it"]["max_s"], 71.0)
        self.assertFalse([ok for ok, t in fleet.goals(f) if "delivers GNSS data again" in t][0])

    def test_report_writes_the_summary_and_plots_and_exits_one_on_a_failed_goal(self):
        work = self.it_run([(95, 4), (95, 4), (95, 1), (95, 1)])
        for check, want in (([], 1), (["--no-check"], 0)):
            with self.subTest(check=check), tempfile.TemporaryDirectory() as out:
                run = subprocess.run([sys.executable, fleet.__file__, "report", work, out, *check,
                                      "the command"], capture_output=True, text=True, timeout=120)
                self.assertEqual(run.returncode, want, run.stderr)
                self.assertIn("fleet: goal failed: IT outage: no second after the return", run.stderr)
                for name in ("summary.md", "figures.json", "it-requests.svg", "broker.svg",
                             "last-delivery.svg"):
                    self.assertTrue(os.path.getsize(os.path.join(out, name)) > 0, name)


class Settled(unittest.TestCase):
    def test_waits_for_both_paths_of_every_unit(self):
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "units.tsv"), "w") as f:
                f.write("5001 10.200.1.11 GTW 1\n5002 10.200.1.12 GTW 2\n")
            now = fleet.now_ms()
            it = [f"{now} 10.200.1.11 /v1/gnssdata 500 200",
                  f"{now} 10.200.1.12 /v1/gnssdata 500 503",  # failed: not delivering
                  f"{now} 10.200.1.12 /v1/statedetermination 228 200",  # not GNSS data
                  f"{now - 10000} 10.200.1.12 /v1/gnssdata 500 200"]  # too long ago
            sniff = [f"{now} 10.200.1.11 5672 xfer", f"{now} 10.200.1.12 5672 xfer"]
            for name, lines in (("it.log", it), ("sniff.log", sniff)):
                with open(os.path.join(work, name), "w") as f:
                    f.writelines(line + "\n" for line in lines)
            self.assertFalse(fleet.settled(work, 0.2))
            with open(os.path.join(work, "it.log"), "a") as f:
                f.write(f"{fleet.now_ms()} 10.200.1.12 /v1/gnssdata 500 200\n")
            self.assertTrue(fleet.settled(work, 0.2))


class ClusterErrorLines(unittest.TestCase):
    def test_amqp_error_lines_between_the_stop_and_the_end_against_attempts(self):
        fx = Fixture(self, 3, 120)
        fx.event(60, "node down 5672 5673")
        fx.steady(0, 60)
        for u in range(3):
            fx.amqp(61 + u, u, "xfer", port=5673)
        fx.amqp(60.5, 2, "syn")  # unit 5003 also dialled the stopped node once
        fx.amqp(60.2, 1, "syn", port=5673)  # unit 5002: one connection to the other node, kept
        fx.amqp(60.2, 2, "syn", port=5673)  # unit 5003: reset by the other node, dialled again
        fx.amqp(60.8, 2, "syn", port=5673)
        before = '{"level":"error","message":"Failed dialing AMQP server"}'
        lost = '{"amqp":"amqp://10.200.0.1:5672","error":"connection lost","level":"error"}'
        dial = '{"level":"error","message":"Failed dialing AMQP server"}'
        teardown = '{"amqp":"amqp://10.200.0.1:5673","error":"connection lost","level":"error"}'
        logs = {
            5001: ([before], [lost, '{"level":"info","message":"Session established"}'], [teardown]),
            5002: ([], [lost, dial], []),  # two lines for the one lost connection
            # lost, reset, the stopped node refused: three failures; the IT line aside
            5003: ([], [lost, lost, dial, '{"itURL":"x","level":"error"}'], []),
        }
        os.makedirs(os.path.join(fx.dir, "units"))
        marks, ends = [], []
        for nr, (pre, during, post) in logs.items():
            with open(os.path.join(fx.dir, "units", f"{nr}.log"), "w") as f:
                f.writelines(line + "\n" for line in pre + during + post)
            marks.append(f"{nr} {len(pre)}\n")
            ends.append(f"{nr} {len(pre) + len(during)}\n")
        with open(os.path.join(fx.dir, "logmark.tsv"), "w") as f:
            f.writelines(marks)
        with open(os.path.join(fx.dir, "logend.tsv"), "w") as f:
            f.writelines(ends)
        f, _ = goal_lines(fx.write())
        self.assertEqual(f["cluster"]["error_lines"], {
            5001: {"errors": 1, "failed_attempts": 1},
            5002: {"errors": 2, "failed_attempts": 1},
            5003: {"errors": 3, "failed_attempts": 3}})
        self.assertEqual(f["cluster"]["units_back"], 3)
        line = [t for ok, t in fleet.goals(f) if "error line" in t][0]
        self.assertTrue(line.endswith("unit 5002 2 lines for 1 attempts"), line)


class Recorder(unittest.TestCase):
    def test_answers_200_then_503_while_down_and_logs_each_put(self):
        with tempfile.TemporaryDirectory() as d:
            sock = socket.socket()
            sock.bind(("127.0.0.1", 0))
            port = sock.getsockname()[1]
            sock.close()
            log, flag = os.path.join(d, "it.log"), os.path.join(d, "down")
            proc = subprocess.Popen([sys.executable, fleet.__file__, "recorder", str(port), log, flag])
            try:
                deadline = time.monotonic() + 20
                while True:
                    try:
                        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
                        conn.connect()
                        break
                    except OSError:
                        self.assertLess(time.monotonic(), deadline, "recorder did not start")
                        time.sleep(0.1)
                statuses = []
                for path, down in (("/v1/gnssdata", False), ("/v1/gnssdata", True),
                                   ("/v1/statedetermination", False)):
                    if down:
                        open(flag, "w").close()
                    elif os.path.exists(flag):
                        os.remove(flag)
                    conn.request("PUT", path, body=b'{"a":1}', headers={"Content-Type": "application/json"})
                    resp = conn.getresponse()
                    resp.read()
                    statuses.append(resp.status)  # one kept connection, as the units keep theirs
                conn.close()
                self.assertEqual(statuses, [200, 503, 200])
                with open(log) as f:
                    rows = [line.split()[1:] for line in f]
                self.assertEqual(rows, [["127.0.0.1", "/v1/gnssdata", "7", "200"],
                                        ["127.0.0.1", "/v1/gnssdata", "7", "503"],
                                        ["127.0.0.1", "/v1/statedetermination", "7", "200"]])
            finally:
                proc.terminate()
                proc.wait(timeout=10)


if __name__ == "__main__":
    unittest.main()
