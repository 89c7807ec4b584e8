"""GetMap throughput: our WMS against MapServer on the same data (shapefiles with shptree indexes), 1024 x 768
PNG for random boxes.

compare.py <wms_bench_server> [requests] [client counts] [rounds]; defaults 200 requests, clients "1,4,16",
5 rounds. In every round and for each count of clients at a time, both sides get the same random boxes, new
ones each round: ours uncached (its tile cache emptied) and MapServer in the form production uses (FastCGI:
mapserv processes started by spawn-fcgi behind lighttpd, one per client), taking turns which goes first; in
the first round also ours with the cache warm, and with WMS_BENCH_CGI=1 MapServer as a CGI process per
request behind Python's CGI server. Prints requests per second, median and p99 latency and the machine's
load (`uptime`) and the CPU time the server's processes spent a map beside each figure, then the medians
over the rounds.

On a shared machine both servers run on the same processors, WMS_BENCH_SERVER_CPUS (a taskset list such as
"4-11"), and the clients on others, WMS_BENCH_CLIENT_CPUS; unset, nothing is pinned. Beside each figure stand the
time the server's threads ran and the time they were ready to run but waited for a processor (the run queue,
from /proc/<pid>/task/*/schedstat), each a map.

Pinning alone does not give both sides the same processor time when others use those processors too: with the
kernel's autogroups every session is one scheduling group, and spawn-fcgi starts each mapserv in a session of
its own, so MapServer's 16 processes weigh 16 groups against the one of our server's 16 threads.
WMS_BENCH_CPU_GROUP=<shares> puts the processes of both servers into one cpu cgroup of that weight (1024 is
one session's) for the whole run, where every thread of either side counts alike; it needs a writable cgroup v1
cpu hierarchy under /sys/fs/cgroup/cpu and is removed at the end. WMS_BENCH_CPU_GROUPS=<weight> instead gives
each server a cpu cgroup of its own of that weight, as two services run under systemd (cgroup v1 `cpu.shares`,
or v2 `cpu.weight` where the unified hierarchy has the cpu controller; 1024 and 100 are a service's default).

The data: the parcels of the rendering benchmark (100,000, or WMS_BENCH_PARCELS=<count> of the same size over
a larger region, so that a box holds the same parcels), boxes 256 to 1,024 m across; or WMS_BENCH_LAYER=counties,
3,142 county-like polygons of about 1,400 vertices each (counties.py) that both servers read from the same
shapefile (ours through ServeShapefile), boxes from 1/32 of the region to the whole region across."""
import http.client
import http.server
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

server = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
client_counts = [int(c) for c in (sys.argv[3] if len(sys.argv) > 3 else "1,4,16").split(",")]
rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
clients = client_counts[0]
server_cpus = os.environ.get("WMS_BENCH_SERVER_CPUS", "")
client_cpus = os.environ.get("WMS_BENCH_CLIENT_CPUS", "")
pin = ["taskset", "-c", server_cpus] if server_cpus else []
# Beside the server, not in /tmp: the CGI program is started from the work folder.
work = tempfile.mkdtemp(prefix="wmsbench.", dir=os.path.dirname(os.path.abspath(server)))
layer_kind = os.environ.get("WMS_BENCH_LAYER", "parcels")
if layer_kind == "counties":
    subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "counties.py"), work],
                   check=True)
    server_args = [work, "counties"]
elif layer_kind == "parcels":
    server_args = [work, "parcels"] + ([os.environ["WMS_BENCH_PARCELS"]] if os.environ.get("WMS_BENCH_PARCELS")
                                       else [])
else:
    sys.exit("WMS_BENCH_LAYER: parcels or counties")

# A session of its own, as spawn-fcgi gives the mapserv processes: with the scheduler's autogroups the processor
# time is shared out by session, and the server would otherwise share the client's.
ours = subprocess.Popen(pin + [server] + server_args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                        start_new_session=True)
line = ours.stdout.readline()
if not line.startswith("port "):
    sys.exit("our server did not start: " + line)
# "port <n> layers <ours> <MapServer's> extent <x1> <y1> <x2> <y2>"
words = line.split()
our_port = int(words[1])
our_layers, ms_layers = words[3], words[4]
extent = [float(w) for w in words[6:10]]

