#!/usr/bin/python3
"""The timetable and the verdict of scripts/chaos.sh.

    chaos.py schedule SECONDS     prints the timetable: one "SECONDS PEER STATE" line per change
    chaos.py report WORKDIR       reads what the run left in WORKDIR, prints every pass criterion
                                  with its figure, exits 1 when one fails
    chaos.py rss PID              prints the process's RSS and the part of it that is
                                  AddressSanitizer's own bookkeeping, both in KiB

Memory is judged where it can be: by RSS growth in a build without sanitizers, by LeakSanitizer's
check at the daemon's exit in an AddressSanitizer build (whose allocator keeps freed blocks, so its
RSS grows in steps with the heap's high-water mark), not at all under ThreadSanitizer.

The timetable has lanes that run side by side without spoiling one another's measurements:
  - the control unit (CCU) misbehaves first, one way after the other, each followed by a good
    phase; snmpd (stopped, then NoSuchInstance) takes turns beside it, since speeds reach the IT
    back end without the CCU;
  - then the IT back end misbehaves (503, answers after 1.5 s, refused, answers 200 with the body
    late, answers 200 with a chunk-size line without end), with the broker stopped and started
    beside it, since AMQP messages need only the CCU;
  - the spool directory vanishes and comes back now and then throughout.
Every bad phase lasts 2 units and every good phase at least 4 and at least the recovery bound that
is checked after it; the unit is the largest that fits the run's length (1 s for a 60 s run).
Where a bad phase is long enough to trip a circuit breaker (6 failures at 1 s apart), the good phase
after it is long enough for the breaker's 60 s rest, so that recovery can be checked.
"""
import datetime
import json
import os
import re
import sys

PERIOD = 1.0  # GNSS delivery period of the unit type used (not GNSS_THROTTLING_PERIOD)
BREAKER_REST = 60.0  # time a tripped circuit breaker stays open
TRIP_AFTER = 5.0  # a bad phase this long can fail 6 calls 1 s apart: the breaker may trip
CCU_PAUSE = 1.0  # pause between antenna connections
AMQP_RECONNECT = 10.0  # AMQP set-up is tried again at most this often
SNMP_PAUSE = 10.0  # SNMP session rebuilt this long after a failure
SNMP_CYCLE = 1.0 + 2.85  # one poll, including a GET that runs into its two time-outs
SPOOL_FLUSH = 5.0  # spool files rewritten this often
SLACK = 2.0  # scheduling on a loaded 2-core machine, HTTP round trips, process start

# The modes that can trip the antennas' breakers come last: after a trip every later failure costs
# a breaker rest.
CCU_MODES = ["stall", "garbage", "no-dollar", "half", "down"]
IT_MODES = ["503", "stall", "down", "late-body", "endless-chunk"]
# Modes in which the back end answers 200 at once and misbehaves only after the head: every
# delivery is a success.
IT_ANSWERED_MODES = ("late-body", "endless-chunk")


def ccu_can_trip(mode, bad):
    """Whether the bad phase alone can trip an antenna's breaker (6 failed connections)."""
    return (mode in ("down", "half") and bad >= TRIP_AFTER) or (mode == "stall" and bad >= 30)


def ccu_bound(mode, bad, tripped_before):
    """Bound on the time from the CCU's recovery to a fresh fix at the IT back end. Once tripped,
    an antenna's breaker closes only after 5 connections that brought data have ended, and until
    then any connection that fails opens it for another 60 s: every misbehaviour but garbage
    (whose random bytes hold sentence starts) makes a connection fail."""
    trips = ccu_can_trip(mode, bad) or (tripped_before and mode != "garbage")
    return (BREAKER_REST if trips else 0) + CCU_PAUSE + PERIOD + SLACK, trips


def it_bound(bad):
    trips = bad >= TRIP_AFTER
    return (BREAKER_REST if trips else 0) + PERIOD + SLACK, trips


