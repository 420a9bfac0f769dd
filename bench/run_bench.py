#!/usr/bin/env python3
"""Runs the relay, storm and console benchmarks side by side and writes bench/results/REPORT.md.

Called by scripts/bench with the build folder; every figure is the median of the runs, shown with
its minimum and maximum (the relay's latency: the quantile of all rounds' round trips pooled), and
every comparison is measured in the same rounds.
"""

import argparse
import array
import collections
import json
import math
import os
import platform
import re
import resource
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

IDENTIFIED = "Идентифицирован объект"
RELAYS = ["direct", "identsrv", "socat", "haproxy"]
LISTENED = 1000  # objects listened on internal ports: one per client of the largest relay run
PIECE = 4096  # the small-piece echo answers in pieces of at most this many bytes
# Transfers: what comes back in the chunks the relay read (large) or in pieces of at most PIECE.
KINDS = ("single", "many", "crowd", "single_4k", "many_4k", "crowd_4k")
# The round trip through the relay while the ring runs (relay_ring_bench), microseconds.
RTT_KEYS = ("rtt_p50_us", "rtt_p99_us", "rtt_p999_us", "rtt_max_us")
# Ping-pong rounds: the suffix of their figures and how many connections play at once.
PING_CONNECTIONS = {"": 1, "_100": 100}
QUANTILES = (("p50", "p50"), ("p99", "p99"), ("p999", "p99.9"))
QUANTILE_FRACTIONS = {"p50": 0.5, "p99": 0.99, "p999": 0.999}
RELAY_FIRST_ID = 20000001
STORM_FIRST_ID = 30000001
SOURCE_ADDRESSES = "127.0.0.1,127.0.0.2,127.0.0.3,127.0.0.4"


def log(text):
    print(f"[bench {time.strftime('%H:%M:%S')}] {text}", flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def free_port_range(count):
    """The first port of count consecutive free ports. Ports that closed connections of an
    earlier run still wait on count as free: the server listens with SO_REUSEADDR as well. The
    search starts above the ports the tests take (20000-29999), so that tests may run meanwhile."""
    for base in range(30000, 60000 - count, count + 7):
        sockets = []
        try:
            for port in range(base, base + count):
                s = socket.socket()
                s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                s.bind(("127.0.0.1", port))
                sockets.append(s)
            return base
        except OSError:
            continue
        finally:
            for s in sockets:
                s.close()
    raise RuntimeError("no free range of ports")


def wait_port(port, deadline=30.0):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.05)
    raise RuntimeError(f"nothing listens on port {port}")


def stop(process, sig=signal.SIGTERM, deadline=30.0):
    if process is None or process.poll() is not None:
        return
    process.send_signal(sig)
    try:
        process.wait(deadline)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def port_step(relay):
    """How far apart the ports of a path's connections are: identsrv's clients each go to an
    object's own internal port, the peers take every connection on one port."""
    return 1 if relay == "identsrv" else 0


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {"median": statistics.median(values), "min": min(values), "max": max(values),
            "runs": len(values)}


def pooled_quantiles(by_suffix):
    """The latency quantiles of each connection count's pooled round trips, keyed as the rounds'
    own figures are. Counted in 0.1 µs steps, so that millions of round trips take little room."""
    pooled = {}
    for suffix, values in by_suffix.items():
        counts = sorted(collections.Counter(round(v * 10) for v in values).items())
        for q, _ in QUANTILES:
            rank = min(len(values) - 1, int(QUANTILE_FRACTIONS[q] * len(values)))
            seen = 0
            pooled[f"{q}{suffix}"] = None
            for tenths, count in counts:
                seen += count
                if seen > rank:
                    pooled[f"{q}{suffix}"] = tenths / 10
                    break
    return pooled


def parse_pairs(text):
    return {k: float(v) for k, v in re.findall(r"(\w+)=([0-9.]+)", text)}


