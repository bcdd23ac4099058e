#!/usr/bin/python3
"""Holds one thread of a running process still for some seconds while its other threads run on:
the test's way to make a task hang from outside. SIGSTOP would stop every thread of the process;
a ptrace interrupt stops only the one thread (as a debugger's non-stop mode does).

    freeze_thread.py TID SECONDS

Ends early, with status 0, when the process goes away meanwhile (for instance killed by its service
manager); status 1 when the thread cannot be stopped.
"""
import ctypes
import os
import sys
import time

PTRACE_DETACH = 17
PTRACE_SEIZE = 0x4206
PTRACE_INTERRUPT = 0x4207

libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.restype = ctypes.c_long
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]


def ptrace(request, tid):
    if libc.ptrace(request, tid, None, None) != 0:
        err = ctypes.get_errno()
        raise OSError(err, os.strerror(err))


def main():
    tid, seconds = int(sys.argv[1]), float(sys.argv[2])
    try:
        ptrace(PTRACE_SEIZE, tid)
        ptrace(PTRACE_INTERRUPT, tid)
        os.waitpid(tid, os.__dict__.get("__WALL", 0x40000000))
    except OSError as e:
        print(f"freeze_thread: cannot stop thread {tid}: {e}", file=sys.stderr)
        return 1
    print(f"freeze_thread: thread {tid} stopped", flush=True)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        # The thread stays stopped until it is detached; a process that is killed meanwhile
        # reports its end here.
        try:
            pid, _ = os.waitpid(tid, os.WNOHANG | 0x40000000)
        except ChildProcessError:
            print("freeze_thread: the process is gone", flush=True)
            return 0
        if pid == tid and not os.path.exists(f"/proc/{tid}"):
            print("freeze_thread: the process is gone", flush=True)
            return 0
        time.sleep(0.2)
    try:
        ptrace(PTRACE_DETACH, tid)
    except OSError:
        pass
    print(f"freeze_thread: thread {tid} released", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