BROKER_BOUND = AMQP_RECONNECT + PERIOD + SLACK
SNMP_BOUND = SNMP_PAUSE + SNMP_CYCLE + SLACK
SPOOL_BOUND = SPOOL_FLUSH + SLACK
BROKER_START = 4.0  # room for start_app before the recovery clock starts


def layout(u):
    """Timetable for unit u: (events, total length)."""
    ev = []
    bad = 2 * u
    warm = 3 * u
    t = warm
    tripped = False
    for mode in CCU_MODES:
        ev.append((t, "ccu", mode))
        t += bad
        ev.append((t, "ccu", "good"))
        bound = ccu_bound(mode, bad, tripped)[0]
        tripped = tripped or ccu_can_trip(mode, bad)
        fixes_back = t + bound
        t += max(4 * u, bound)
    ccu_end = t
    # snmpd lane beside the CCU lane, taking turns between stopping snmpd and NoSuchInstance.
    s = u
    snmp = []
    kinds = [("snmpd", "stop", "start"), ("snmp", "nosuch", "back")]
    while True:
        peer, down, up = kinds[len(snmp) % 2]
        end = s + bad + max(4 * u, SNMP_BOUND)
        if len(snmp) >= 2 and end > ccu_end:
            break
        snmp.append([(s, peer, down), (s + bad, peer, up)])
        s = end
    for pair in snmp:
        ev.extend(pair)
    t = max(ccu_end, s)
    it_start = t
    for mode in IT_MODES:
        ev.append((t, "it", mode))
        t += bad
        ev.append((t, "it", "good"))
        t += max(4 * u, it_bound(bad)[0])
    total = t + max(4 * u, 4)
    # Broker lane beside the IT lane. Its first stop comes a little before the IT lane, during the
    # CCU's last good phase once fixes flow again, since rabbitmqctl itself takes seconds.
    b = max(it_start - 4 * u, fixes_back)
    rounds = 0
    while True:
        end = b + bad + BROKER_START + max(4 * u, BROKER_BOUND)
        if rounds >= 1 and end > total:
            break
        ev.append((b, "broker", "stop"))
        ev.append((b + bad, "broker", "start"))
        b = end
        rounds += 1
    total = max(total, b)
    # Spool lane over the whole run.
    p = warm + 0.5 * u
    while p + bad + SPOOL_BOUND + 1 <= total - 2 * u:
        ev.append((p, "spool", "gone"))
        ev.append((p + bad, "spool", "back"))
        p += max(10 * u, bad + SPOOL_BOUND + 2)
    return ev, total


def schedule(seconds):
    u = 10.0
    while u >= 0.5:
        ev, total = layout(u)
        if total <= seconds:
            break
        u = round(u - 0.05, 2)
    else:
        sys.exit(f"chaos.py: a run needs at least {layout(0.5)[1]:.0f} seconds")
    ev.append((min(60.0, 0.2 * seconds), "rss", "baseline"))
    step = max(5.0, seconds / 30)
    for i in range(1, int(seconds / step)):
        ev.append((i * step, "rss", "sample"))
    ev.append((seconds - 0.5, "rss", "end"))
    ev.append((float(seconds), "end", "-"))
    for t, peer, state in sorted(ev, key=lambda e: e[0]):
        print(f"{t:.2f} {peer} {state}")


# ---------------------------------------------------------------------------------------------


def parse_utc(text):
    """RFC 3339 UTC time with a Z, as itsink and the IT messages write it, to epoch seconds."""
    text = text.rstrip("Z")
    return datetime.datetime.fromisoformat(text).replace(tzinfo=datetime.timezone.utc).timestamp()


def parse_amqp_time(text):
    """The position message's time: RFC 3339 UTC with any number of fraction digits."""
    m = re.match(r"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)(\.\d+)?Z$", text)
    if not m:
        return None
    return parse_utc(m.group(1)) + float(m.group(2) or 0)


