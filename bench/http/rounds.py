#!/usr/bin/python3
"""The HTTP load test side by side with nginx, in rounds: wrk with 256 connections against our server's
handlers and against nginx serving a file of the same size, the servers pinned to the same cores and wrk to
others, the order of the two sides alternating from round to round. Prints per run the load (uptime), the
requests a second, p50 and p99 latency, errors and the CPU seconds the server's processes used (and per
request, which the load of other jobs moves least), then the medians and the ratios per round.

  rounds.py HTTP_BENCH ROUNDS [PATH...]

PATH is one of our server's paths ("/static" answered on the polling thread, "/handed" the same answer run
by a worker, "/locked" under the core lock, "/WWW/static.txt" the system's own file service answering the
file of the same bytes from the folder that nginx serves); the default is "/static". The environment sets
HTTP_BENCH_SERVER_CPUS (default 7-10), HTTP_BENCH_CLIENT_CPUS (11-14), WRK_SECONDS (10), WRK_CONNECTIONS
(256), WRK_THREADS (4) and HTTP_BENCH_SIZE (4096).
"""
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request


def cpus(spec):
    out = set()
    for part in spec.split(","):
        a, _, b = part.partition("-")
        out.update(range(int(a), int(b or a) + 1))
    return sorted(out)


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def cpu_seconds(pids):
    tick = os.sysconf("SC_CLK_TCK")
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total / tick


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def latency(text, key):
    m = re.search(r"^\s*%s\s+([\d.]+)(us|ms|s)\s*$" % re.escape(key), text, re.M)
    if not m:
        return float("nan")
    return float(m.group(1)) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[m.group(2)]


def wrk(url, client_cpus, pids):
    seconds = os.environ.get("WRK_SECONDS", "10")
    conns = os.environ.get("WRK_CONNECTIONS", "256")
    threads = os.environ.get("WRK_THREADS", "4")
    before_load, before_cpu = load(), cpu_seconds(pids)
    out = subprocess.run(["taskset", "-c", client_cpus, "wrk", "-t" + threads, "-c" + conns, "-d" + seconds + "s",
                          "--latency", url], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                         check=True).stdout
    used = cpu_seconds(pids) - before_cpu
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    total = int(re.search(r"(\d+) requests in", out).group(1))
    errors = " ".join(l.strip() for l in out.splitlines() if "Socket errors" in l or "Non-2xx" in l)
    return {"load": before_load, "rps": rps, "p50": latency(out, "50%"), "p99": latency(out, "99%"),
            "cpu": used, "us": used * 1e6 / total if total else float("nan"), "errors": errors or "no errors"}


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_for(url):
    for _ in range(100):
        try:
            with urllib.request.urlopen(url, timeout=1) as r:
                if r.status == 200:
                    return r.read()
        except OSError:
            time.sleep(0.1)
    raise SystemExit("no answer from " + url)


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    binary, rounds, paths = sys.argv[1], int(sys.argv[2]), sys.argv[3:] or ["/static"]
    server_cpus = os.environ.get("HTTP_BENCH_SERVER_CPUS", "7-10")
    client_cpus = os.environ.get("HTTP_BENCH_CLIENT_CPUS", "11-14")
    size = int(os.environ.get("HTTP_BENCH_SIZE", "4096"))
    work = tempfile.mkdtemp(prefix="tervalo-httprounds.")
    ours = nginx = None
    try:
        env = dict(os.environ)
        ours = subprocess.Popen(["taskset", "-c", server_cpus, binary, str(size), work], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, text=True, env=env)
        line = ours.stdout.readline()
        m = re.match(r"port (\d+)", line)
        if not m:
            raise SystemExit("our server did not start: " + line)
        port = int(m.group(1))
        www = os.path.join(work, "www")
        conf = os.path.join(work, "nginx")
        os.makedirs(www)
        os.makedirs(conf)
        # nginx serves "static", our file service "static.txt" (typed by its extension): the same bytes.
        for name in ("static", "static.txt"):
            with open(os.path.join(www, name), "w") as f:
                f.write("".join(chr(ord("a") + i % 26) for i in range(size)))
            os.chmod(os.path.join(www, name), 0o644)
        # nginx's workers may run as another user (root starts them as nobody): the file must be readable.
        for p in (work, www):
            os.chmod(p, 0o755)
        ngport = free_port()
        with open(os.path.join(conf, "nginx.conf"), "w") as f:
            f.write("""worker_processes %d;
pid %s/nginx.pid;
error_log %s/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path %s; proxy_temp_path %s; fastcgi_temp_path %s; uwsgi_temp_path %s; scgi_temp_path %s;
  server { listen 127.0.0.1:%d; root %s; default_type text/plain; }
}
""" % (len(cpus(server_cpus)), conf, conf, conf, conf, conf, conf, conf, ngport, www))
        nginx = subprocess.Popen(["taskset", "-c", server_cpus, "nginx", "-c", os.path.join(conf, "nginx.conf"), "-g",
                                  "daemon off;"])
        ngurl = "http://127.0.0.1:%d/static" % ngport
        if len(wait_for(ngurl)) != size:
            raise SystemExit("nginx does not serve the file whole")
        for path in paths:
            if len(wait_for("http://127.0.0.1:%d%s" % (port, path))) != size:
                raise SystemExit("our server does not answer %s whole" % path)
        ngpids = [nginx.pid] + children(nginx.pid)
        print("server cores %s, wrk cores %s, %d processors, body %d bytes, %s connections, %s s a run" % (
            server_cpus, client_cpus, os.cpu_count(), size, os.environ.get("WRK_CONNECTIONS", "256"),
            os.environ.get("WRK_SECONDS", "10")))
        rows = {}
        for n in range(1, rounds + 1):
            sides = [("ours " + p, "http://127.0.0.1:%d%s" % (port, p), [ours.pid]) for p in paths]
            sides.append(("nginx", ngurl, ngpids))
            if n % 2 == 0:
                sides.reverse()
            for name, url, pids in sides:
                r = wrk(url, client_cpus, pids)
                rows.setdefault(name, []).append(r)
                print("round %d %-14s load %5.1f  %9.0f req/s  p50 %7.2f ms  p99 %7.2f ms  CPU %5.1f s (%5.1f us a "
                      "request)  %s" % (n, name, r["load"], r["rps"], r["p50"], r["p99"], r["cpu"], r["us"], r["errors"]))
                sys.stdout.flush()
        loads = [r["load"] for v in rows.values() for r in v]
        print("load %.1f-%.1f" % (min(loads), max(loads)))
        ng = rows["nginx"]
        for name, v in rows.items():
            print("median %-14s %9.0f req/s  p50 %7.2f ms  p99 %7.2f ms  CPU %5.1f s (%5.1f us a request)" % (
                name, statistics.median(r["rps"] for r in v), statistics.median(r["p50"] for r in v),
                statistics.median(r["p99"] for r in v), statistics.median(r["cpu"] for r in v),
                statistics.median(r["us"] for r in v)))
            if name != "nginx":
                ratio = [a["rps"] / b["rps"] for a, b in zip(v, ng)]
                tail = [a["p99"] / b["p99"] for a, b in zip(v, ng)]
                print("  %s / nginx per round: throughput %s, p99 %s" % (
                    name, " ".join("%.2f" % x for x in ratio), " ".join("%.2f" % x for x in tail)))
    finally:
        if nginx:
            nginx.terminate()
            nginx.wait()
        if ours:
            ours.stdin.close()
            try:
                ours.wait(timeout=10)
            except subprocess.TimeoutExpired:
                ours.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