def proc_status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def proc_cpu_seconds(pid, children=False):
    """utime+stime of a process, with children: also of its children it has waited for."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    if children:
        ticks += int(fields[13]) + int(fields[14])
    return ticks / os.sysconf("SC_CLK_TCK")


def proc_children(pid):
    children = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                children += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return children


def proc_tree_cpu_seconds(pid):
    """CPU of a relay: its own, of the children it has reaped (socat forks one per connection)
    and of those still running."""
    total = proc_cpu_seconds(pid, children=True)
    for child in proc_children(pid):
        try:
            total += proc_cpu_seconds(child, children=True)
        except OSError:
            pass
    return total


def wait_children_gone(pid, deadline=30.0):
    """Waits until a forking relay has reaped the children of the connections that ended."""
    end = time.monotonic() + deadline
    while proc_children(pid) and time.monotonic() < end:
        time.sleep(0.02)


class RssSampler:
    """The peak of a process's resident memory with its children's, sampled while it works."""

    def __init__(self, pid, period=0.05):
        self.pid = pid
        self.peak_kib = 0
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._run, args=(period,), daemon=True)
        self.thread.start()

    def _sample(self):
        total = 0
        for pid in [self.pid, *proc_children(self.pid)]:
            try:
                total += proc_status(pid, "VmRSS")
            except OSError:
                pass
        self.peak_kib = max(self.peak_kib, total)

    def _run(self, period):
        while not self.done.wait(period):
            self._sample()

    def stop(self):
        self._sample()
        self.done.set()
        self.thread.join()


class Server:
    """identsrv --headless on a bench project, its event log read line by line."""

    def __init__(self, build, work, project):
        self.config = work / "config"
        (self.config / "identsrv").mkdir(parents=True, exist_ok=True)
        (work / "run").mkdir(exist_ok=True)
        env = dict(os.environ, XDG_CONFIG_HOME=str(self.config), XDG_RUNTIME_DIR=str(work / "run"))
        self.identified = 0
        self.last_identified = None
        self.lines = []
        self.process = subprocess.Popen(
            [str(build / "identsrv"), "--headless", "--project", str(project)],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace")
            if IDENTIFIED in line:
                self.identified += 1
                self.last_identified = time.monotonic()
            elif len(self.lines) < 200:
                self.lines.append(line.rstrip())

    def wait_identified(self, count, deadline):
        end = time.monotonic() + deadline
        while self.identified < count and time.monotonic() < end:
            if self.process.poll() is not None:
                raise RuntimeError("identsrv stopped: " + "\n".join(self.lines[-20:]))
            time.sleep(0.01)
        return self.identified >= count

    def stop(self):
        stop(self.process)
        self.reader.join(10)


class Bench:
    def __init__(self, args):
        self.build = Path(args.build).resolve()
        self.results = Path(args.results).resolve()
        self.quick = args.quick
        self.runs = args.runs
        self.work = Path(tempfile.mkdtemp(prefix="identsrv-bench-"))
        self.processes = []
        # The cores this run may use (its affinity, as taskset sets it).
        self.cores = len(os.sched_getaffinity(0))

    def tool(self, name):
        return str(self.build / name)

    def spawn(self, argv, **kw):
        process = subprocess.Popen(argv, stdout=kw.pop("stdout", subprocess.DEVNULL),
                                   stderr=kw.pop("stderr", subprocess.DEVNULL), **kw)
        self.processes.append(process)
        return process

    def cleanup(self):
        for process in self.processes:
            stop(process, deadline=10)
        shutil.rmtree(self.work, ignore_errors=True)

    def write_project(self, name, gsm, objects, first_id, internal=None, listened=None):
        folder = self.work / "config" / "identsrv"
        folder.mkdir(parents=True, exist_ok=True)
        file = folder / name
        argv = [self.tool("bench_project"), str(file), str(gsm), str(objects), str(first_id)]
        if internal:
            argv += [str(internal), str(listened)]
        subprocess.run(argv, check=True)
        return file

    # ---- relay throughput and latency -------------------------------------------------------

    def start_relays(self):
        # Every path leads to two echoes: one answers with what it got at once, one in pieces.
        echo_ports = {"large": free_port(), "small": free_port()}
        for echo, port in echo_ports.items():
            self.spawn([self.tool("relay_load"), "echo", str(port)]
                       + ([str(PIECE)] if echo == "small" else []))
            wait_port(port)
        ports = {"large": {"direct": echo_ports["large"]}, "small": {"direct": echo_ports["small"]}}
        pids = {"direct": None}

        for echo, port in echo_ports.items():
            socat_port = free_port()
            socat = self.spawn(
                ["socat", f"TCP-LISTEN:{socat_port},bind=127.0.0.1,reuseaddr,fork,backlog=1024",
                 f"TCP:127.0.0.1:{port},nodelay"])
            ports[echo]["socat"] = socat_port
            # The CPU of the socat in use is read; the other one idles meanwhile.
            pids.setdefault("socat", {})[echo] = socat.pid

        # HAProxy as its documentation advises: one thread per core it may run on.
        haproxy_ports = {echo: free_port() for echo in echo_ports}
        config = self.work / "haproxy.cfg"
        config.write_text(f"""global
    maxconn 8192
    nbthread {self.cores}
defaults
    mode tcp
    timeout connect 5s
    timeout client 10m
    timeout server 10m
""" + "".join(f"""frontend bench_{echo}
    bind 127.0.0.1:{haproxy_ports[echo]}
    default_backend echo_{echo}
backend echo_{echo}
    server echo 127.0.0.1:{echo_ports[echo]}