class Run:
    def __init__(self, work):
        self.work = work
        self.events = []  # (epoch s, peer, state, extra)
        with open(os.path.join(work, "events.log")) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 3:
                    self.events.append((int(parts[0]) / 1000, parts[1], parts[2], parts[3:]))
        self.start = next(t for t, p, s, _ in self.events if p == "run" and s == "start")
        self.gnss = []  # (arrival, fix time)
        self.speed = []  # arrival
        with open(os.path.join(work, "it.log"), errors="replace") as f:
            for line in f:
                parts = line.split(" ", 3)
                if len(parts) < 4:
                    continue
                arrival = parse_utc(parts[0])
                if parts[2] == "/v1/gnssdata":
                    fix = None
                    try:
                        body = json.loads(parts[3])
                        fix = parse_utc(body["gnssValues"]["heading"]["timeOfMeasurement"])
                    except (ValueError, KeyError, TypeError):
                        pass
                    self.gnss.append((arrival, fix))
                elif parts[2] == "/v1/rollingstockspeedoverground":
                    self.speed.append(arrival)
        self.amqp = []  # (arrival, fix time)
        path = os.path.join(work, "amqp.log")
        if os.path.exists(path):
            with open(path, errors="replace") as f:
                for line in f:
                    try:
                        rec = json.loads(line)
                        body = json.loads(rec["body"])
                        self.amqp.append((rec["received_ms"] / 1000,
                                          parse_amqp_time(body.get("timestamp", ""))))
                    except (ValueError, KeyError, TypeError):
                        continue

    def rel(self, t):
        return t - self.start

    def phases(self, peer, good_states):
        """[(bad start, recovery time or None, bad state)] of one peer, in order."""
        out = []
        bad = None
        for t, p, s, _ in self.events:
            if p != peer:
                continue
            if s in good_states:
                if bad:
                    out.append((bad[0], t, bad[1]))
                    bad = None
            elif bad is None:
                bad = (t, s)
        if bad:
            out.append((bad[0], None, bad[1]))
        return out


def first_after(times, t):
    return next((x for x in times if x >= t), None)


