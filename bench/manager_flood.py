#!/usr/bin/env python3
"""Manager clients that ask for much and read nothing, against identsrv --headless.

Each of CLIENTS manager connections sends one short GETITEM command naming every object of the
project ROUNDS times over and never reads its reply. Meanwhile a simulated communicator is
identified and fresh manager connections wait for their greeting. Printed: the server's resident
memory before and at its peak (from /proc), how long the identification took and the longest
wait for a greeting.

    bench/manager_flood.py --build build [--objects 20000] [--clients 30] [--rounds 19]
"""

import argparse
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from run_bench import RssSampler, Server, free_port, proc_status, stop, wait_port  # noqa: E402

FIRST_ID = 40000001
GREETING = b"204 Kestrelix ready"


def greeted(port):
    """Seconds from connecting to the manager port until the whole greeting arrived."""
    started = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=120) as s:
        got = b""
        while len(got) < len(GREETING):
            chunk = s.recv(len(GREETING) - len(got))
            if not chunk:
                break
            got += chunk
    return time.monotonic() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--objects", type=int, default=20000)
    parser.add_argument("--clients", type=int, default=30)
    parser.add_argument("--rounds", type=int, default=19)
    parser.add_argument("--seconds", type=float, default=10.0,
                        help="how long fresh managers keep connecting while the others hold")
    args = parser.parse_args()
    build = Path(args.build).resolve()
    work = Path(tempfile.mkdtemp(prefix="identsrv-manager-flood-"))
    processes = []
    greedy = []
    try:
        gsm, manager = free_port(), free_port()
        folder = work / "config" / "identsrv"
        folder.mkdir(parents=True)
        project = folder / "flood.csr"
        subprocess.run([str(build / "bench_project"), str(project), str(gsm), str(args.objects),
                        str(FIRST_ID), "0", "1", str(manager)], check=True)
        server = Server(build, work, project)
        processes.append(server.process)
        wait_port(manager)
        pid = server.process.pid
        idle_kib = proc_status(pid, "VmRSS")

        command = ("GETITEM INDEX=" +
                   ",".join([f"0...{args.objects - 1}"] * args.rounds) + "\r\n").encode()
        sampler = RssSampler(pid)
        for _ in range(args.clients):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.connect(("127.0.0.1", manager))
            s.recv(len(GREETING))
            s.sendall(command)
            greedy.append(s)

        started = time.monotonic()
        communicator = subprocess.Popen(
            [str(build / "identsrv-commsim"), "--server", f"127.0.0.1:{gsm}", "--id",
             str(FIRST_ID)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(communicator)
        waits = []
        while time.monotonic() - started < args.seconds or server.identified == 0:
            waits.append(greeted(manager))
            if time.monotonic() - started > 300:
                break
        identified = (server.last_identified - started) if server.identified else None
        sampler.stop()

        print(f"command: {len(command)} bytes, {args.clients} clients that do not read, "
              f"{args.objects} objects")
        print(f"resident memory: {idle_kib / 1024:.0f} MiB before, "
              f"{sampler.peak_kib / 1024:.0f} MiB at the peak")
        print("identification of a communicator meanwhile: " +
              (f"{identified:.2f} s" if identified is not None else "never"))
        print(f"greeting of a fresh manager: {len(waits)} tries, longest "
              f"{max(waits) * 1000:.0f} ms")
    finally:
        for s in greedy:
            s.close()
        for process in reversed(processes):
            stop(process, deadline=10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