""" for echo in echo_ports))
        haproxy = self.spawn(["haproxy", "-db", "-f", str(config)])
        for echo in echo_ports:
            ports[echo]["haproxy"] = haproxy_ports[echo]
        pids["haproxy"] = haproxy.pid

        # Objects 0 .. LISTENED-1 for the large echo, the next LISTENED for the small one.
        gsm = free_port()
        internal = free_port_range(2 * LISTENED)
        project = self.write_project("relay.csr", gsm, 2 * LISTENED, RELAY_FIRST_ID, internal,
                                     2 * LISTENED)
        self.relay_server = Server(self.build, self.work, project)
        self.processes.append(self.relay_server.process)
        wait_port(gsm)
        # The communicators answer the identification and then echo with the peers' echo loop.
        self.spawn([self.tool("relay_load"), "sites", str(gsm), str(RELAY_FIRST_ID),
                    str(LISTENED)])
        self.spawn([self.tool("relay_load"), "sites", str(gsm), str(RELAY_FIRST_ID + LISTENED),
                    str(LISTENED), str(PIECE)])
        if not self.relay_server.wait_identified(2 * LISTENED, 120):
            raise RuntimeError(f"only {self.relay_server.identified} relay sites identified")
        ports["large"]["identsrv"] = internal
        ports["small"]["identsrv"] = internal + LISTENED
        pids["identsrv"] = self.relay_server.process.pid
        for port in (p for by in ports.values() for p in by.values()):
            wait_port(port)
        self.relay_ports = ports
        self.relay_pids = pids
        self.relay_threads = {
            "identsrv": proc_status(pids["identsrv"], "Threads"),
            "haproxy": proc_status(pids["haproxy"], "Threads"),
        }

    def load(self, *argv):
        done = subprocess.run([self.tool("relay_load"), *map(str, argv)], capture_output=True,
                              text=True, timeout=900)
        if done.returncode != 0:
            log(f"relay_load {' '.join(map(str, argv))} failed: {done.stderr.strip()}")
            return None
        return parse_pairs(done.stdout)

    def measured_load(self, relay, echo, *argv):
        """One load run with the relay's own CPU seconds and its peak resident memory."""
        pid = self.relay_pids[relay]
        if isinstance(pid, dict):
            pid = pid[echo]
        if pid is None:
            return self.load(*argv), None, None
        cpu0 = proc_tree_cpu_seconds(pid)
        sampler = RssSampler(pid)
        result = self.load(*argv)
        sampler.stop()
        wait_children_gone(pid)
        return result, proc_tree_cpu_seconds(pid) - cpu0, sampler.peak_kib

    def run_relay(self):
        self.start_relays()
        sizes = {"single": ((256 << 20) if self.quick else (2 << 30), 1),
                 "many": ((256 << 20) if self.quick else (2 << 30), 100),
                 "crowd": (256 << 20, LISTENED)}
        sizes.update({f"{k}_4k": v for k, v in sizes.items()})
        seconds = 5 if self.quick else 20
        keys = [*sizes, *(f"{k}_cpu" for k in sizes), *(f"{k}_rss" for k in sizes),
                *(f"{q}{suffix}" for suffix in PING_CONNECTIONS for q, _ in QUANTILES)]
        raw = {r: {k: [] for k in keys} for r in RELAYS}
        # Every round trip of every round, per path and connection count: the quantiles of the
        # pool rest on all of them, where one round's p99.9 rests on a few hundred.
        samples = {r: {suffix: array.array("f") for suffix in PING_CONNECTIONS} for r in RELAYS}
        sample_file = self.work / "round_trips.f32"
        for round_ in range(self.runs):
            # Every path takes every position in turn, so that the machine's noise falls alike.
            order = RELAYS[round_ % len(RELAYS):] + RELAYS[:round_ % len(RELAYS)]
            log(f"relay round {round_ + 1}/{self.runs}: {' '.join(order)}")
            for kind, (total, connections) in sizes.items():
                echo = "small" if kind.endswith("_4k") else "large"
                for relay in order:
                    step = port_step(relay)
                    result, cpu, rss = self.measured_load(
                        relay, echo, "throughput", self.relay_ports[echo][relay], total,
                        connections, step)
                    raw[relay][kind].append(result and result["mib_per_s"])
                    gib = total / float(1 << 30)
                    raw[relay][f"{kind}_cpu"].append(cpu / gib if result and cpu else None)
                    raw[relay][f"{kind}_rss"].append(rss / 1024 if rss else None)
                    log(f"  {kind:6} {relay:9} "
                        + (f"{result['mib_per_s']:8.1f} MiB/s" if result else "failed")
                        + (f"  {cpu / gib:6.2f} CPU s/GiB" if result and cpu else "")
                        + (f"  peak {rss / 1024:.0f} MiB" if rss else ""))
            for suffix, connections in PING_CONNECTIONS.items():
                for relay in order:
                    step = port_step(relay)
                    ping = self.load("latency", self.relay_ports["large"][relay], seconds,
                                     connections, step, sample_file)
                    if ping:
                        with open(sample_file, "rb") as f:
                            samples[relay][suffix].frombytes(f.read())
                    for q, _ in QUANTILES:
                        raw[relay][f"{q}{suffix}"].append(ping and ping[f"{q}_us"])
                    if ping:
                        log(f"  latency {connections:3} conn. {relay:9} p50 {ping['p50_us']:.1f} "
                            f"p99 {ping['p99_us']:.1f} p99.9 {ping['p999_us']:.1f} µs")
        self.relay_server.stop()
        return {"bytes": {k: v[0] for k, v in sizes.items()},
                "connections": {k: v[1] for k, v in sizes.items()},
                "cores": self.cores, "threads": self.relay_threads, "piece": PIECE,
                "latency_seconds": seconds, "ping_connections": PING_CONNECTIONS, "raw": raw,
                "pooled": {r: pooled_quantiles(samples[r]) for r in RELAYS},
                "summary": {r: {k: summary(v) for k, v in raw[r].items()} for r in RELAYS}}

    # ---- connection storm ---------------------------------------------------------------------

    def storm_once(self, count, project, gsm, idle_seconds):
        server = Server(self.build, self.work, project)
        try:
            wait_port(gsm)
            pid = server.process.pid
            rss_before = proc_status(pid, "VmRSS")
            per_process = 9000
            groups = math.ceil(count / per_process)
            start = time.monotonic()
            sims = []
            for g in range(groups):
                first = g * per_process
                n = min(per_process, count - first)
                sims.append(self.spawn(
                    [self.tool("identsrv-commsim"), "--server", f"127.0.0.1:{gsm}", "--id",
                     str(STORM_FIRST_ID + first), "--count", str(n), "--source-addresses",
                     SOURCE_ADDRESSES]))
            complete = server.wait_identified(count, 180)
            last = (server.last_identified - start) if server.last_identified else None
            result = {"identified": server.identified, "complete": complete, "seconds": last,
                      "per_second": server.identified / last if last else None}
            # Let the connections settle before the resident memory and idle CPU are read.
            time.sleep(2)
            rss_after = proc_status(pid, "VmRSS")
            result["rss_before_kib"] = rss_before
            result["rss_after_kib"] = rss_after
            result["kib_per_site"] = (rss_after - rss_before) / max(1, server.identified)
            cpu0 = proc_cpu_seconds(pid)
            t0 = time.monotonic()
            time.sleep(idle_seconds)
            cpu1 = proc_cpu_seconds(pid)
            result["idle_core_percent"] = 100.0 * (cpu1 - cpu0) / (time.monotonic() - t0)
            # Sockets the server still holds once idle: the sites stay connected.
            result["open_files_after_idle"] = len(os.listdir(f"/proc/{pid}/fd"))
            for sim in sims:
                stop(sim)
            return result
        finally:
            server.stop()

    def run_storm(self):
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        # The server holds one socket per site plus its listeners, files and pipes.
        largest = hard - 500
        sizes = [1000, 10000, 50000]
        idle = 10 if self.quick else 30
        out = {"hard_nofile": hard, "idle_seconds": idle, "sizes": {}}
        for wanted in sizes:
            count = min(wanted, largest)
            gsm = free_port()
            project = self.write_project(f"storm{count}.csr", gsm, count, STORM_FIRST_ID)
            runs = []
            for r in range(self.runs):
                log(f"storm of {count} (asked {wanted}) run {r + 1}/{self.runs}")
                runs.append(self.storm_once(count, project, gsm, idle))
            out["sizes"][str(wanted)] = {
                "count": count, "runs": runs,
                "summary": {k: summary([run[k] for run in runs])
                            for k in ("seconds", "per_second", "kib_per_site",
                                      "idle_core_percent", "identified",
                                      "open_files_after_idle")}}
            project.unlink()
        return out

    # ---- registry and console -----------------------------------------------------------------

    def google_bench(self, name, filter_, extra=()):
        out = self.work / f"{name}.json"
        subprocess.run([self.tool(name), f"--benchmark_filter={filter_}",
                        f"--benchmark_repetitions={self.runs}", "--benchmark_out_format=json",
                        f"--benchmark_out={out}", *extra],
                       check=True, stdout=subprocess.DEVNULL)
        rows = {}
        for b in json.loads(out.read_text())["benchmarks"]:
            if b.get("run_type") != "iteration":
                continue
            rows.setdefault(b["run_name"], []).append(b)
        return rows

    def run_console(self):
        out = {}
        for name, runs in self.google_bench("project_file_bench", "BM_(Write|Read)Project/").items():
            out[name] = {"ms": summary([r["real_time"] for r in runs]),
                         "bytes": runs[0].get("bytes")}
        # Alone in its process: memory that earlier benchmarks freed would hide the peak.
        for name, runs in self.google_bench("project_file_bench", "BM_ReadProjectMemory").items():
            out[name] = {"ms": summary([r["real_time"] for r in runs])}
            for key in ("file_mb", "peak_rss_growth_mb", "ratio", "kept_rss_mb",
                        "peak_bytes_per_object", "kept_bytes_per_object"):
                out[name][key] = summary([r[key] for r in runs])
        rings = self.google_bench("monitor_ring_bench", "BM_Rebuild|BM_PassUnderEvents")
        rings.update(self.google_bench("console_window_bench", "."))
        rings.update(self.google_bench("relay_ring_bench", "."))
        for name, runs in rings.items():
            entry = {"ms": summary([r["real_time"] for r in runs]),
                     "cpu_ms": summary([r["cpu_time"] for r in runs])}
            for key in ("p50_ms", "p99_ms", "max_ms", *RTT_KEYS):
                if key in runs[0]:
                    entry[key] = summary([r[key] for r in runs])
            out[name] = entry
        return out


    def run_metrics(self):
        out = {}
        for name, runs in self.google_bench("metrics_page_bench", ".").items():
            entry = {"ms": summary([r["real_time"] for r in runs]),
                     "cpu_ms": summary([r["cpu_time"] for r in runs])}
            for key in ("page_MB", "transferred_MB"):
                if key in runs[0]:
                    entry[key] = summary([r[key] for r in runs])
            out[name] = entry
        return out


