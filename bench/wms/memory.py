"""Resident memory of the WMS under load: the server of the GetMap benchmark answers rounds of concurrent
uncached GetMap requests (a new random box for each request, so the tile cache never answers), and its
resident size (VmRSS) is read when it is idle before the load and after each round, once its answers are out.

memory.py <wms_bench_server> [rounds, default 8] [seconds per round, default 30] [clients, default 32]
          [connections: "new" for a connection per request (default), "kept" for one per client]

Prints the idle size, the size after each round with its requests and failures, and the largest size as a
multiple of the idle one. Any server of the same interface can be measured, an older build's for instance."""
import http.client
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time

server = sys.argv[1]
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 8
seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 30.0
clients = int(sys.argv[4]) if len(sys.argv) > 4 else 32
fresh = (sys.argv[5] if len(sys.argv) > 5 else "new") == "new"
query = "SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&CRS=EPSG:25832&STYLES=&WIDTH=1024&HEIGHT=768&FORMAT=image/png"


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def box(rng):
    w = rng.choice([256, 512, 1024])
    h = w * 768 / 1024
    x = rng.uniform(500000, 508000 - w)
    y = rng.uniform(5600000, 5605000 - h)
    return "%.3f,%.3f,%.3f,%.3f" % (x, y, x + w, y + h)


def client(port, seed, end, counts):
    rng = random.Random(seed)
    conn = None
    while time.monotonic() < end:
        try:
            if conn is None:
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
            conn.request("GET", "/ogc_wms?%s&LAYERS=parcels&BBOX=%s" % (query, box(rng)))
            r = conn.getresponse()
            body = r.read()
            if r.status == 200 and body[:4] == b"\x89PNG":
                counts[0] += 1
            else:
                counts[1] += 1
            if fresh:
                conn.close()
                conn = None
        except (OSError, http.client.HTTPException):
            counts[1] += 1
            conn = None


def main():
    work = tempfile.mkdtemp(prefix="wmsmemory.")
    proc = subprocess.Popen([server, work], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        line = proc.stdout.readline()
        if not line.startswith("port "):
            sys.exit("the server did not start: " + line)
        port = int(line.split()[1])
        # Warm: one map drawn, the plan loaded; then idle.
        client(port, 1, time.monotonic() + 2, [0, 0])
        time.sleep(2)
        idle = rss_mb(proc.pid)
        print("load %s, %d processors, %d clients (%s connections), %d rounds of %.0f s" %
              (open("/proc/loadavg").read().split()[0], os.cpu_count(), clients, "new" if fresh else "kept",
               rounds, seconds))
        print("idle                  %8.1f MB" % idle)
        largest = idle
        for n in range(rounds):
            end = time.monotonic() + seconds
            counts = [[0, 0] for _ in range(clients)]
            threads = [threading.Thread(target=client, args=(port, 1000 * n + i, end, counts[i]))
                       for i in range(clients)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            # Empty the tile cache between rounds: the disk, not the memory, would fill.
            shutil.rmtree(os.path.join(work, "mtemp"), ignore_errors=True)
            os.makedirs(os.path.join(work, "mtemp"), exist_ok=True)
            time.sleep(1)
            size = rss_mb(proc.pid)
            largest = max(largest, size)
            print("after round %d         %8.1f MB  (%d maps, %d failures, load %s)" %
                  (n + 1, size, sum(c[0] for c in counts), sum(c[1] for c in counts),
                   open("/proc/loadavg").read().split()[0]))
            sys.stdout.flush()
        print("largest after a round  %8.1f MB = %.2f x idle" % (largest, largest / idle if idle else 0))
    finally:
        proc.stdin.close()
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