def report(work):
    run = Run(work)
    results = []  # (ok, text)

    def check(ok, text):
        results.append((ok, text))
        print(f"{'PASS' if ok else 'FAIL'}  {text}", flush=True)

    ev = run.events
    end = next((t for t, p, s, _ in ev if p == "run" and s == "end"), None)
    died = [(t, x) for t, p, s, x in ev if p == "daemon" and s == "died"]
    exit_ev = [x for t, p, s, x in ev if p == "daemon" and s == "exit"]
    length = (end or ev[-1][0]) - run.start
    print(f"run of {length:.0f} s; IT received {len(run.gnss)} GNSS messages and "
          f"{len(run.speed)} speeds; the AMQP receiver {len(run.amqp)} position messages")
    check(not died and end is not None,
          "the daemon ran the whole run" if not died else
          f"the daemon ended by itself after {run.rel(died[0][0]):.1f} s (status {' '.join(died[0][1])})")
    status = exit_ev[0][0] if exit_ev else "none"
    check(status == "0", f"exit status on SIGTERM at the end: {status} (expected 0)")

    log = os.path.join(work, "position.log")
    with open(log, errors="replace") as f:
        lines = f.readlines()
    # LeakSanitizer's report is judged apart, below.
    leak_lines = [l for l in lines if LEAK_REPORT.search(l)]
    reports = [l for l in lines if ("Sanitizer" in l or "runtime error" in l
                                    or "WARNING: ThreadSanitizer" in l) and l not in leak_lines]
    check(not reports, f"sanitizer reports in the daemon's output: {len(reports)}"
          + (f" (first: {reports[0].strip()[:160]})" if reports else ""))

    rss = {s: (t, [int(v) for v in x]) for t, p, s, x in ev if p == "rss" and x}
    samples = [(t, int(x[0])) for t, p, s, x in ev if p == "rss" and x]
    sanitizer = read_text(work, "sanitizer")
    injected = read_text(work, "injected-leak")
    if injected:
        print(f"info  a leak of {injected} bytes a second was injected into the daemon "
              "(--inject-leak): this run must fail on memory")
    if "baseline" in rss and "end" in rss:
        (t0, r0), (t1, r1) = rss["baseline"], rss["end"]
        grow = (r1[0] - r0[0]) / 1024
        text = (f"RSS {r0[0] / 1024:.1f} MiB after {run.rel(t0):.0f} s, {r1[0] / 1024:.1f} MiB "
                f"after {run.rel(t1):.0f} s: {grow:+.2f} MiB")
        if sanitizer == "thread":
            # ThreadSanitizer's own memory (shadow, sync objects, traces) grows with the run.
            print(f"info  {text}; not judged in a ThreadSanitizer build")
        elif sanitizer == "address":
            # The sanitizer's shadow and tables grow as new call paths first run, and its
            # allocator keeps freed blocks (in its quarantine, then in its free lists): RSS follows
            # the heap's high-water mark and the quarantine's filling, not what the daemon holds.
            # Leaks are judged by LeakSanitizer below.
            part = (f", of which AddressSanitizer's shadow and tables {(r1[1] - r0[1]) / 1024:+.2f} "
                    "MiB" if len(r0) > 1 and len(r1) > 1 else "")
            print(f"info  {text}{part}; not judged in an AddressSanitizer build (LeakSanitizer "
                  "judges leaks)")
        else:
            check(grow <= 1.0, text + " (limit +1 MiB)")
        print("      RSS samples (s: MiB): " + ", ".join(
            f"{run.rel(t):.0f}: {r / 1024:.1f}" for t, r in samples))
    else:
        check(False, "RSS not sampled (baseline and end needed)")

    if sanitizer == "address":
        # The daemon checks its heap just before it ends with status 0 on SIGTERM: without that
        # exit, or with detect_leaks=0, nothing was checked.
        options = dict(o.split("=", 1) for o in re.split(r"[:,\s]+", read_text(work, "asan-options"))
                       if "=" in o)
        summary = next((LEAK_SUMMARY.search(l) for l in leak_lines if LEAK_SUMMARY.search(l)), None)
        found = (f"{int(summary.group(1)) / 1024:.1f} KiB leaked in {summary.group(2)} blocks"
                 if summary else leak_lines[0].strip()[:160] if leak_lines else "no leak")
        if options.get("detect_leaks", "1") in ("0", "false"):
            check(False, "LeakSanitizer at the daemon's exit: off (detect_leaks=0 in ASAN_OPTIONS)")
        elif status != "0":
            check(False, f"LeakSanitizer at the daemon's exit: not run (exit status {status}); "
                  f"{found}")
        else:
            check(not leak_lines, f"LeakSanitizer at the daemon's exit: {found} (expected none)")

    gnss_arrivals = [a for a, _ in run.gnss]
    fresh = lambda since: [a for a, f in run.gnss if f is not None and f >= since - 0.1]
    disturbed = []  # intervals in which stale or no deliveries are expected

    # CCU: a fresh fix (stamped after the recovery) reaches the IT back end.
    tripped = False
    for bad_start, rec, mode in run.phases("ccu", ("good",)):
        if rec is None:
            continue
        bound, trips = ccu_bound(mode, rec - bad_start, tripped)
        tripped = tripped or ccu_can_trip(mode, rec - bad_start)
        first = first_after(fresh(rec), rec)
        delay = None if first is None else first - rec
        disturbed.append((bad_start, first if first else rec + bound))
        check(delay is not None and delay <= bound,
              f"CCU back from '{mode}' at {run.rel(rec):.1f} s: fresh fix delivered after "
              + (f"{delay:.1f} s" if delay is not None else "never")
              + f" (bound {bound:.0f} s: {'breaker rest 60 s + ' if trips else ''}"
              f"reconnect pause 1 s + period 1 s + slack {SLACK:.0f} s)")

    for bad_start, rec, mode in run.phases("it", ("good",)):
        if rec is None:
            continue
        bound, trips = it_bound(rec - bad_start)
        first = first_after(gnss_arrivals, rec)
        delay = None if first is None else first - rec
        disturbed.append((bad_start, first if first else rec + bound))
        check(delay is not None and delay <= bound,
              f"IT back from '{mode}' at {run.rel(rec):.1f} s: GNSS delivery after "
              + (f"{delay:.1f} s" if delay is not None else "never")
              + f" (bound {bound:.0f} s: {'breaker rest 60 s + ' if trips else ''}"
              f"period 1 s + slack {SLACK:.0f} s)")

    # A back end that answers 200 and then sends its body late, or a chunk-size line without end:
    # the answer's head decides, so deliveries go on and none is logged as failed.
    put_failures = []
    for l in lines:
        try:
            rec = json.loads(l)
        except ValueError:
            continue
        message = str(rec.get("message", "")) if isinstance(rec, dict) else ""
        # itsink is restarted between phases: a connection refused then is not the mode's doing.
        if message.startswith("failed to PUT") and ": dial tcp " not in message:
            try:
                put_failures.append(datetime.datetime.fromisoformat(
                    rec["@timestamp"].replace("Z", "+00:00")).timestamp())
            except (KeyError, ValueError, AttributeError):
                continue
    for bad_start, rec, mode in run.phases("it", ("good",)):
        if rec is None or mode not in IT_ANSWERED_MODES:
            continue
        arrivals = [a for a in gnss_arrivals if bad_start <= a < rec]
        # Log times have whole seconds.
        fails = [t for t in put_failures if bad_start - 1 <= t <= rec + 1]
        check(arrivals and not fails,
              f"IT answering '{mode}' from {run.rel(bad_start):.1f} s to {run.rel(rec):.1f} s: "
              f"{len(arrivals)} GNSS deliveries, {len(fails)} failed answers logged "
              "(expected some and none)")

    amqp_arrivals = [a for a, _ in run.amqp]
    amqp_disturbed = []
    for bad_start, rec, _ in run.phases("broker", ("up",)):
        if rec is None:
            continue
        first = first_after(amqp_arrivals, rec)
        delay = None if first is None else first - rec
        amqp_disturbed.append((bad_start, first if first else rec + BROKER_BOUND))
        check(delay is not None and delay <= BROKER_BOUND,
              f"broker back at {run.rel(rec):.1f} s: AMQP message received after "
              + (f"{delay:.1f} s" if delay is not None else "never")
              + f" (bound {BROKER_BOUND:.0f} s: reconnect interval 10 s + period 1 s + slack "
              f"{SLACK:.0f} s)")

    for peer, good, what in (("snmpd", ("start",), "snmpd restarted"),
                             ("snmp", ("back",), "value back after NoSuchInstance")):
        for bad_start, rec, _ in run.phases(peer, good):
            if rec is None:
                continue
            first = first_after(run.speed, rec)
            delay = None if first is None else first - rec
            check(delay is not None and delay <= SNMP_BOUND,
                  f"SNMP: {what} at {run.rel(rec):.1f} s: speed delivered after "
                  + (f"{delay:.1f} s" if delay is not None else "never")
                  + f" (bound {SNMP_BOUND:.0f} s: pause 10 s + one cycle 3.9 s + slack "
                  f"{SLACK:.0f} s)")

    rewritten = [t for t, p, s, _ in ev if p == "spool" and s == "rewritten"]
    for bad_start, rec, _ in run.phases("spool", ("back", "rewritten")):
        if rec is None:
            continue
        first = first_after(rewritten, rec)
        delay = None if first is None else first - rec
        check(delay is not None and delay <= SPOOL_BOUND,
              f"spool directory back at {run.rel(rec):.1f} s: position.txt rewritten after "
              + (f"{delay:.1f} s" if delay is not None else "never")
              + f" (bound {SPOOL_BOUND:.0f} s: flush interval 5 s + slack {SLACK:.0f} s)")

    # No stale fix after recovery: every delivery outside the disturbed intervals (a bad phase up
    # to, not including, the first delivery after it) carries a fix at most one period old. The
    # CCU's bad phases also disturb AMQP. The first AMQP message of the run is not after a
    # recovery: the publisher connects on the first publication and sends the fix it was given
    # before it connected; it is shown apart.
    def outside(t, intervals):
        return all(not (a <= t < b) for a, b in intervals)

    if run.amqp and run.amqp[0][1] is not None:
        a, f = run.amqp[0]
        print(f"info  first AMQP message of the run, sent while the publisher connects for the first "
              f"time: fix age {a - f:.3f} s at {run.rel(a):.1f} s")
        run.amqp = run.amqp[1:]

    stop_at = end or ev[-1][0]
    it_checked = [(a - f) for a, f in run.gnss if f is not None and a <= stop_at
                  and outside(a, disturbed)]
    ccu_only = disturbed[:len(run.phases("ccu", ("good",)))]
    amqp_checked = [(a - f) for a, f in run.amqp if f is not None and a <= stop_at
                    and outside(a, ccu_only + amqp_disturbed)]
    for name, ages in (("IT", it_checked), ("AMQP", amqp_checked)):
        worst = max(ages) if ages else None
        stale = sum(1 for x in ages if x > PERIOD)
        check(bool(ages) and stale == 0,
              f"fix age on delivery to {name} outside bad phases: {len(ages)} checked, "
              f"{stale} older than the period of {PERIOD:.0f} s"
              + (f", oldest {worst:.3f} s" if worst is not None else ""))

    with open(os.path.join(work, "secrets")) as f:
        secrets = [l.rstrip("\n").split(" ", 1) for l in f if l.strip()]
    for name, secret in secrets:
        hits = sum(1 for l in lines if secret in l)
        check(hits == 0, f"{name} in the daemon's log: {hits} lines of {len(lines)}")

    failed = sum(1 for ok, _ in results if not ok)
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