# ---- report -------------------------------------------------------------------------------------

def fmt(s, digits=1, scale=1.0):
    if not s:
        return "—"
    return (f"{s['median'] * scale:.{digits}f} "
            f"({s['min'] * scale:.{digits}f}–{s['max'] * scale:.{digits}f})")


def med(s):
    return s["median"] if s else None


def ratio(a, b):
    return f"{a / b:.2f}" if a and b else "—"


def gnuplot(script):
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def relay_charts(relay, results):
    s = relay["summary"]
    kinds = [k for k in KINDS if k in relay["bytes"]]
    data = results / "throughput.dat"
    with open(data, "w") as f:
        for r in RELAYS:
            if all(s[r][k] for k in kinds):
                f.write(f"{r} " + " ".join(f"{s[r][k]['median']} {s[r][k]['min']} {s[r][k]['max']}"
                                           for k in kinds) + "\n")
    plots = ", ".join(
        (f"'{data}' using 2:3:4:xtic(1)" if i == 0 else f"'' using {2 + 3 * i}:{3 + 3 * i}:{4 + 3 * i}")
        + f" title '{relay['connections'][k]} connection{'s' if relay['connections'][k] > 1 else ''}'"
        for i, k in enumerate(kinds))
    gnuplot(f"""set terminal pngcairo size 900,500
set output '{results / 'throughput.png'}'
set title 'Relay throughput, MiB/s echoed (median, min-max)'
set style data histogram
set style histogram errorbars gap 2 lw 1
set style fill solid 0.6 border -1
set yrange [0:*]
set grid ytics
set key top right
plot {plots}
""")
    data = results / "latency.dat"
    pooled = relay.get("pooled")
    with open(data, "w") as f:
        for r in RELAYS:
            p = [pooled[r].get(k) if pooled else med(s[r][k]) for k in ("p50", "p99", "p999")]
            if all(p):
                f.write(f"{r} {p[0]} {p[1]} {p[2]}\n")
    gnuplot(f"""set terminal pngcairo size 900,500
set output '{results / 'latency.png'}'
set title 'Round trip of 64 bytes on one connection, microseconds (all rounds pooled)'
set style data histogram
set style histogram clustered gap 2
set style fill solid 0.6 border -1
set logscale y
set grid ytics
set key top left
plot '{data}' using 2:xtic(1) title 'p50', '' using 3 title 'p99', '' using 4 title 'p99.9'
""")