# MapServer as a CGI program behind a forking CGI server on a free port.
cgi = os.path.join(work, "www", "cgi-bin")
os.makedirs(cgi)
os.symlink("/usr/lib/cgi-bin/mapserv", os.path.join(cgi, "mapserv"))
with open(os.path.join(work, "mapserver.conf"), "w") as f:
    f.write('CONFIG\n ENV\n  MS_MAPFILE "%s/wms.map"\n END\nEND\n' % work)
os.environ["MAPSERVER_CONFIG_FILE"] = os.path.join(work, "mapserver.conf")  # the CGI server passes it on


# The CGI server drops to "nobody" when it runs as root; the CGI program keeps our account instead, which
# can read the work folder.
http.server.nobody_uid = os.getuid


class Quiet(http.server.CGIHTTPRequestHandler):
    def log_message(self, *args):
        pass


httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), lambda *a: Quiet(*a, directory=os.path.join(work, "www")))
threading.Thread(target=httpd.serve_forever, daemon=True).start()
ms_port = httpd.server_address[1]


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# MapServer under FastCGI: spawn-fcgi starts the mapserv processes, lighttpd hands the requests to them.
fcgi_port, web_port = free_port(), free_port()
fcgi_pids = os.path.join(work, "fcgi.pid")
subprocess.run(pin + ["spawn-fcgi", "-a", "127.0.0.1", "-p", str(fcgi_port), "-F", str(max(client_counts)), "-P",
                fcgi_pids, "--", "/usr/lib/cgi-bin/mapserv"], check=True, stdout=subprocess.DEVNULL)
with open(os.path.join(work, "lighttpd.conf"), "w") as f:
    f.write('server.document-root = "%s/www"\nserver.bind = "127.0.0.1"\nserver.port = %d\n'
            'server.modules = ("mod_fastcgi")\nserver.errorlog = "%s/lighttpd.log"\n'
            'fastcgi.server = ("/fcgi/mapserv" => (("host" => "127.0.0.1", "port" => %d, '
            '"check-local" => "disable")))\n' % (work, web_port, work, fcgi_port))
lighttpd = subprocess.Popen(pin + ["lighttpd", "-D", "-f", os.path.join(work, "lighttpd.conf")])
for _ in range(100):
    try:
        http.client.HTTPConnection("127.0.0.1", web_port, timeout=1).connect()
        break
    except OSError:
        time.sleep(0.05)


def own_cpu_cgroup():
    """The cgroup v1 cpu folder this script runs in, or None."""
    try:
        for line in open("/proc/self/cgroup"):
            _, controllers, path = line.rstrip("\n").split(":", 2)
            if "cpu" in controllers.split(","):
                folder = "/sys/fs/cgroup/cpu" + path.rstrip("/")
                return folder if os.path.isdir(folder) else None
    except OSError:
        pass
    return None


if client_cpus:
    os.sched_setaffinity(0, [int(c) for part in client_cpus.split(",") for c in
                             (range(int(part.split("-")[0]), int(part.split("-")[-1]) + 1))])


def random_boxes(seed):
    rng = random.Random(seed)
    out = []
    x1, y1, x2, y2 = extent
    for _ in range(count):
        if layer_kind == "counties":
            # From a few counties to the whole region.
            w = (x2 - x1) / rng.choice([1, 2, 4, 8, 16, 32])
        else:
            w = rng.choice([256, 512, 1024])  # metres across: 0.25, 0.5 and 1 m a pixel
        h = w * 768 / 1024
        x = rng.uniform(x1, max(x1, x2 - w))
        y = rng.uniform(y1, max(y1, y2 - h))
        out.append("%.2f,%.2f,%.2f,%.2f" % (x, y, x + w, y + h))
    return out


boxes = random_boxes(26)
query = "SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&CRS=EPSG:25832&STYLES=&WIDTH=1024&HEIGHT=768&FORMAT=image/png"


def fetch(port, path):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
    t = time.monotonic()
    c.request("GET", path)
    r = c.getresponse()
    body = r.read()
    c.close()
    if r.status != 200 or body[:8] != b"\x89PNG\r\n\x1a\n":
        raise RuntimeError("%d %s" % (r.status, body[:200]))
    return time.monotonic() - t, body


