#!/usr/bin/python3
"""The capacity run's control unit: one antenna that sends fixes (RMC, GSA, GGA) as fast as the
reader takes them, and the analysis of what reached the IT back end.

    bench-blaster.py blast PORT SECONDS SAMPLES     serve one connection on 127.0.0.1:PORT
    bench-blaster.py age SAMPLES ITSINK_OUTPUT      the age of each delivered fix
    bench-blaster.py feed PORT FIXES                serve one connection the FIXES at once


Every fix carries its number in the latitude (48 degrees plus number/100000 minutes), and every fix
has the same length, so the bytes the daemon has taken from its socket tell how many fixes it has
read. While blasting, about every 64 KiB, a sample line "wall-time fixes-read" goes to SAMPLES:
written bytes, less what still waits in this socket's send queue and in the daemon's receive queue.
TCP flow control holds the writer to the reader's pace, so fixes written per second is the ingest
rate. `blast` prints "sentences-per-second seconds".
`feed` prints "listening" once it listens, writes FIXES fixes in one go to the first connection on 127.0.0.1:PORT, waits until the
reader has taken every byte (both socket queues empty), prints "drained" and keeps the connection
open until it is terminated: the instruction count of a reader run with few fixes and
with many gives the cost per sentence.
`age` matches each delivery's fix number against the samples: how many fixes the daemon had read
beyond the delivered one when the delivery arrived, and how long before that it had read it.
"""
import bisect
import fcntl
import json
import re
import signal
import socket
import struct
import sys
import termios
import time
from datetime import datetime, timezone

FIXES = 100000  # distinct fix numbers; they repeat after that
CHUNK = 64 * 1024


def checksum(body):
    c = 0
    for ch in body.encode():
        c ^= ch
    return "%02X" % c


def sentence(body):
    return "$%s*%s\r\n" % (body, checksum(body))


def fix(n):
    lat = "48%08.5f" % (n / 100000)
    return (sentence("GNRMC,223745.00,A,%s,N,01131.00000,E,0.040,084.4,110720,,,D,V" % lat) +
            sentence("GNGSA,A,3,29,20,18,16,51,13,44,26,,,,,0.99,0.54,0.83,1") +
            sentence("GNGGA,223745.00,%s,N,01131.00000,E,2,12,0.54,83.1,M,-29.5,M,,0000" % lat))


def receive_queue_of_peer(port):
    """The receive queue, in bytes, of the connection whose remote end is 127.0.0.1:port."""
    want = ":%04X" % port
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            if fields[2].endswith(want):
                return int(fields[4].split(":")[1], 16)
    return 0


def blast(port, seconds, samples_path):
    fixes = [fix(n).encode() for n in range(FIXES)]
    size = len(fixes[0])
    assert all(len(f) == size for f in fixes), "every fix must have the same length"
    block = memoryview(b"".join(fixes))
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", port))
    srv.listen(1)
    conn, _ = srv.accept()
    written = 0
    out = open(samples_path, "w")
    out.write("%d\n" % size)
    start = time.monotonic()
    offset = 0
    while time.monotonic() - start < seconds:
        try:
            conn.sendall(block[offset:offset + CHUNK])
        except OSError:
            break
        written += min(CHUNK, len(block) - offset)
        offset = (offset + CHUNK) % len(block)
        queued = struct.unpack("i", fcntl.ioctl(conn, termios.TIOCOUTQ, b"\0\0\0\0"))[0]
        read = written - queued - receive_queue_of_peer(port)
        out.write("%.6f %d\n" % (time.time(), read // size))
    elapsed = time.monotonic() - start
    out.close()
    print("%.0f %.1f" % (written / size * 3 / elapsed, elapsed))
    conn.close()


def feed(port, count):
    block = "".join(fix(n % FIXES) for n in range(count)).encode()
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", port))
    srv.listen(1)
    print("listening", flush=True)
    conn, _ = srv.accept()
    conn.sendall(block)
    while True:
        queued = struct.unpack("i", fcntl.ioctl(conn, termios.TIOCOUTQ, b"\0\0\0\0"))[0]
        if queued == 0 and receive_queue_of_peer(port) == 0:
            break
        time.sleep(0.05)
    print("drained", flush=True)
    signal.pause()


def age(samples_path, itsink_path):
    with open(samples_path) as f:
        int(f.readline())
        samples = [(float(t), int(n)) for t, n in (line.split() for line in f)]
    times = [t for t, _ in samples]
    lags, ages = [], []
    line_re = re.compile(r"^(\S+) PUT /v1/gnssdata (.*)$")
    for line in open(itsink_path):
        m = line_re.match(line.strip())
        if not m:
            continue
        arrived = datetime.strptime(m.group(1), "%Y-%m-%dT%H:%M:%S.%fZ").replace(
            tzinfo=timezone.utc).timestamp()
        lat = json.loads(m.group(2))["gnssValues"]["position"]["latitude"]
        number = round((lat - 48) * 60 * 100000)
        i = bisect.bisect_right(times, arrived) - 1
        if i < 0:
            continue
        read = samples[i][1]
        # The delivered fix is the one with its number nearest to what had been read by then; it
        # may be a little ahead of the sample, which is up to 64 KiB old.
        behind = (read - number) % FIXES
        if behind > FIXES // 2:
            behind -= FIXES
        absolute = read - behind
        lags.append(max(0, read - absolute))
        j = bisect.bisect_right([n for _, n in samples], absolute)
        first_read = samples[min(j, len(samples) - 1)][0]
        ages.append(max(0.0, arrived - first_read) * 1000)
    if not lags:
        print("nan nan 0")
        return
    print("%d %.1f %d" % (max(lags), max(ages), len(lags)))


if __name__ == "__main__":
    if sys.argv[1] == "blast":
        blast(int(sys.argv[2]), float(sys.argv[3]), sys.argv[4])
    elif sys.argv[1] == "feed":
        feed(int(sys.argv[2]), int(sys.argv[3]))
    else:
        age(sys.argv[2], sys.argv[3])