def storm_chart(storm, results):
    data = results / "storm.dat"
    with open(data, "w") as f:
        for wanted, entry in storm["sizes"].items():
            t = entry["summary"]["seconds"]
            if t:
                f.write(f"{entry['count']} {t['median']} {t['min']} {t['max']}\n")
    gnuplot(f"""set terminal pngcairo size 900,500
set output '{results / 'storm.png'}'
set title 'Connection storm: seconds until the last communicator is identified'
set xlabel 'communicators connecting at once'
set ylabel 'seconds'
set logscale x
set grid
plot '{data}' using 1:2:3:4 with yerrorlines title 'median (min-max)' lw 2
""")


def write_report(results, quick, runs):
    data = json.loads((results / "results.json").read_text())
    relay, storm, console = data.get("relay"), data.get("storm"), data.get("console")
    metrics = data.get("metrics")
    lines = ["# identsrv benchmarks", ""]
    machine = data.get("machine", {})
    lines += [
        f"Run of {machine.get('date', '?')} on {machine.get('cores', '?')} of the machine's "
        f"{machine.get('cpus', '?')} cores, "
        f"Linux {machine.get('kernel', '?')}, open-file hard limit {machine.get('hard_nofile', '?')}."
        " On a machine of 2 shared cores absolute figures are noisy; the comparisons were "
        "measured side by side in the same rounds and are quoted as ratios.",
        f"Every figure is the median of {runs} runs, with (min–max)."
        + (" **Quick mode** (`BENCH_QUICK=1`): smaller transfers and shorter runs than the issue"
           " asks for." if quick else ""),
        "",
    ]
    goals = []
    if relay:
        s = relay["summary"]
        kinds = [k for k in KINDS if k in relay["bytes"]]
        counts = {k: relay["connections"][k] for k in kinds}

        def label(k):
            return f"{counts[k]:,} conn." + (f", echo ≤ {relay['piece'] >> 10} KiB" if k.endswith("_4k") else "")

        lines += ["## Relay throughput", "",
                  "Client → relay → echo → relay → client, every byte checked; "
                  + "; ".join(f"{relay['bytes'][k] >> 20} MiB over {counts[k]:,} connection"
                              f"{'s' if counts[k] > 1 else ''} at once"
                              + (" (echo in pieces)" if k.endswith("_4k") else "") for k in kinds)
                  + ". All four paths end at the same echo loop of `relay_load`: for identsrv "
                  "the client connects to an object's internal port and the far end is "
                  "`relay_load sites`, communicators that answer the identification and then echo "
                  "every byte without looking at it; the peers and the direct path end at "
                  "`relay_load echo`. The paths take turns within every round (A B C D, then "
                  "B C D A, …), so the machine's noise falls on all of them alike. The "
                  f"rounds marked “echo ≤ {relay.get('piece', 4096) >> 10} KiB” end at echoes that "
                  "answer in pieces of at most that size, one send each.", "",
                  f"Threads: identsrv runs one I/O thread per core it may use ({relay.get('cores', '?')}"
                  f"; {relay.get('threads', {}).get('identsrv', '?')} threads in all with its main "
                  "thread and workers); HAProxy runs `nbthread "
                  f"{relay.get('cores', '?')}`, one per core as its documentation advises "
                  f"({relay.get('threads', {}).get('haproxy', '?')} threads in all); socat forks a "
                  "process per connection.", "",
                  "| path | " + " | ".join(f"{label(k)} MiB/s | ÷ socat | ÷ HAProxy"
                                            for k in kinds) + " |",
                  "|---|" + "---|---|---|" * len(kinds)]
        for r in RELAYS:
            cells = []
            for k in kinds:
                cells += [fmt(s[r][k]), ratio(med(s[r][k]), med(s["socat"][k])),
                          ratio(med(s[r][k]), med(s["haproxy"][k]))]
            lines.append(f"| {r} | " + " | ".join(cells) + " |")
        lines += ["", "![throughput](throughput.png)", "",
                  "## Relay CPU and memory", "",
                  "CPU seconds the relay process spent per GiB pushed through (every byte crosses "
                  "the relay twice, there and back): utime+stime from `/proc` over the transfer, "
                  "with socat's forked children. On a shared 2-core machine this is the stable "
                  "figure; throughput is the noisy one. Peak RSS: the relay's resident memory "
                  "(with its children) sampled every 50 ms during the transfer; identsrv's "
                  f"includes its project of {LISTENED:,} objects.", "",
                  "| path | " + " | ".join(f"{label(k)} CPU s/GiB | ÷ HAProxy"
                                            for k in kinds)
                  + " | " + " | ".join(f"peak RSS MiB, {label(k)}" for k in kinds) + " |",
                  "|---|" + "---|---|" * len(kinds) + "---|" * len(kinds)]
        for r in RELAYS:
            if r == "direct":
                continue
            cells = []
            for k in kinds:
                cells += [fmt(s[r][f"{k}_cpu"], 2),
                          ratio(med(s[r][f"{k}_cpu"]), med(s["haproxy"][f"{k}_cpu"]))]
            cells += [fmt(s[r][f"{k}_rss"], 0) for k in kinds]
            lines.append(f"| {r} | " + " | ".join(cells) + " |")
        pings = relay.get("ping_connections", {"": 1})
        lines += ["", "## Relay latency", "",
                  "64-byte request and answer, ping-pong for "
                  f"{relay['latency_seconds']} s on "
                  + " and on ".join(f"{n:,} connection{'s' if n > 1 else ''}" for n in
                                    pings.values())
                  + " at once (each played by a thread of its own), in every round; "
                  "microseconds. Each figure is the quantile of the round trips of all rounds "
                  "pooled, and in brackets the range of the rounds' own figures. Added: what the "
                  "path adds to the direct connection's figure.", "",
                  "| path | connections | p50 | p99 | p99.9 | p50 added | p99 added "
                  "| p99.9 added |", "|---|---|---|---|---|---|---|---|"]
        pooled = relay.get("pooled")

        def latency(r, key):
            return pooled[r].get(key) if pooled else med(s[r].get(key))

        def added(r, key):
            ours, direct = latency(r, key), latency("direct", key)
            return ours - direct if ours and direct else None

        def shown(value):
            return "—" if value is None else f"{value:.1f}"

        def rounds(r, key):
            spread = s[r].get(key)
            return (f"{shown(latency(r, key))} ({spread['min']:.1f}–{spread['max']:.1f})"
                    if spread else "—")

        for suffix, n in pings.items():
            for r in RELAYS:
                keys = [f"{q}{suffix}" for q, _ in QUANTILES]
                lines.append(f"| {r} | {n:,} | " + " | ".join(rounds(r, k) for k in keys)
                             + " | " + " | ".join(shown(added(r, k)) for k in keys) + " |")
        lines += ["", "![latency](latency.png)", ""]
        cpu_ok = all(med(s["identsrv"][f"{k}_cpu"]) and med(s["haproxy"][f"{k}_cpu"]) and
                     med(s["identsrv"][f"{k}_cpu"]) <= med(s["haproxy"][f"{k}_cpu"])
                     for k in kinds)
        goals.append(("relay CPU per GiB ≤ HAProxy's at every connection count", cpu_ok,
                      "; ".join(f"{label(k)}: "
                                f"{ratio(med(s['identsrv'][f'{k}_cpu']), med(s['haproxy'][f'{k}_cpu']))}"
                                "× HAProxy" for k in kinds)))
        tp_ok = all(med(s["identsrv"][k]) and med(s["haproxy"][k]) and med(s["socat"][k]) and
                    med(s["identsrv"][k]) >= med(s["haproxy"][k]) and
                    med(s["identsrv"][k]) >= 1.2 * med(s["socat"][k]) for k in kinds)
        goals.append(("throughput ≥ 1.0× HAProxy and ≥ 1.2× socat at every connection count",
                      tp_ok,
                      "; ".join(f"{label(k)}: {ratio(med(s['identsrv'][k]), med(s['haproxy'][k]))}"
                                f"× HAProxy, {ratio(med(s['identsrv'][k]), med(s['socat'][k]))}"
                                "× socat" for k in kinds)))
        for suffix, n in pings.items():
            pairs = [(name, added("identsrv", f"{q}{suffix}"), added("haproxy", f"{q}{suffix}"))
                     for q, name in QUANTILES]
            measured = all(ours is not None and hap is not None for _, ours, hap in pairs)
            goals.append((f"p50, p99 and p99.9 added by the relay ≤ what HAProxy adds, "
                          f"{n:,} connection{'s' if n > 1 else ''}",
                          measured and all(ours <= hap for _, ours, hap in pairs),
                          "; ".join(f"{name}: identsrv adds {ours:.1f} µs, HAProxy {hap:.1f} µs"
                                    for name, ours, hap in pairs) if measured
                          else "not measured"))
    if storm:
        lines += ["## Connection storm", "",
                  f"Communicators connect at once from {SOURCE_ADDRESSES.count(',') + 1} "
                  "loopback addresses (`identsrv-commsim --count`, up to 9 000 per process), are "
                  "identified and stay connected. Time from the start of the simulators to the "
                  "last identification line of the server's event log; resident memory per site "
                  "is the server's VmRSS growth over the identified count; idle CPU is the "
                  f"server's utime+stime over {storm['idle_seconds']} s once all are idle, in "
                  "percent of one core.", ""]
        if any(e["count"] != int(w) for w, e in storm["sizes"].items()):
            lines += [f"The open-file hard limit here is {storm['hard_nofile']} and cannot be "
                      "raised inside this container (no CAP_SYS_RESOURCE): one process can hold "
                      f"at most about {storm['hard_nofile'] - 500} sites, so the larger storms "
                      "are measured at that size.", ""]
        lines += ["| asked | measured | identified | seconds to the last | identifications/s "
                  "| KiB per site | idle % of one core | server's open files once idle |",
                  "|---|---|---|---|---|---|---|---|"]
        for wanted, e in storm["sizes"].items():
            m = e["summary"]
            lines.append(f"| {int(wanted):,} | {e['count']:,} | {fmt(m['identified'], 0)} | "
                         f"{fmt(m['seconds'], 2)} | {fmt(m['per_second'], 0)} | "
                         f"{fmt(m['kib_per_site'], 1)} | {fmt(m['idle_core_percent'], 2)} | "
                         f"{fmt(m['open_files_after_idle'], 0)} |")
        lines += ["", "![storm](storm.png)", ""]
        big = storm["sizes"].get("50000")
        if big:
            m = big["summary"]
            full = big["count"] == 50000
            ok = full and m["kib_per_site"] and m["kib_per_site"]["median"] <= 40 and \
                m["idle_core_percent"]["median"] < 2 and m["seconds"] is not None
            goals.append(("50 000 identified, ≤ 40 KiB per site, < 2 % of a core idle", ok,
                          ("" if full else f"measured at {big['count']:,} (open-file limit): ")
                          + f"{fmt(m['kib_per_site'])} KiB per site, "
                          f"{fmt(m['idle_core_percent'], 2)} % idle"))
        ten = storm["sizes"].get("10000")
        if ten:
            t = ten["summary"]["seconds"]
            goals.append(("10 000-communicator storm identified within 10 s",
                          bool(t) and ten["count"] == 10000 and t["median"] <= 10,
                          f"{fmt(t, 2)} s" if t else "not all identified"))
    if console:
        lines += ["## Registry and console at scale", "",
                  "Google benchmarks (`project_file_bench`, `monitor_ring_bench`), milliseconds of "
                  "wall time.", "", "| benchmark | ms | p50 of a pass | p99 of a pass "
                  "| longest pass |", "|---|---|---|---|---|"]
        for name, e in console.items():
            lines.append(f"| `{name}` | {fmt(e['ms'])} | {fmt(e.get('p50_ms'))} | "
                         f"{fmt(e.get('p99_ms'))} | {fmt(e.get('max_ms'))} |")
        lines += ["", "`BM_PassUnderEvents/rebuild:0`: ring passes 10 ms apart while another "
                  "thread posts 1 000 events a second (row refreshes and log lines) at 100 000 "
                  "objects; `rebuild:1`: every pass also rebuilds the table (the worst case, a "
                  "table command in every pass). `BM_Rebuild`: one table rebuild (view 0: the "
                  "selected group; 1: all objects). `BM_RebuildPassWithTheWindow`: the same "
                  "passes with a rebuild, `window:1` with the window's table adapter and a shown "
                  "table view (offscreen platform) laying out and painting every pass. "
                  "`BM_ReadProjectMemory`: a project of about 50 MB read into an empty registry, "
                  "in a process of its own; counters in the goals below.", ""]
        relayed = [(n, e) for n, e in console.items() if n.startswith("BM_RelayUnderRing")]
        if relayed:
            lines += ["`relay_ring_bench`: 64-byte ping-pong through the relay between a client on "
                      "an object's internal port and its communicator, identified by the ring, "
                      "while the ring passes of `BM_PassUnderEvents` run on the benchmark's "
                      "thread as the main thread, over the 100 000 objects; `rebuild:1` rebuilds "
                      "the all-objects table in every pass. Microseconds of the round trip.", "",
                      "| benchmark | p50 | p99 | p99.9 | longest | ring pass p99, ms |",
                      "|---|---|---|---|---|---|"]
            for name, e in relayed:
                lines.append(f"| `{name}` | " + " | ".join(fmt(e.get(k)) for k in RTT_KEYS)
                             + f" | {fmt(e.get('p99_ms'))} |")
            lines.append("")

        def first(prefix):
            return next((e for n, e in console.items() if n.startswith(prefix)), None)

        worst = first("BM_RebuildPassWithTheWindow/window:1") or first(
            "BM_PassUnderEvents/rebuild:1")
        if worst and worst.get("p99_ms"):
            goals.append(("ring pass with an all-objects rebuild, window shown, p99 ≤ 50 ms "
                          "under 1 000 events/s at 100 000 objects",
                          worst["p99_ms"]["median"] <= 50,
                          f"p99 {fmt(worst['p99_ms'])} ms"))
        sorted_, unsorted = (first(f"BM_Rebuild/view:1/visible:1/sorted:{k}") for k in (1, 0))
        if sorted_ and unsorted:
            goals.append(("sorted rebuild ≤ 1.5× an unsorted one",
                          med(sorted_["ms"]) <= 1.5 * med(unsorted["ms"]),
                          f"{med(sorted_['ms']):.1f} ms against {med(unsorted['ms']):.1f} ms "
                          f"({ratio(med(sorted_['ms']), med(unsorted['ms']))}×)"))
        files = [(n, e) for n, e in console.items()
                 if n.startswith(("BM_WriteProject/", "BM_ReadProject/"))]
        if files:
            goals.append(("100 000-object project written and read in ≤ 300 ms, plain and "
                          "compressed", all(med(e["ms"]) <= 300 for _, e in files),
                          "; ".join(f"`{n}` {med(e['ms']):.0f} ms" for n, e in files)))
        # Against the plain file: a compressed one is a fraction of the text it holds.
        memory = [(n, e) for n, e in console.items()
                  if n.startswith("BM_ReadProjectMemory") and "compressed:0" in n]
        if memory:
            goals.append(("peak RSS while reading a project ≤ 3× the file's size above the empty "
                          "process", all(med(e["ratio"]) <= 3 for _, e in memory),
                          "; ".join(f"`{n}`: {med(e['file_mb']):.0f} MB file, peak "
                                    f"+{med(e['peak_rss_growth_mb']):.0f} MB "
                                    f"({med(e['ratio']):.1f}×, "
                                    f"{med(e['peak_bytes_per_object']):.0f} bytes an object), "
                                    f"{med(e['kept_rss_mb']):.0f} MB kept "
                                    f"({med(e['kept_bytes_per_object']):.0f} bytes an object)"
                                    for n, e in memory)))
    if metrics:
        lines += ["## The metrics page", "",
                  "`metrics_page_bench`: the page with every object's series, all objects having "
                  "carried traffic. `BM_WritePerObjectPage`: writing the page part by part, "
                  "nothing sent. `BM_ScrapePerObjectPage`: a whole scrape through the endpoint "
                  "over loopback, read to its end by a plain socket; `gzip:1` as Prometheus asks "
                  "for it (`Accept-Encoding: gzip`). Milliseconds of wall time.", "",
                  "| benchmark | ms | page or transfer, MB |", "|---|---|---|"]
        for name, e in metrics.items():
            size = e.get("page_MB") or e.get("transferred_MB")
            lines.append(f"| `{name}` | {fmt(e['ms'])} | {fmt(size)} |")
        lines.append("")
        scrapes = [(n, e) for n, e in metrics.items()
                   if n.startswith("BM_ScrapePerObjectPage/objects:100000")]
        if scrapes:
            goals.append(("per-object metrics page at 100 000 objects served well under a "
                          "second (≤ 600 ms), plain and gzip",
                          all(med(e["ms"]) <= 600 for _, e in scrapes),
                          "; ".join(f"`{n}` {med(e['ms']):.0f} ms" for n, e in scrapes)))
    lines += ["## Goals", "", "| goal | met | measured |", "|---|---|---|"]
    for goal, ok, text in goals:
        lines.append(f"| {goal} | {'yes' if ok else 'no'} | {text} |")
    notes = results / "NOTES.md"
    if notes.exists():
        lines += ["", notes.read_text().rstrip()]
    (results / "REPORT.md").write_text("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", default="relay,storm,console,metrics",
                        help="sections to run, the others keep their last results; "
                             "report: only write the report again")
    args = parser.parse_args()
    results = Path(args.results)
    results.mkdir(parents=True, exist_ok=True)
    store = results / "results.json"
    data = json.loads(store.read_text()) if store.exists() else {}
    bench = Bench(args)
    try:
        for section in (s for s in args.only.split(",") if s not in ("", "report")):
            log(f"section {section}")
            data[section] = getattr(bench, f"run_{section}")()
            data["machine"] = {
                "date": time.strftime("%Y-%m-%d %H:%M"), "cpus": os.cpu_count(),
                "cores": len(os.sched_getaffinity(0)),
                "kernel": platform.release(),
                "hard_nofile": resource.getrlimit(resource.RLIMIT_NOFILE)[1]}
            data["quick"] = args.quick
            store.write_text(json.dumps(data, indent=1))
    finally:
        bench.cleanup()
    if data.get("relay"):
        relay_charts(data["relay"], results.resolve())
    if data.get("storm"):
        storm_chart(data["storm"], results.resolve())
    write_report(results, data.get("quick", args.quick), args.runs)
    for name in ("throughput.dat", "latency.dat", "storm.dat"):
        (results / name).unlink(missing_ok=True)
    log(f"wrote {results / 'REPORT.md'}")


if __name__ == "__main__":
    sys.exit(main())
