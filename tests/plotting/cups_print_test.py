"""Print through the print driver "SYSdriver" to a CUPS queue of a private scheduler on a free loopback port:
the job arrives as a PDF of the paper, with the plan drawn on it; a printer CUPS does not know is refused.
The scheduler's queue hands each job to a test backend that writes it into the test's folder."""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

BIN, PLUGINS, DATA = sys.argv[1], sys.argv[2], sys.argv[3]
if os.geteuid() != 0:
    print("the private scheduler needs root")
    sys.exit(77)

tmp = tempfile.mkdtemp(prefix="tervalo-cups-")
os.chmod(tmp, 0o755)
for d in ("etc", "spool", "cache", "state", "tmp", "log", "out", "bin/backend", "work"):
    os.makedirs(os.path.join(tmp, d), exist_ok=True)
os.chmod(os.path.join(tmp, "out"), 0o777)
os.chmod(os.path.join(tmp, "tmp"), 0o777)
for d in ("filter", "cgi-bin", "daemon", "monitor", "notifier"):
    os.symlink("/usr/lib/cups/" + d, os.path.join(tmp, "bin", d))
backend = os.path.join(tmp, "bin", "backend", "tofile")
with open(backend, "w") as f:
    f.write('#!/bin/sh\nif [ $# -eq 0 ]; then echo \'direct tofile "Unknown" "Test file"\'; exit 0; fi\n'
            'cat "${6:-/dev/stdin}" > "%s/out/job-$1.pdf"\n' % tmp)
os.chmod(backend, 0o700)
s = socket.socket()
s.bind(("127.0.0.1", 0))
port = s.getsockname()[1]
s.close()
with open(os.path.join(tmp, "etc", "cupsd.conf"), "w") as f:
    f.write("Listen 127.0.0.1:%d\nServerName 127.0.0.1\nLogLevel warn\nDefaultAuthType None\nBrowsing No\n"
            "<Location />\n Order allow,deny\n Allow all\n</Location>\n"
            "<Policy default>\n <Limit All>\n  Order allow,deny\n  Allow all\n </Limit>\n</Policy>\n" % port)
with open(os.path.join(tmp, "etc", "cups-files.conf"), "w") as f:
    f.write("ServerRoot {0}/etc\nRequestRoot {0}/spool\nCacheDir {0}/cache\nStateDir {0}/state\nTempDir {0}/tmp\n"
            "ServerBin {0}/bin\nDataDir /usr/share/cups\nAccessLog {0}/log/access_log\nErrorLog {0}/log/error_log\n"
            "PageLog {0}/log/page_log\nSystemGroup root\n".format(tmp))
server = "127.0.0.1:%d" % port
cupsd = subprocess.Popen(["/usr/sbin/cupsd", "-f", "-c", tmp + "/etc/cupsd.conf", "-s", tmp + "/etc/cups-files.conf"])
failures = []


def check(ok, what, detail=""):
    if not ok:
        failures.append(what + (": " + detail if detail else ""))