def read_text(work, name):
    path = os.path.join(work, name)
    return open(path).read().strip() if os.path.exists(path) else ""


# LeakSanitizer's report: "ERROR: LeakSanitizer: detected memory leaks", then the leaks, then
# "SUMMARY: AddressSanitizer: 1234 byte(s) leaked in 5 allocation(s)."
LEAK_REPORT = re.compile(r"LeakSanitizer|byte\(s\) leaked in")
LEAK_SUMMARY = re.compile(r"(\d+) byte\(s\) leaked in (\d+) allocation\(s\)")

# AddressSanitizer's shadow memory on x86-64: one byte for every 8 bytes of the address space.
ASAN_SHADOW = (0x7FFF8000, 0x10007FFF8000)


def rss(pid):
    """VmRSS of `pid` and how much of it is AddressSanitizer's own: its shadow memory and the
    writable data of its runtime library (the stack depot's tables live there and gain a page for
    each new call path that allocates). The daemon's own heap is not in either. Prints "0 0" when
    the process is gone."""
    total = own = 0
    mapping = after_asan = None
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                head = re.match(r"^([0-9a-f]+)-[0-9a-f]+ (\S+) \S+ \S+ \S+\s*(.*)$", line)
                if head:
                    start, perms, name = int(head.group(1), 16), head.group(2), head.group(3)
                    in_shadow = ASAN_SHADOW[0] <= start < ASAN_SHADOW[1]
                    # The runtime's .data and the anonymous .bss right after it.
                    runtime = "libasan.so" in name and "w" in perms
                    bss = after_asan and not name and "w" in perms
                    mapping = in_shadow or runtime or bss
                    after_asan = "libasan.so" in name
                    continue
                if line.startswith("Rss:"):
                    kib = int(line.split()[1])
                    total += kib
                    if mapping:
                        own += kib
    except OSError:
        total = own = 0
    print(total, own)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "schedule":
        schedule(float(sys.argv[2]))
    elif len(sys.argv) == 3 and sys.argv[1] == "report":
        sys.exit(report(sys.argv[2]))
    elif len(sys.argv) == 3 and sys.argv[1] == "rss":
        rss(sys.argv[2])
    else:
        sys.exit(__doc__)
