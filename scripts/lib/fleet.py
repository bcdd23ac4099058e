#!/usr/bin/python3
"""The peers, probes and verdict of scripts/fleet.sh.

    fleet.py recorder PORT LOG DOWNFLAG  the IT back end: answers every PUT on 0.0.0.0:PORT with 200,
                                         or with 503 while the file DOWNFLAG exists; one line per
                                         request in LOG: ms, client address, path, body bytes, status
    fleet.py sniff IFACE LOG PORT...     counts what the units send to the broker ports: one line per
                                         TCP SYN ("syn") and per segment that opens with an AMQP
                                         transfer frame ("xfer"): ms, source address, port, kind
    fleet.py settled WORK SECONDS        waits (at most SECONDS) until every unit delivers on both
                                         paths; exit 1 at the time-out
    fleet.py usage PID...                one line: the summed RSS (KiB) and CPU time (s) of the PIDs
    fleet.py report WORK OUT [--no-check]  the figures into OUT/summary.md and OUT/figures.json, the
                                         plots into OUT/*.svg; exit 1 when a goal fails

The recorder answers 503 rather than refusing connections during an outage: a back end behind a
load balancer or in maintenance answers so, and every attempt the units make then reaches the
recorder, so the plot shows the circuit breakers' probes through the outage, not only the end of it.
"""
import bisect
import ctypes
import json
import os
import socket
import statistics
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# Goals the fleet is judged against.
BROKER_BACK_S = 30.0  # every unit publishes again within this long of the broker's return
BROKER_PEAK_SHARE = 0.30  # no second carries more than this share of the reconnection attempts
IT_BACK_S = 70.0  # every unit delivers again within this long of the back end's return
IT_PEAK_RATIO = 1.5  # no second after the return above this multiple of the steady rate
CLUSTER_BACK_S = 30.0  # every unit publishes through the other node within this long
WARM_UP_S = 20.0  # the first seconds of a run are not part of the steady window
MAX_BODY = 1 << 20
GNSS_PATH = "/v1/gnssdata"  # a request body larger than this is not read


def now_ms():
    return time.time_ns() // 1_000_000


# ---------------------------------------------------------------------------------------------
# The IT back end.

def recorder(port, log_path, down_flag):
    log = open(log_path, "a", buffering=1)
    lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"  # the units keep one connection per endpoint
        timeout = 30

        def do_PUT(self):
            length = int(self.headers.get("Content-Length") or 0)
            if length > MAX_BODY:
                self.close_connection = True
                status = 413
            else:
                self.rfile.read(length)
                status = 503 if os.path.exists(down_flag) else 200
            # Logged before the answer goes out, so that whoever has the answer finds the line.
            with lock:
                log.write(f"{now_ms()} {self.client_address[0]} {self.path} {length} {status}\n")
            self.send_response(status)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def log_message(self, *args):
            pass

    class Server(ThreadingHTTPServer):
        daemon_threads = True
        request_queue_size = 256

    Server(("0.0.0.0", port), Handler).serve_forever()


# ---------------------------------------------------------------------------------------------
# The broker-side probe: a packet socket on the hub's bridge with a classic BPF filter that keeps
# IPv4 TCP segments (first fragments) to the broker ports only.

def bpf_program(low, high):
    # (code, jt, jf, k); jumps count from the next instruction, 11 is "drop".
    return [
        (0x28, 0, 0, 12),  # ldh [12]: EtherType
        (0x15, 0, 9, 0x0800),  # IPv4?
        (0x30, 0, 0, 23),  # ldb [23]: protocol
        (0x15, 0, 7, 6),  # TCP?
        (0x28, 0, 0, 20),  # ldh [20]: fragment offset
        (0x45, 5, 0, 0x1FFF),  # a later fragment: drop
        (0xB1, 0, 0, 14),  # ldxb 4*([14]&0xf): IP header length
        (0x48, 0, 0, 16),  # ldh [x+16]: destination port
        (0x35, 0, 2, low),  # port >= low?
        (0x25, 1, 0, high),  # port > high: drop
        (0x06, 0, 0, 256),  # keep the first 256 bytes
        (0x06, 0, 0, 0),  # drop
    ]


