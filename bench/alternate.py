#!/usr/bin/python3
"""Runs our benchmark and its peer one after the other, a number of rounds, each under /usr/bin/time -v, and
prints per round the load (uptime), wall-clock and CPU seconds and the maximum resident size of both with
their own report lines, then the medians and the ratios. On a shared machine the rounds alternate so that
both meet the same load.

  alternate.py ROUNDS -- OURS... -- PEER...
"""
import os
import re
import statistics
import subprocess
import sys


def timed(cmd):
    p = subprocess.run(["/usr/bin/time", "-v"] + cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       stdin=subprocess.DEVNULL, text=True)
    err = p.stderr
    def field(name):
        m = re.search(r"^\s*%s: (.*)$" % re.escape(name), err, re.M)
        return m.group(1).strip() if m else ""
    wall = field("Elapsed (wall clock) time (h:mm:ss or m:ss)").split(":")
    seconds = 0.0
    for part in wall:
        seconds = seconds * 60 + float(part or 0)
    cpu = float(field("User time (seconds)") or 0) + float(field("System time (seconds)") or 0)
    rss = int(field("Maximum resident set size (kbytes)") or 0) / 1024.0
    if p.returncode != 0:
        sys.stderr.write(err)
        raise SystemExit("%s ended with %d" % (cmd[0], p.returncode))
    return seconds, cpu, rss, p.stdout.rstrip()


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def main():
    args = sys.argv[1:]
    if len(args) < 4 or args[1] != "--" or "--" not in args[2:]:
        raise SystemExit(__doc__)
    rounds = int(args[0])
    split = args.index("--", 2)
    ours, peer = args[2:split], args[split + 1:]
    rows = {"ours": [], "peer": []}
    loads = []
    print("cores %d" % os.cpu_count())
    for n in range(1, rounds + 1):
        for name, cmd in (("ours", ours), ("peer", peer)):
            before = load()
            wall, cpu, rss, out = timed(cmd)
            loads.append(before)
            rows[name].append((wall, cpu, rss))
            print("round %d %s: load %.1f, wall %.3f s, CPU %.3f s, max RSS %.1f MB" % (n, name, before, wall, cpu, rss))
            for line in out.splitlines():
                print("    " + line)
            sys.stdout.flush()
    med = {k: [statistics.median(r[i] for r in v) for i in range(3)] for k, v in rows.items()}
    print("load %.1f-%.1f (median %.1f) on %d cores" % (min(loads), max(loads), statistics.median(loads), os.cpu_count()))
    for k in ("ours", "peer"):
        print("median %s: wall %.3f s, CPU %.3f s, max RSS %.1f MB" % (k, *med[k]))
    ratios = [a[0] / b[0] for a, b in zip(rows["ours"], rows["peer"]) if b[0] > 0]
    print("wall ours/peer per round: %s (median %.3f)" % (" ".join("%.3f" % r for r in ratios), statistics.median(ratios)))
    print("medians ours/peer: wall %.3f, CPU %.3f, max RSS %.3f" % tuple(
        med["ours"][i] / med["peer"][i] if med["peer"][i] else float("nan") for i in range(3)))


if __name__ == "__main__":
    main()