def cpu_seconds(pids):
    """User and system seconds the processes used so far."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[-1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total / os.sysconf("SC_CLK_TCK")


def sched_seconds(pids):
    """Seconds the processes' threads ran and waited in the run queue so far."""
    run = wait = 0
    for pid in pids:
        try:
            tasks = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for task in tasks:
            try:
                with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                    fields = f.read().split()
                run += int(fields[0])
                wait += int(fields[1])
            except (OSError, IndexError, ValueError):
                pass
    return run / 1e9, wait / 1e9


def server_pids(port):
    """Our server, or MapServer's lighttpd and mapserv processes."""
    if port == our_port:
        return [ours.pid]
    pids = [lighttpd.pid]
    if os.path.exists(fcgi_pids):
        pids += [int(p) for p in open(fcgi_pids).read().split() if p.isdigit()]
    return pids


def series(name, port, prefix, layers):
    paths = ["%s?%s&LAYERS=%s&BBOX=%s" % (prefix, query, layers, b) for b in boxes]
    pids = server_pids(port)
    cpu = cpu_seconds(pids)
    run, wait = sched_seconds(pids)
    start = time.monotonic()
    with ThreadPoolExecutor(clients) as pool:
        results = list(pool.map(lambda p: fetch(port, p), paths))
    wall = time.monotonic() - start
    lat = sorted(t for t, _ in results)
    p99 = lat[min(len(lat) - 1, int(round(0.99 * len(lat))) - 1)]
    cpu = (cpu_seconds(pids) - cpu) / count * 1000
    run2, wait2 = sched_seconds(pids)
    run, wait = (run2 - run) / count * 1000, (wait2 - wait) / count * 1000
    load = open("/proc/loadavg").read().split()[0]
    print("%-26s %7.2f req/s  median %7.1f ms  p99 %7.1f ms  CPU %5.1f ms a map, ran %5.1f ms, waited for a "
          "processor %6.1f ms  (%d requests, %d clients, load %s)" %
          (name, count / wall, statistics.median(lat) * 1000, p99 * 1000, cpu, run, wait, count, clients, load),
          flush=True)
    with open(os.path.join(work, name.split()[0] + ".png"), "wb") as f:
        f.write(results[0][1])
    return count / wall, p99 * 1000, float(load), cpu, wait


def running(pid):
    """Whether the process is there and no zombie."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[-1].split()[0] != "Z"
    except OSError:
        return False


def cpu_group_root():
    """Where cpu cgroups of our own go, and the file of their weight: the cgroup v1 cpu folder this script runs
    in (cpu.shares), else the unified hierarchy's when it has the cpu controller (cpu.weight)."""
    v1 = own_cpu_cgroup()
    if v1:
        return v1, "cpu.shares"
    try:
        for line in open("/proc/self/cgroup"):
            if line.startswith("0::"):
                folder = "/sys/fs/cgroup" + line[3:].strip().rstrip("/")
                if "cpu" in open(os.path.join(folder, "cgroup.controllers")).read().split():
                    return folder, "cpu.weight"
    except OSError:
        pass
    return None, None