def classify(frame):
    """(source address, destination port, kind) of an Ethernet frame kept by the filter; kind is
    "syn", "xfer" or None."""
    ihl = (frame[14] & 0x0F) * 4
    tcp = 14 + ihl
    if len(frame) < tcp + 20:
        return None
    src = socket.inet_ntoa(frame[26:30])
    dport = struct.unpack("!H", frame[tcp + 2:tcp + 4])[0]
    flags = frame[tcp + 13]
    if flags & 0x02 and not flags & 0x10:
        return src, dport, "syn"
    payload = frame[tcp + (frame[tcp + 12] >> 4) * 4:]
    # An AMQP frame: size (4), data offset (1), type 0 (1), channel (2), then the performative's
    # descriptor 0x00 0x53 and the code 0x14 of "transfer".
    if len(payload) >= 11 and payload[5] == 0 and payload[8:11] == b"\x00\x53\x14":
        return src, dport, "xfer"
    return src, dport, None


def sniff(iface, log_path, ports):
    ports = sorted(int(p) for p in ports)
    sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0003))
    program = b"".join(struct.pack("HBBI", *ins) for ins in bpf_program(ports[0], ports[-1]))
    buf = ctypes.create_string_buffer(program)
    fprog = struct.pack("HL", len(program) // 8, ctypes.addressof(buf))
    sock.setsockopt(socket.SOL_SOCKET, 26, fprog)  # SO_ATTACH_FILTER
    sock.bind((iface, 0))
    sock.settimeout(1.0)
    with open(log_path, "a", buffering=1) as log:
        while True:
            try:
                frame = sock.recv(256)
            except socket.timeout:
                continue
            seen = classify(frame)
            if seen and seen[2] and seen[1] in ports:
                log.write(f"{now_ms()} {seen[0]} {seen[1]} {seen[2]}\n")


# ---------------------------------------------------------------------------------------------
# Before the run: every unit delivering on both paths.

def settled(work, timeout_s, fresh_s=3.0):
    """Waits until every unit of units.tsv has had GNSS data answered 200 and an AMQP transfer
    within the last fresh_s seconds; a unit whose first deliveries failed while the fleet started
    rests in its circuit breaker first. True when settled, False at the time-out (the units
    still missing printed)."""
    addresses = [line.split()[1] for line in read_lines(work, "units.tsv")]
    last = {"it": {}, "amqp": {}}
    offsets = {"it.log": 0, "sniff.log": 0}
    deadline = time.monotonic() + timeout_s
    while True:
        for name in offsets:
            try:
                with open(os.path.join(work, name), errors="replace") as f:
                    f.seek(offsets[name])
                    chunk = f.read()
            except OSError:
                continue
            chunk = chunk[:chunk.rfind("\n") + 1]
            offsets[name] += len(chunk.encode())
            for line in chunk.splitlines():
                parts = line.split()
                if name == "it.log" and len(parts) == 5 and parts[2] == GNSS_PATH and parts[4] == "200":
                    last["it"][parts[1]] = int(parts[0])
                elif name == "sniff.log" and len(parts) == 4 and parts[3] == "xfer":
                    last["amqp"][parts[1]] = int(parts[0])
        now = now_ms()
        missing = [a for a in addresses
                   if any(now - last[k].get(a, 0) > fresh_s * 1000 for k in last)]
        if not missing:
            return True
        if time.monotonic() > deadline:
            print(f"fleet: {len(missing)} units not delivering on both paths: {' '.join(missing)}")
            return False
        time.sleep(0.5)


# ---------------------------------------------------------------------------------------------
# Fleet usage from /proc.

def usage(pids):
    """Summed RSS and PSS (KiB; RSS counts the shared libraries' pages once per process, PSS
    shares them out) and CPU time (s) of the processes."""
    rss_kib, pss_kib, ticks = 0, 0, 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss_kib += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss_kib += int(line.split()[1])
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
                ticks += int(fields[11]) + int(fields[12])  # utime, stime
        except (OSError, IndexError, ValueError):
            pass
    return rss_kib, pss_kib, ticks / os.sysconf("SC_CLK_TCK")


# ---------------------------------------------------------------------------------------------
# Figures: pure functions over the records of a run, times in seconds from the run's start.

def percentile(values, q):
    """The q-quantile by the nearest-rank rule (the smallest value with at least q of them at or
    below it)."""
    ordered = sorted(values)
    if not ordered:
        return None
    rank = max(1, -(-int(round(q * 1000)) * len(ordered) // 1000))
    return ordered[min(rank, len(ordered)) - 1]


def per_second(times, start, end):
    """Counts per whole second of [start, end): a list with one count per second."""
    counts = [0] * max(0, int(end - start))
    for t in times:
        i = int(t - start) if t >= start else -1
        if 0 <= i < len(counts):
            counts[i] += 1
    return counts


def back_after(times_by_unit, units, at, within):
    """Per unit, the delay from `at` to its first time at or after `at`, or None when none came
    within `within` s. times_by_unit maps a unit to its sorted times."""
    delays = {}
    for u in units:
        ts = times_by_unit.get(u, [])
        i = bisect.bisect_left(ts, at)
        delays[u] = ts[i] - at if i < len(ts) and ts[i] - at <= within else None
    return delays


def delay_figures(delays, names=None):
    """Median, 95th percentile and max of the delays; the units without one, by name."""
    got = [d for d in delays.values() if d is not None]
    missing = sorted((names or {}).get(u, u) for u, d in delays.items() if d is None)
    return {
        "median_s": statistics.median(got) if got else None,
        "p95_s": percentile(got, 0.95),
        "max_s": max(got) if got else None,
        "units_back": len(got),
        "units_missing": missing,
    }


def attempt_peak(syn_times, start, end):
    """Connection attempts per second over [start, end), and the largest second's share of all."""
    counts = per_second(syn_times, start, end)
    total = sum(counts)
    peak = max(counts) if counts else 0
    return {"total": total, "peak_per_s": peak,
            "peak_share": peak / total if total else 0.0,
            "peak_at_s": start + counts.index(peak) if total else None}


def rate_after(times, steady_rate, at, end):
    """Requests per second from `at` to `end` against the steady rate: the peak and its ratio."""
    counts = per_second(times, at, end)
    peak = max(counts) if counts else 0
    return {"peak_per_s": peak, "steady_per_s": steady_rate,
            "ratio": peak / steady_rate if steady_rate else None}


# ---------------------------------------------------------------------------------------------
# Reading a run.

class Run:
    def __init__(self, work):
        self.work = work
        self.start_ms = None
        self.end_s = None
        self.events = []  # (s, name, detail...)
        for line in read_lines(work, "events.log"):
            parts = line.split()
            ms = int(parts[0])
            if parts[1] == "start":
                self.start_ms = ms
            self.events.append((ms, parts[1:]))
        self.events = [((ms - self.start_ms) / 1000, p) for ms, p in self.events]
        self.end_s = next((t for t, p in self.events if p[0] == "end"), None)
        self.units = {}  # address -> {"nr", "type", "pid"}
        for line in read_lines(work, "units.tsv"):
            nr, address, kind, pid = line.split()
            self.units[address] = {"nr": int(nr), "type": kind, "pid": int(pid)}
        self.it = []  # (s, address, path, bytes, status)
        for line in read_lines(work, "it.log"):
            ms, address, path, size, status = line.split()
            self.it.append((self.rel(ms), address, path, int(size), int(status)))
        self.amqp = []  # (s, address, port, kind)
        for line in read_lines(work, "sniff.log"):
            ms, address, port, kind = line.split()
            self.amqp.append((self.rel(ms), address, int(port), kind))
        self.received = [self.rel(json.loads(line)["received_ms"])
                         for line in read_lines(work, "amqp-received.log")]
        self.connections = []  # (s, established connections at the broker ports)
        for line in read_lines(work, "connections.log"):
            ms, count = line.split()
            self.connections.append((self.rel(ms), int(count)))

    def rel(self, ms):
        return (int(ms) - self.start_ms) / 1000

    def event(self, *name):
        return next((t for t, p in self.events if tuple(p[:len(name)]) == name), None)

    def detail(self, *name):
        return next((p[len(name):] for t, p in self.events if tuple(p[:len(name)]) == name), None)


def read_lines(work, name):
    path = os.path.join(work, name)
    if not os.path.exists(path):
        return []
    with open(path, errors="replace") as f:
        return [line for line in f if line.strip()]


def steady_window(run):
    disruptions = [t for t, p in run.events if p[0] in ("broker", "it", "node") and p[1] == "down"]
    end = min(disruptions + [run.end_s])
    start = min(WARM_UP_S, end / 2)
    return start, end


def by_unit(records, keep):
    out = {}
    for r in records:
        if keep(r):
            out.setdefault(r[1], []).append(r[0])
    for ts in out.values():
        ts.sort()
    return out


def figures(run):
    units = sorted(run.units)
    names = {a: u["nr"] for a, u in run.units.items()}
    n = len(units)
    f = {"units": n, "seconds": run.end_s,
         "flirt_units": sum(1 for u in run.units.values() if u["type"].startswith("FLIRT"))}
    start, end = steady_window(run)
    span = end - start
    f["steady_window_s"] = [start, end]
    endpoints = sorted({r[2] for r in run.it})
    steady_it = [r for r in run.it if start <= r[0] < end]
    f["nominal"] = {
        "puts_per_unit_s": {e: sum(1 for r in steady_it if r[2] == e) / span / n for e in endpoints},
        "it_bytes_per_unit_s": sum(r[3] for r in steady_it) / span / n,
        "amqp_messages_per_unit_s": sum(1 for t in run.received if start <= t < end) / span / n,
        "amqp_transfers_per_unit_s":
            sum(1 for r in run.amqp if r[3] == "xfer" and start <= r[0] < end) / span / n,
    }
    steady_rate = len(steady_it) / span

    down, up = run.event("broker", "down"), run.event("broker", "up")
    if down is not None and up is not None:
        xfers = by_unit(run.amqp, lambda r: r[3] == "xfer")
        delays = back_after(xfers, units, up, run.end_s - up)
        syns = [r[0] for r in run.amqp if r[3] == "syn"]
        f["broker"] = {"down_s": down, "up_s": up, **delay_figures(delays, names),
                       "attempts": attempt_peak(syns, down, min(run.end_s, up + BROKER_BACK_S))}

    down, up = run.event("it", "down"), run.event("it", "up")
    if down is not None and up is not None:
        # GNSS data is what every unit delivers; a FLIRT's speed has no circuit breaker and
        # returns at once, so it would hide its GNSS data's breaker.
        ok = by_unit(run.it, lambda r: r[4] == 200 and r[2] == GNSS_PATH)
        delays = back_after(ok, units, up, run.end_s - up)
        f["it"] = {"down_s": down, "up_s": up, "observed_s": run.end_s - up,
                   **delay_figures(delays, names),
                   "after_return": rate_after([r[0] for r in run.it], steady_rate, up,
                                              min(run.end_s, up + IT_BACK_S)),
                   "requests_during_outage_per_s": sum(1 for r in run.it if down <= r[0] < up)
                   / max(1e-9, up - down)}

    down = run.event("node", "down")
    if down is not None:
        survivor = int(run.detail("node", "down")[1])
        via = by_unit(run.amqp, lambda r: r[3] == "xfer" and r[2] == survivor)
        delays = back_after(via, units, down, run.end_s - down)
        f["cluster"] = {"stopped_port": int(run.detail("node", "down")[0]), "other_port": survivor,
                        "down_s": down, **delay_figures(delays, names),
                        "error_lines": cluster_error_lines(run, down)}

    begin, finish = run.detail("usage", "begin"), run.detail("usage", "end")
    if begin and finish:
        t0, t1 = run.event("usage", "begin"), run.event("usage", "end")
        f["usage"] = {"rss_mib": int(finish[0]) / 1024, "rss_per_unit_mib": int(finish[0]) / 1024 / n,
                      "pss_mib": int(finish[1]) / 1024,
                      "cpu_share_of_one_core": (float(finish[2]) - float(begin[2])) / (t1 - t0),
                      "cpu_window_s": [t0, t1], "load_average": " ".join(finish[3:6])}
    health = run.detail("health")
    if health:
        f["health"] = {"answered": int(health[0]), "of": int(health[1])}
    return f


def cluster_error_lines(run, down):
    """Per unit: AMQP error lines logged between the node's stop and the end of the run (the
    script notes each log's length then in logmark.tsv and logend.tsv), and failures: the lost
    connection itself, each dial of the stopped port (SYN), and each connection to the other port
    that ended again (every SYN to it but the last: the surviving node may reset a new connection,
    which the unit logs as lost)."""
    stopped = int(run.detail("node", "down")[0])
    marks = dict(line.split() for line in read_lines(run.work, "logmark.tsv"))
    ends = dict(line.split() for line in read_lines(run.work, "logend.tsv"))
    out = {}
    for address, unit in run.units.items():
        errors = 0
        nr = str(unit["nr"])
        lines = read_lines(run.work, f"units/{nr}.log")
        for line in lines[int(marks.get(nr, 0)):int(ends.get(nr, len(lines)))]:
            try:
                rec = json.loads(line)
            except ValueError:
                continue
            if str(rec.get("level", "")).lower() == "error" and "amqp" in line.lower():
                errors += 1
        dials = [r[2] for r in run.amqp if r[1] == address and r[3] == "syn" and r[0] >= down]
        to_stopped = sum(1 for port in dials if port == stopped)
        attempts = 1 + to_stopped + max(0, len(dials) - to_stopped - 1)
        out[unit["nr"]] = {"errors": errors, "failed_attempts": attempts}
    return out


def goals(f):
    """(ok, line) per goal that the run measured."""
    out = []
    b = f.get("broker")
    if b:
        out.append((not b["units_missing"] and b["max_s"] <= BROKER_BACK_S,
                    f"broker restart: every unit publishes again within {BROKER_BACK_S:.0f} s of the "
                    f"return: max {fmt(b['max_s'])} s, missing {b['units_missing'] or 'none'}"))
        a = b["attempts"]
        out.append((a["peak_share"] <= BROKER_PEAK_SHARE,
                    f"broker restart: no second above {BROKER_PEAK_SHARE:.0%} of the connection "
                    f"attempts: peak {a['peak_per_s']} of {a['total']} ({a['peak_share']:.0%})"))
    i = f.get("it")
    if i:
        short = (f" (the run ended {i['observed_s']:.0f} s after the return: run longer)"
                 if i["units_missing"] and i["observed_s"] < IT_BACK_S else "")
        out.append((not i["units_missing"] and i["max_s"] <= IT_BACK_S,
                    f"IT outage: every unit delivers GNSS data again within {IT_BACK_S:.0f} s of the return: "
                    f"max {fmt(i['max_s'])} s, missing {i['units_missing'] or 'none'}{short}"))
        r = i["after_return"]
        out.append((r["ratio"] is not None and r["ratio"] <= IT_PEAK_RATIO,
                    f"IT outage: no second after the return above {IT_PEAK_RATIO}x the steady "
                    f"rate: peak {r['peak_per_s']}/s, steady {r['steady_per_s']:.1f}/s "
                    f"({fmt(r['ratio'], 2)}x)"))
    c = f.get("cluster")
    if c:
        out.append((not c["units_missing"] and c["max_s"] <= CLUSTER_BACK_S,
                    f"cluster: every unit publishes through port {c['other_port']} within "
                    f"{CLUSTER_BACK_S:.0f} s: max {fmt(c['max_s'])} s, missing "
                    f"{c['units_missing'] or 'none'}"))
        over = {u: v for u, v in c["error_lines"].items() if v["errors"] > v["failed_attempts"]}
        out.append((not over, "cluster: no unit logs more than one error line per failed attempt: "
                    + (", ".join(f"unit {u} {v['errors']} lines for {v['failed_attempts']} attempts"
                                 for u, v in sorted(over.items())) or "none over")))
    h = f.get("health")
    if h:
        out.append((h["answered"] == h["of"],
                    f"health: {h['answered']} of {h['of']} units answer /livez at the end"))
    return out


def fmt(v, digits=1):
    return "-" if v is None else f"{v:.{digits}f}"


# ---------------------------------------------------------------------------------------------
# Summary and plots.

def summary(f, checks, command):
    n = f["units"]
    lines = [f"# Fleet run: {n} units, {fmt(f['seconds'], 0)} s", "", f"Command: `{command}`", "",
             f"Units: {n - f['flirt_units']} non-FLIRT, {f['flirt_units']} FLIRT (TCMS over snmpd).",
             "", "## Nominal load per unit",
             f"(steady window {f['steady_window_s'][0]:.0f}-{f['steady_window_s'][1]:.0f} s)", "",
             "| Figure | Per unit | Fleet |", "|---|---|---|"]
    nom = f["nominal"]
    for e, v in nom["puts_per_unit_s"].items():
        lines.append(f"| PUT {e} per s | {v:.3f} | {v * n:.1f} |")
    lines.append(f"| IT body bytes per s | {nom['it_bytes_per_unit_s']:.0f} | "
                 f"{nom['it_bytes_per_unit_s'] * n:.0f} |")
    lines.append(f"| AMQP messages per s (consumer) | {nom['amqp_messages_per_unit_s']:.3f} | "
                 f"{nom['amqp_messages_per_unit_s'] * n:.1f} |")
    lines.append(f"| AMQP transfers per s (on the wire) | {nom['amqp_transfers_per_unit_s']:.3f} | "
                 f"{nom['amqp_transfers_per_unit_s'] * n:.1f} |")
    b = f.get("broker")
    if b:
        a = b["attempts"]
        lines += ["", "## Broker restart",
                  f"Stopped at {b['down_s']:.1f} s, back at {b['up_s']:.1f} s.", "",
                  "| Figure | Value |", "|---|---|",
                  f"| Units publishing again | {b['units_back']} of {n} |",
                  f"| Time to publish again after the return: median / p95 / max | "
                  f"{fmt(b['median_s'])} / {fmt(b['p95_s'])} / {fmt(b['max_s'])} s |",
                  f"| Connection attempts, stop to return + {BROKER_BACK_S:.0f} s | {a['total']} |",
                  f"| Peak attempts in one second | {a['peak_per_s']} ({a['peak_share']:.0%}) at "
                  f"{fmt(a['peak_at_s'], 0)} s |"]
    i = f.get("it")
    if i:
        r = i["after_return"]
        lines += ["", "## IT outage (the back end answers 503)",
                  f"From {i['down_s']:.1f} s to {i['up_s']:.1f} s.", "",
                  "| Figure | Value |", "|---|---|",
                  f"| Requests per s during the outage | {i['requests_during_outage_per_s']:.1f} |",
                  f"| Units delivering GNSS data again | {i['units_back']} of {n} |",
                  f"| Time to deliver GNSS data again after the return: median / p95 / max | "
                  f"{fmt(i['median_s'])} / {fmt(i['p95_s'])} / {fmt(i['max_s'])} s |",
                  f"| Steady requests per s | {r['steady_per_s']:.1f} |",
                  f"| Peak requests per s after the return | {r['peak_per_s']} "
                  f"({fmt(r['ratio'], 2)}x steady) |"]
    c = f.get("cluster")
    if c:
        worst = max(c["error_lines"].values(), key=lambda v: v["errors"] - v["failed_attempts"])
        lines += ["", "## Cluster failover",
                  f"Node on port {c['stopped_port']} stopped at {c['down_s']:.1f} s.", "",
                  "| Figure | Value |", "|---|---|",
                  f"| Units publishing through port {c['other_port']} | {c['units_back']} of {n} |",
                  f"| Time to publish through it: median / p95 / max | {fmt(c['median_s'])} / "
                  f"{fmt(c['p95_s'])} / {fmt(c['max_s'])} s |",
                  f"| Error lines vs failed attempts (worst unit) | {worst['errors']} lines, "
                  f"{worst['failed_attempts']} attempts |"]
    u = f.get("usage")
    if u:
        lines += ["", "## Fleet usage (the daemons only)", "", "| Figure | Value |", "|---|---|",
                  f"| RSS, sum | {u['rss_mib']:.1f} MiB ({u['rss_per_unit_mib']:.2f} MiB a unit) |",
                  f"| PSS, sum (shared pages shared out) | {u['pss_mib']:.1f} MiB |",
                  f"| CPU seconds / wall ({u['cpu_window_s'][0]:.0f}-{u['cpu_window_s'][1]:.0f} s) | "
                  f"{u['cpu_share_of_one_core']:.3f} of one core "
                  f"({u['cpu_share_of_one_core'] / n * 100:.2f} % a unit) |",
                  f"| Load average at the end | {u['load_average']} |"]
    lines += ["", "## Goals", ""]
    lines += [f"- {'PASS' if ok else 'FAIL'} {text}" for ok, text in checks]
    return "\n".join(lines) + "\n"


def plots(run, f, out):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    end = run.end_s

    def shade(ax, kind, label):
        down, up = run.event(kind, "down"), run.event(kind, "up")
        if down is not None:
            ax.axvspan(down, up if up is not None else end, color="0.85", label=label)

    fig, ax = plt.subplots(figsize=(9, 4))
    shade(ax, "it", "back end answers 503")
    xs = list(range(int(end)))
    for e in sorted({r[2] for r in run.it}):
        ax.plot(xs, per_second([r[0] for r in run.it if r[2] == e], 0, end), label=e, lw=1)
    ax.plot(xs, per_second([r[0] for r in run.it if r[4] == 200], 0, end), label="answered 200",
            lw=1, color="k", ls=":")
    ax.set(xlabel="s", ylabel="requests/s", title=f"IT requests per second, {f['units']} units")
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(os.path.join(out, "it-requests.svg"))
    plt.close(fig)

    fig, ax = plt.subplots(figsize=(9, 4))
    shade(ax, "broker", "broker stopped")
    shade(ax, "node", "node stopped")
    ax.plot(xs, per_second([r[0] for r in run.amqp if r[3] == "syn"], 0, end),
            label="connection attempts/s", lw=1)
    ax.plot(xs, per_second([r[0] for r in run.amqp if r[3] == "xfer"], 0, end),
            label="transfers/s (units)", lw=1)
    ax.plot(xs, per_second(run.received, 0, end), label="messages/s (consumer)", lw=1, ls="--")
    if run.connections:
        ax.plot([c[0] for c in run.connections], [c[1] for c in run.connections],
                label="open connections (units, consumer)", lw=1.5, color="k")
    ax.set(xlabel="s", title=f"Broker: connections and messages, {f['units']} units")
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(os.path.join(out, "broker.svg"))
    plt.close(fig)

    # One strip per unit: seconds since its last delivery (IT 200, AMQP transfer) at each second.
    units = sorted(run.units, key=lambda a: run.units[a]["nr"])
    fig, axes = plt.subplots(1, 2, figsize=(11, 2 + len(units) * 0.05), sharey=True)
    for ax, title, recs in (
            (axes[0], "IT: s since the last GNSS delivery",
             by_unit(run.it, lambda r: r[4] == 200 and r[2] == GNSS_PATH)),
            (axes[1], "AMQP: s since the last publish", by_unit(run.amqp, lambda r: r[3] == "xfer"))):
        grid = []
        for u in units:
            ts, row, j, last = recs.get(u, []), [], 0, None
            for s in xs:
                while j < len(ts) and ts[j] < s + 1:
                    last = ts[j]
                    j += 1
                row.append(min(120, s + 1 - last) if last is not None else 120)
            grid.append(row)
        im = ax.imshow(grid, aspect="auto", interpolation="nearest", cmap="magma_r", vmin=0, vmax=120,
                       extent=(0, end, len(units), 0))
        ax.set(xlabel="s", title=title)
    axes[0].set_ylabel("unit")
    fig.colorbar(im, ax=axes, label="s (120 = none yet or longer)")
    fig.savefig(os.path.join(out, "last-delivery.svg"))
    plt.close(fig)


def report(work, out, check, command):
    run = Run(work)
    f = figures(run)
    checks = goals(f)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "figures.json"), "w") as fp:
        json.dump(f, fp, indent=1, default=str)
    text = summary(f, checks, command)
    with open(os.path.join(out, "summary.md"), "w") as fp:
        fp.write(text)
    plots(run, f, out)
    print(text)
    failed = [t for ok, t in checks if not ok]
    for t in failed:
        print(f"fleet: goal failed: {t}", file=sys.stderr)
    return 1 if failed and check else 0


def main(argv):
    if len(argv) >= 4 and argv[1] == "recorder":
        recorder(int(argv[2]), argv[3], argv[4])
    elif len(argv) >= 5 and argv[1] == "sniff":
        sniff(argv[2], argv[3], argv[4:])
    elif len(argv) == 4 and argv[1] == "settled":
        return 0 if settled(argv[2], float(argv[3])) else 1
    elif len(argv) >= 2 and argv[1] == "usage":
        rss, pss, cpu = usage(argv[2:])
        print(rss, pss, f"{cpu:.2f}")
    elif len(argv) >= 4 and argv[1] == "report":
        check = "--no-check" not in argv
        rest = [a for a in argv[4:] if a != "--no-check"]
        return report(argv[2], argv[3], check, " ".join(rest))
    else:
        sys.exit(__doc__)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