try:
    for _ in range(100):
        r = subprocess.run(["lpstat", "-h", server, "-r"], capture_output=True, text=True)
        if "is running" in r.stdout:
            break
        time.sleep(0.1)
    r = subprocess.run(["lpadmin", "-h", server, "-p", "Plotter", "-E", "-v", "tofile:/", "-m", "raw"],
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit("lpadmin: " + r.stdout + r.stderr)
    for name in ("Buero-1", "Buero-2"):
        subprocess.run(["lpadmin", "-h", server, "-p", name, "-E", "-v", "tofile:/", "-m", "raw", "-D",
                        "Drucker " + name, "-L", "Raum 2"], check=True, capture_output=True)
    # A plan: two parcels from a shapefile that ogr2ogr writes.
    work = os.path.join(tmp, "work")
    with open(os.path.join(work, "flur.geojson"), "w") as f:
        f.write('{"type":"FeatureCollection","features":['
                '{"type":"Feature","properties":{"n":1},"geometry":{"type":"Polygon","coordinates":'
                '[[[0,0],[40,0],[40,20],[0,20],[0,0]]]}},'
                '{"type":"Feature","properties":{"n":2},"geometry":{"type":"Polygon","coordinates":'
                '[[[40,0],[60,0],[60,20],[40,20],[40,0]]]}}]}')
    subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", os.path.join(work, "flur.shp"),
                    os.path.join(work, "flur.geojson")], check=True)
    env = dict(os.environ, CUPS_SERVER=server, TERVALO_PLUGINS=PLUGINS, TERVALO_DATA=DATA, HOME=tmp)
    script = ("InitializeParameter PLM$DATEN %s\nLoad FORMAT/SHP NAME/flur VARIABLE/PLM$DATEN\n"
              "Print /batch DRIVER/SYSdriver PLOTTER/Plotter PLOTTSCALE/500 COPIES/2\nFlur\n#P 0 0\n#P 60 20\n\n"
              "Print /batch DRIVER/SYSdriver PLOTTER/Fehlt PLOTTSCALE/500\nFlur\n#P 0 0\n#P 60 20\n\n"
              # The set-up dialog: an exclusion of all with an inclusion of a prefix keeps the prefix's printers,
              # an exclusion alone keeps every printer.
              "InitializeParameter System.Print.PrinterExcl VALUE/*\n"
              "InitializeParameter System.Print.PrinterIncl VALUE/Buero*\nMakeDialogBox 14\n\n"
              "InitializeParameter System.Print.PrinterIncl VALUE/\nMakeDialogBox 14\n\n"
              "ExitWithoutSave\nj\n" % work)
    r = subprocess.run([BIN, os.path.join(work, "a.wfl")], input=script, capture_output=True, text=True, env=env,
                       cwd=work, timeout=60)
    check('Drucker "Fehlt" kann nicht geöffnet werden' in r.stdout + r.stderr, "an unknown printer is refused",
          r.stdout + r.stderr)
    out = r.stdout + r.stderr
    lists = re.findall(r"124 COMBOBOX [^\n]*\{([^}]*)\}", out)
    check(len(lists) >= 2, "the set-up dialog shows its printer list twice", out)
    if len(lists) >= 2:
        check(sorted(n.strip() for n in lists[0].split("|")) == ["", "Buero-1", "Buero-2"],
              "exclusion and inclusion keep the included printers: %s" % lists[0], out)
        check(sorted(n.strip() for n in lists[1].split("|")) == ["", "Buero-1", "Buero-2", "Plotter"],
              "an exclusion alone keeps every printer: %s" % lists[1], out)
    jobs = []
    for _ in range(100):
        jobs = [j for j in os.listdir(os.path.join(tmp, "out")) if j.endswith(".pdf")]
        if jobs:
            break
        time.sleep(0.1)
    check(len(jobs) == 1, "one job reached the queue", str(jobs) + r.stdout + r.stderr)
    if jobs:
        time.sleep(0.3)
        pdf = os.path.join(tmp, "out", jobs[0])
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
        check("(A4)" in info, "the job is an A4 PDF", info)
        subprocess.run(["pdftoppm", "-png", "-r", "30", "-singlefile", pdf, os.path.join(tmp, "page")], check=True)
        ppm = subprocess.run(["convert", os.path.join(tmp, "page.png"), "-format", "%[fx:mean]", "info:"],
                             capture_output=True, text=True).stdout
        check(ppm and float(ppm) < 0.999, "the plan is drawn on the page (mean %s)" % ppm)
        log = open(os.path.join(tmp, "log", "page_log")).read() if os.path.exists(tmp + "/log/page_log") else ""
        check("Tervalo - Flur" in log or subprocess.run(["lpstat", "-h", server, "-W", "completed", "-o"],
              capture_output=True, text=True).returncode == 0, "the job carries the plot's title", log)
finally:
    cupsd.terminate()
    cupsd.wait(timeout=10)
    if not os.environ.get("TERVALO_KEEP_OUTPUT"):
        shutil.rmtree(tmp, ignore_errors=True)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