cpu_group = None
own_groups = []
try:
    if os.environ.get("WMS_BENCH_CPU_GROUPS"):
        weight = int(os.environ["WMS_BENCH_CPU_GROUPS"])
        parent, weight_file = cpu_group_root()
        if not parent:
            sys.exit("WMS_BENCH_CPU_GROUPS: no writable cpu cgroup hierarchy")
        for side, pids in (("ours", server_pids(our_port)), ("mapserver", server_pids(web_port))):
            folder = os.path.join(parent, "wmsbench.%d.%s" % (os.getpid(), side))
            os.mkdir(folder)
            own_groups.append(folder)
            with open(os.path.join(folder, weight_file), "w") as f:
                f.write(str(weight))
            for pid in pids:
                with open(os.path.join(folder, "cgroup.procs"), "w") as f:
                    f.write(str(pid))
        print("each server in a cpu cgroup of its own, %s %d: %s" % (weight_file, weight, ", ".join(own_groups)))
    elif os.environ.get("WMS_BENCH_CPU_GROUP"):
        shares = int(os.environ["WMS_BENCH_CPU_GROUP"])
        if not 2 <= shares <= 262144:
            sys.exit("WMS_BENCH_CPU_GROUP: a weight from 2 to 262144")
        parent = own_cpu_cgroup()
        if not parent:
            sys.exit("WMS_BENCH_CPU_GROUP: no cgroup v1 cpu hierarchy under /sys/fs/cgroup/cpu")
        cpu_group = os.path.join(parent, "wmsbench.%d" % os.getpid())
        os.mkdir(cpu_group)
        with open(os.path.join(cpu_group, "cpu.shares"), "w") as f:
            f.write(str(shares))
        for pid in server_pids(our_port) + server_pids(web_port):
            with open(os.path.join(cpu_group, "cgroup.procs"), "w") as f:
                f.write(str(pid))
    print("load %s, %d processors; pictures in %s%s" % (" ".join(open("/proc/loadavg").read().split()[:3]),
                                                       os.cpu_count(), work,
                                                       "; both servers in cpu group %s" % cpu_group if cpu_group
                                                       else ""))
    figures = {}
    for round_ in range(rounds):
        print("round %d, load %s" % (round_ + 1, " ".join(open("/proc/loadavg").read().split()[:3])), flush=True)
        for clients in client_counts:
            boxes = random_boxes(26 + 1000 * round_ + clients)
            sides = [("ours uncached", our_port, "/ogc_wms", our_layers),
                     ("mapserver FastCGI", web_port, "/fcgi/mapserv", ms_layers)]
            for name, port, prefix, layers in sides if (round_ + clients) % 2 == 0 else sides[::-1]:
                if port == our_port:
                    # An empty cache of ours for every series: boxes asked before would be cached.
                    shutil.rmtree(os.path.join(work, "mtemp"), ignore_errors=True)
                    os.makedirs(os.path.join(work, "mtemp"), exist_ok=True)
                figures.setdefault((name, clients), []).append(series(name, port, prefix, layers))
                if port == our_port and round_ == 0:
                    series("ours cached", our_port, "/ogc_wms", our_layers)
            if round_ == 0 and os.environ.get("WMS_BENCH_CGI"):
                series("mapserver CGI", ms_port, "/cgi-bin/mapserv", ms_layers)
    print("medians over %d rounds:" % rounds)
    for clients in client_counts:
        ours_f = figures[("ours uncached", clients)]
        peer_f = figures[("mapserver FastCGI", clients)]
        med = lambda f, k: statistics.median(x[k] for x in f)
        print("%2d clients: ours %.1f req/s p99 %.0f ms CPU %.1f ms a map waited %.1f ms, mapserver %.1f req/s "
              "p99 %.0f ms CPU %.1f ms a map waited %.1f ms, ratio %.2f (per round %s; load %.1f-%.1f)" %
              (clients, med(ours_f, 0), med(ours_f, 1), med(ours_f, 3), med(ours_f, 4), med(peer_f, 0),
               med(peer_f, 1), med(peer_f, 3), med(peer_f, 4), med(ours_f, 0) / med(peer_f, 0),
               " ".join("%.2f" % (o[0] / p[0]) for o, p in zip(ours_f, peer_f)),
               min(x[2] for x in ours_f + peer_f), max(x[2] for x in ours_f + peer_f)))
finally:
    ours.stdin.close()
    ours.wait()
    httpd.shutdown()
    lighttpd.terminate()
    lighttpd.wait()
    # spawn-fcgi writes the pid of every mapserv it started; one that does not end on SIGTERM within two
    # seconds (it may wait in its accept loop) gets SIGKILL.
    pids = [int(p) for p in open(fcgi_pids).read().split() if p.isdigit()] if os.path.exists(fcgi_pids) else []
    for signal in (15, 15, 9):
        alive = []
        for pid in pids:
            try:
                os.kill(pid, signal)
                if signal != 9:
                    alive.append(pid)
            except OSError:
                pass
        for _ in range(20):
            alive = [pid for pid in alive if running(pid)]
            if not alive:
                break
            time.sleep(0.1)
        pids = alive
    for group in ([cpu_group] if cpu_group else []) + own_groups:
        # What is still in the group goes back to where this script runs; then the group goes.
        try:
            for pid in open(os.path.join(group, "cgroup.procs")).read().split():
                try:
                    with open(os.path.join(os.path.dirname(group), "cgroup.procs"), "w") as f:
                        f.write(pid)
                except OSError:
                    pass
            os.rmdir(group)
        except OSError as e:
            print("cpu group %s not removed: %s" % (group, e))
    if not os.environ.get("WMS_BENCH_KEEP"):
        shutil.rmtree(work, ignore_errors=True)
