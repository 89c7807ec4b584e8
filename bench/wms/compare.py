"""GetMap throughput: our WMS against MapServer's CGI on the same data, 1024 x 768 PNG for random boxes.

compare.py <wms_bench_server> [requests] [clients]; defaults 200 requests, 4 clients at a time. Each side
gets the same random boxes once, uncached (our tile cache empty); then our WMS again with the cache warm, and
MapServer again (it has no cache). MapServer runs as a CGI process per request behind Python's CGI server, as
it is deployed. Prints requests per second, median and p99 latency and the machine's load."""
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
clients = int(sys.argv[3]) if len(sys.argv) > 3 else 4
# Beside the server, not in /tmp: the CGI program is started from the work folder.
work = tempfile.mkdtemp(prefix="wmsbench.", dir=os.path.dirname(os.path.abspath(server)))

ours = subprocess.Popen([server, work], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
line = ours.stdout.readline()
if not line.startswith("port "):
    sys.exit("our server did not start: " + line)
our_port = int(line.split()[1])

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

rng = random.Random(26)
boxes = []
for _ in range(count):
    w = rng.choice([256, 512, 1024])  # metres across: 0.25, 0.5 and 1 m a pixel
    h = w * 768 / 1024
    x = rng.uniform(500000, 508000 - w)
    y = rng.uniform(5600000, 5605000 - h)
    boxes.append("%.2f,%.2f,%.2f,%.2f" % (x, y, x + w, y + h))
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


def series(name, port, prefix, layers):
    paths = ["%s?%s&LAYERS=%s&BBOX=%s" % (prefix, query, layers, b) for b in boxes]
    start = time.monotonic()
    with ThreadPoolExecutor(clients) as pool:
        results = list(pool.map(lambda p: fetch(port, p), paths))
    wall = time.monotonic() - start
    lat = sorted(t for t, _ in results)
    p99 = lat[min(len(lat) - 1, int(round(0.99 * len(lat))) - 1)]
    print("%-26s %7.2f req/s  median %7.1f ms  p99 %7.1f ms  (%d requests, %d clients, load %s)" %
          (name, count / wall, statistics.median(lat) * 1000, p99 * 1000, count, clients,
           open("/proc/loadavg").read().split()[0]))
    with open(os.path.join(work, name.split()[0] + ".png"), "wb") as f:
        f.write(results[0][1])


try:
    print("load %s, %d processors; pictures in %s" % (" ".join(open("/proc/loadavg").read().split()[:3]),
                                                     os.cpu_count(), work))
    series("ours uncached", our_port, "/ogc_wms", "parcels")
    series("mapserver CGI", ms_port, "/cgi-bin/mapserv", "parcels,buildings,numbers")
    series("ours cached", our_port, "/ogc_wms", "parcels")
    series("mapserver CGI again", ms_port, "/cgi-bin/mapserv", "parcels,buildings,numbers")
finally:
    ours.stdin.close()
    ours.wait()
    httpd.shutdown()
    if not os.environ.get("WMS_BENCH_KEEP"):
        shutil.rmtree(work, ignore_errors=True)
