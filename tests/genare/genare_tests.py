#!/usr/bin/env python3
"""Session tests of Genare: the launcher builds line networks, texts and pointer lines with the test plug-in
(commands Gn...), runs Genare with selection files written here, and dumps the objects. The areas are
compared with the faces that GEOS's polygonize (through shapely) finds on the same lines, and the crossing
count with the proper intersections that GEOS finds among the straight edges."""
import math
import os
import random
import re
import subprocess
import sys
import tempfile

from shapely.geometry import LineString, Point, Polygon
from shapely.ops import polygonize, unary_union

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "editing"))
import edit_tests  # noqa: E402  the session tests' shared runner: its arguments, checks and main()
from edit_tests import Failure, check  # noqa: E402


CTL = """KNOTENLISTE "Steuer"
KEY 12
TEXT "Nummer" DKY 5 FONT 0
LINE "Zeiger" DKY 7 DKA 0
"""
UMR = """KANTENLISTE "Umring"
KEY 1
LINE DKY 1
"""
REF = """KNOTENLISTE "Referenz"
KEY 12
TEXT DKY 5 DKA 0 FONT 0 SIZE 250 ATT NR ATT FLA Flaeche(.2lf) ADD KEY 40
"""


def run(script, files=None, answer="j"):
    """Runs the script in a fresh folder that holds the files (selection files among them); PLM$PARAMETER
    names that folder. Every Genare line of the script gets the confirmation answer after it."""
    files = files or {"ctl.SEL": CTL, "umr.SEL": UMR, "ref.SEL": REF}
    with tempfile.TemporaryDirectory() as tmp:
        for name, text in files.items():
            with open(os.path.join(tmp, name), "w") as f:
                f.write(text)
        lines = []
        for l in script.splitlines():
            lines.append(l)
            if re.match(r"(GnRun )?Genare\b", l) and "HELP" not in l and "mode/4" not in l:
                lines.append(answer)
        body = "InitializeParameter PLM$PARAMETER %s/\n" % tmp + "\n".join(lines) + "\nEOJ\n"
        env = dict(os.environ)
        env.update({"TERVALO_PLUGINS": edit_tests.ARGS.plugins, "TERVALO_DATA": edit_tests.ARGS.data,
                    "XDG_CONFIG_HOME": os.path.join(tmp, "config"), "HOME": tmp, "LC_ALL": "C.UTF-8"})
        p = subprocess.run([edit_tests.ARGS.bin, "w.wfl"], input=body.encode(), cwd=tmp, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=100)
        out = p.stdout.decode(errors="replace")
        check(p.returncode == 0, "session ended with %d: %s" % (p.returncode, p.stderr.decode()), out)
        return out


GENARE = "GnRun Genare steu/ctl umr/umr ref/ref"


def results(out):
    return [int(x) for x in re.findall(r"^result: (-?\d+)", out, re.M)]


def dump(out):
    """The objects of the last dump: dicts with segment, plan, keys, infos, strings (dky, dka, points)."""
    part = out.rsplit("dump:\n", 1)[1].split("end dump", 1)[0]
    objs = []
    for l in part.splitlines():
        if l.startswith("object "):
            w = l.split()
            keys = [int(k) for k in l.split("keys:")[1].split()]
            d = re.search(r"dir=(\S*)", l)
            objs.append({"segment": int(w[1]), "plan": w[2], "dir": d.group(1) if d else "", "keys": keys,
                         "info": {}, "strings": [], "texts": [], "symbols": []})
        elif l.startswith("info "):
            k, _, v = l[5:].partition("=")
            objs[-1]["info"].setdefault(k, v)
        elif l.startswith("string "):
            head, _, rest = l.partition(":")
            _, dky, dka = head.split()
            v = rest.split()
            pts = [(float(v[i]), float(v[i + 1]), int(v[i + 2]), int(v[i + 3]), int(v[i + 4]))
                   for i in range(0, len(v), 5)]
            objs[-1]["strings"].append((int(dky), int(dka), pts))
        elif l.startswith("text "):
            head, _, content = l.partition(": ")
            w = head.split()
            objs[-1]["texts"].append((int(w[1]), int(w[2]), int(w[3]), int(w[4]), float(w[5]), float(w[6]), content))
        elif l.startswith("symbol "):
            w = l.split()
            objs[-1]["symbols"].append((int(w[1]), float(w[2]), float(w[3])))
    return objs


def areas(out):
    return [o for o in dump(out) if 40 in o["keys"]]


def arc_points(a, m, b, n=512):
    """Points of the circular arc a - m - b (a excluded, b included), for GEOS and for our rings alike."""
    ax, ay = a
    mx, my = m
    bx, by = b
    d = 2 * (ax * (my - by) + mx * (by - ay) + bx * (ay - my))
    ux = ((ax * ax + ay * ay) * (my - by) + (mx * mx + my * my) * (by - ay) + (bx * bx + by * by) * (ay - my)) / d
    uy = ((ax * ax + ay * ay) * (bx - mx) + (mx * mx + my * my) * (ax - bx) + (bx * bx + by * by) * (mx - ax)) / d
    r = math.hypot(ax - ux, ay - uy)
    t0, tm, t1 = (math.atan2(p[1] - uy, p[0] - ux) for p in (a, m, b))
    ccw = ((mx - ax) * (by - ay) - (my - ay) * (bx - ax)) > 0
    def sweep(f, t):
        s = (t - f) % (2 * math.pi)
        return s if ccw else s - 2 * math.pi
    total = sweep(t0, t1)
    return [(ux + r * math.cos(t0 + total * k / n), uy + r * math.sin(t0 + total * k / n)) for k in range(1, n + 1)]


def ring_polygon_points(pts):
    """A written ring (x, y, link, ...) as plain points, arcs (middle and end of link code 2) densified."""
    out = [(pts[0][0], pts[0][1])]
    i = 1
    while i < len(pts):
        if pts[i][2] == 2 and i + 1 < len(pts):
            out += arc_points(out[-1], pts[i][:2], pts[i + 1][:2])
            i += 2
        else:
            out.append(pts[i][:2])
            i += 1
    return out


def obj_line(name, keys, *parts):
    return "GnObj %s %s %s\n" % (name, keys, " ".join(parts))


def S(dky, dka, pts):
    return "S:%d:%d:" % (dky, dka) + ";".join("%.9f,%.9f,%d" % p[:3] + (",%d" % p[3] if len(p) > 3 else "")
                                               for p in pts)


def T(x, y, text, dky=5, dka=0, font=0, size=250):
    return "T:%d:%d:%d:%d:%.9f,%.9f:%s" % (dky, dka, font, size, x, y, text)


class Network:
    """A cadastral network: a jittered grid of parcels whose grid lines run as whole strings (each edge
    once), some edges as arcs, courtyards (holes with a pointer line from the parcel's number), island
    parcels, dangling lines; a number text inside each parcel. Kept as lines for GEOS as well."""

    def __init__(self, seed, nx, ny, size=20.0, offset=(0.0, 0.0), arcs=0.1, holes=0.1, dangles=0.1):
        rnd = random.Random(seed)
        ox, oy = offset
        self.size = size
        self.px = [[(ox + i * size + (rnd.uniform(-3, 3) if 0 < i < nx else 0),
                     oy + j * size + (rnd.uniform(-3, 3) if 0 < j < ny else 0)) for j in range(ny + 1)]
                   for i in range(nx + 1)]
        self.lines = []   # shapely geometry for GEOS
        self.objs = []    # GnObj lines
        self.seeds = []   # (x, y, number, has courtyard)
        self.courtyards = []
        k = 0
        arc_h = {}
        for j in range(ny + 1):  # horizontal grid lines, one string each
            pts = [(self.px[0][j][0], self.px[0][j][1], 3)]
            geo = [self.px[0][j]]
            for i in range(1, nx + 1):
                a, b = self.px[i - 1][j], self.px[i][j]
                if 0 < j < ny and rnd.random() < arcs:
                    bulge = rnd.choice((-1, 1)) * rnd.uniform(0.5, 1.5)
                    m = ((a[0] + b[0]) / 2, (a[1] + b[1]) / 2 + bulge)
                    pts += [(m[0], m[1], 2), (b[0], b[1], 2)]
                    geo += arc_points(a, m, b)
                    arc_h[(i - 1, j)] = bulge
                else:
                    pts.append((b[0], b[1], 1))
                    geo.append(b)
            self.objs.append(obj_line("h%d" % j, 1, S(1, 0, pts)))
            self.lines.append(LineString(geo))
        for i in range(nx + 1):  # vertical grid lines
            pts = [(self.px[i][0][0], self.px[i][0][1], 3)] + [(self.px[i][j][0], self.px[i][j][1], 1)
                                                                for j in range(1, ny + 1)]
            self.objs.append(obj_line("v%d" % i, 1, S(1, 0, pts)))
            self.lines.append(LineString([p[:2] for p in pts]))
        for i in range(nx):
            for j in range(ny):
                k += 1
                c = [self.px[i][j], self.px[i + 1][j], self.px[i + 1][j + 1], self.px[i][j + 1]]
                cx = sum(p[0] for p in c) / 4 + rnd.uniform(-1, 1)
                cy = sum(p[1] for p in c) / 4 + rnd.uniform(-1, 1)
                kind = rnd.random()
                parts = [T(cx, cy, "F%d" % k)]
                if kind < holes:  # a courtyard: a hole without a number, reached by a pointer line
                    hx, hy = cx + 3, cy + 2
                    sq = [(hx, hy), (hx + 2.5, hy), (hx + 2.5, hy + 2), (hx, hy + 2), (hx, hy)]
                    self.objs.append(obj_line("c%d" % k, 1, S(1, 0, [(x, y, 3 if n == 0 else 1)
                                                                     for n, (x, y) in enumerate(sq)])))
                    self.lines.append(LineString(sq))
                    parts.append(S(7, 0, [(cx, cy, 3), (cx + 1, cy + 4.5, 1), (hx + 1.2, hy + 1.1, 1)]))
                    self.courtyards.append(Polygon(sq))
                elif kind < 2 * holes:  # an island parcel with its own number
                    hx, hy = cx - 5, cy + 2
                    sq = [(hx, hy), (hx + 3, hy), (hx + 3, hy + 2.5), (hx, hy + 2.5), (hx, hy)]
                    self.objs.append(obj_line("i%d" % k, 1, S(1, 0, [(x, y, 3 if n == 0 else 1)
                                                                     for n, (x, y) in enumerate(sq)])))
                    self.lines.append(LineString(sq))
                    self.objs.append(obj_line("n%d" % k, 12, T(hx + 1.4, hy + 1.3, "I%d" % k)))
                    self.seeds.append((hx + 1.4, hy + 1.3, "I%d" % k))
                elif kind < 2 * holes + dangles:  # a dangling line from the lower left corner
                    a = self.px[i][j]
                    d = [(a[0], a[1], 3), (a[0] + 2.5, a[1] + 1.5, 1)]
                    self.objs.append(obj_line("d%d" % k, 1, S(1, 0, d)))
                    self.lines.append(LineString([p[:2] for p in d]))
                self.objs.append(obj_line("p%d" % k, 12, *parts))
                self.seeds.append((cx, cy, "F%d" % k))

    def script(self):
        return "GnPlan Kataster 100\n" + "".join(self.objs)

    def faces(self):
        return list(polygonize(unary_union(self.lines)))


def compare_with_geos(net, out, tol=1e-6):
    got = {a["info"].get("NR"): a for a in areas(out)}
    faces = net.faces()
    for x, y, number in net.seeds:
        pt = Point(x, y)
        face = [f for f in faces if f.contains(pt)]
        check(len(face) == 1, "GEOS has one face at %s" % number)
        face = face[0]
        want = Polygon(face.exterior, [h for h in face.interiors
                                       if any(Polygon(h).equals_exact(c, 1e-6) or Polygon(h).buffer(-1e-9).within(c)
                                              for c in net.courtyards)])
        check(number in got, "an area for %s" % number, out)
        rings = [Polygon(ring_polygon_points(p)) for _, _, p in got[number]["strings"]]
        ours = Polygon(rings[0].exterior, [r.exterior for r in rings[1:]])
        diff = ours.symmetric_difference(want).area
        check(diff <= tol * want.area, "%s: area %.6f against GEOS %.6f (difference %.3g)" %
              (number, ours.area, want.area, diff), out)
        flaeche = float(got[number]["info"]["Flaeche"])
        check(abs(flaeche - want.area) <= 0.005 + 1e-6 * want.area,
              "%s: Flaeche %s against GEOS %.3f" % (number, flaeche, want.area))
    check(len(got) == len(net.seeds), "one area per seed: %d, want %d" % (len(got), len(net.seeds)), out)


def counts(out):
    m = re.findall(r"Kanten im Netz (\d+), davon in Polygonen (\d+)\s+Keimpunkte (\d+)\s+"
                   r"Polygone gefunden (\d+), nicht gefunden (\d+), doppelt (\d+), zusammen (\d+)", out)
    return [tuple(int(v) for v in g) for g in m]


def network_against_geos():
    for seed, (nx, ny) in ((1, (6, 5)), (7, (9, 7)), (23, (4, 4))):
        net = Network(seed, nx, ny, arcs=0.25, holes=0.12, dangles=0.15)
        out = run(net.script() + GENARE + "\nGnDump 100\n")
        check(results(out) == [0], "Genare answers 0: %s" % results(out), out)
        compare_with_geos(net, out)
        c = counts(out)
        check(len(c) == 1, "one statistics message", out)
        edges, used, seeds, found, missing, dup, total = c[0]
        subs = len(net.courtyards)
        check(seeds == len(net.seeds) + subs and found == seeds and missing == 0 and dup == 0 and total == seeds,
              "statistics %s for %d seeds and %d courtyards" % (c[0], len(net.seeds), subs), out)


def enormous_coordinates():
    # Survey coordinates of the Gauss-Krueger kind work as near the origin.
    net = Network(5, 4, 3, offset=(4.5e6, 5.6e6), arcs=0.2, holes=0.15, dangles=0.1)
    out = run(net.script() + GENARE + "\nGnDump 100\n")
    compare_with_geos(net, out, tol=1e-5)
    # Far beyond that the plane's tolerances no longer hold; the run still ends with true statistics.
    net = Network(5, 3, 3, offset=(3e15, -2e15), arcs=0.0, holes=0.0, dangles=0.0)
    out = run(net.script() + GENARE + "\nGnDump 100\n")
    check(results(out) in ([0], [1]), "a result: %s" % results(out), out)
    for edges, used, seeds, found, missing, dup, total in counts(out):
        check(found + missing + dup == total == seeds and used <= edges, "statistics add up", out)
    for a in areas(out):
        for _, _, pts in a["strings"]:
            check(len(pts) >= 2, "no empty ring", out)


def squares_and_holes():
    # Two squares that share an edge, a seed in each; in the right one a courtyard of area 10 with a
    # pointer line, so that its Flaeche is 110 - 10.
    b = [(0, 0), (10, 0), (21, 0), (21, 10), (10, 10), (0, 10)]
    script = "GnPlan Kataster 100\n"
    script += obj_line("outer", 1, S(1, 0, [(x, y, 3 if i == 0 else 1) for i, (x, y) in enumerate(b + b[:1])]))
    script += obj_line("mid", 1, S(1, 0, [(10, 0, 3), (10, 10, 1)]))
    hole = [(14, 3), (19, 3), (19, 5), (14, 5), (14, 3)]
    script += obj_line("hole", 1, S(1, 0, [(x, y, 3 if i == 0 else 1) for i, (x, y) in enumerate(hole)]))
    script += obj_line("left", 12, T(4, 6, "L1"))
    script += obj_line("right", 12, T(15, 7.5, "R1"), S(7, 0, [(15, 7.5, 3), (13, 6, 1), (16, 4, 1)]))
    out = run(script + GENARE + "\nGnDump 100\n")
    got = {a["info"]["NR"]: a for a in areas(out)}
    check(sorted(got) == ["L1", "R1"], "two areas: %s" % sorted(got), out)
    left = got["L1"]["strings"]
    check(len(left) == 1 and len(left[0][2]) == 5, "the left square is one ring of four edges", out)
    check(Polygon([p[:2] for p in left[0][2]]).exterior.is_ccw, "counter-clockwise with the minus flag set", out)
    check(got["R1"]["info"]["Flaeche"] == "100.00", "Flaeche %s" % got["R1"]["info"]["Flaeche"], out)
    check(len(got["R1"]["strings"]) == 2, "the right area has its courtyard", out)
    check(counts(out)[0][:3] == (11, 11, 3), "edges and used edges: %s" % (counts(out),), out)
    # minus: the same rings clockwise, and GenMinus 0 stays for the next run without the switch.
    out = run(script + GENARE + " minus\nGnDump 100\nGnVar GenMinus\n" + GENARE + "\nGnDump 100\n")
    ring = [o for o in dump(out.rsplit("GnVar", 1)[0]) if 40 in o["keys"] and o["info"]["NR"] == "L1"][0]
    check(not Polygon([p[:2] for p in ring["strings"][0][2]]).exterior.is_ccw, "clockwise with minus", out)
    check("var GenMinus=0" in out, "GenMinus stored as 0", out)
    later = [o for o in areas(out) if o["info"]["NR"] == "L1"]
    check(len(later) == 2 and all(not Polygon([p[:2] for p in o["strings"][0][2]]).exterior.is_ccw for o in later),
          "the next run keeps GenMinus 0", out)


def seeds_and_reports():
    sq = [(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)]
    script = "GnPlan Kataster 100\n"
    script += obj_line("sq", 1, S(1, 0, [(x, y, 3 if i == 0 else 1) for i, (x, y) in enumerate(sq)]))
    script += obj_line("first", 12, T(3, 3, "A1"))
    script += obj_line("second", 12, T(6, 7, "A2"))  # the same face: a duplicate
    script += obj_line("outside", 12, T(30, 3, "A3"))  # in no face
    # A pointer line whose start is no seed, and one of four points (no sub-seed).
    script += obj_line("pointer", 12, T(4, 4, "A4", dky=9), S(7, 0, [(50, 50, 3), (51, 52, 1)]))
    script += obj_line("four", 12, T(2, 8, "A5"), S(7, 0, [(2, 8, 3), (3, 8, 1), (4, 8, 1), (5, 8, 1)]))
    out = run(script + GENARE + "\nGnDump 100\n")
    check("Polygon schon bei Keimpunkt 1 gefunden" in out, "message 200 names seed 1", out)
    check(re.search(r"Objekt 3, Plan Kataster, Blatttyp 100, ID [0-9a-f]{16}:\nPolygon schon", out),
          "the report names the third object of the plan", out)
    check("Kein geschlossenes Polygon um den Keimpunkt gefunden" in out, "message 203", out)
    check("Zeigerlinie ohne Keimpunkt an ihrem Anfang" in out, "message 101", out)
    edges, used, seeds, found, missing, dup, total = counts(out)[0]
    check((seeds, found, missing, dup) == (4, 1, 1, 2), "statistics %s" % (counts(out),), out)
    check([a["info"]["NR"] for a in areas(out)] == ["A1"], "one area", out)
    # A seed right below a knot: the ray through the knot is turned and still finds the ring.
    top = [(0, 0), (10, 0), (10, 10), (5, 10), (0, 10), (0, 0)]
    out = run("GnPlan Kataster 100\n" +
              obj_line("sq", 1, S(1, 0, [(x, y, 3 if i == 0 else 1) for i, (x, y) in enumerate(top)])) +
              obj_line("below", 12, T(5, 4, "B1")) + GENARE + "\nGnDump 100\n")
    check(re.search(r"Suchstrahl durch (Anfangs|End)punkt 5\.000 10\.000 einer Kante", out), "message 33 or 34", out)
    got = areas(out)
    check(len(got) == 1 and len(got[0]["strings"][0][2]) == 6, "the ring of five edges", out)


def ray_search():
    # A column of 30 squares stacked 10 high: the seeds' rays cross every square above them, but only the
    # nearest crossing that closes a ring counts. In the lowest square a free line lies across the ray (its
    # trace gives up, the next crossing closes the square); the ray of the second square passes, 268 up,
    # through a knot of a line far above, which turns it as a knot next to the seed would.
    script = "GnPlan Kataster 100\n"
    side = [(0, 10 * k) for k in range(31)]
    script += obj_line("west", 1, S(1, 0, [(x, y, 3 if i == 0 else 1) for i, (x, y) in enumerate(side)]))
    script += obj_line("east", 1, S(1, 0, [(10, y, 3 if i == 0 else 1) for i, (_, y) in enumerate(side)]))
    for k in range(31):
        knot = [(6.25, 10 * k, 1)] if k == 28 else []
        script += obj_line("h%d" % k, 1, S(1, 0, [(0, 10 * k, 3)] + knot + [(10, 10 * k, 1)]))
    script += obj_line("free", 1, S(1, 0, [(3, 5, 3), (7, 5.5, 1)]))
    for k in range(30):
        script += obj_line("s%d" % k, 12, T(6.25 if k == 1 else 3.3, 10 * k + 2, "Q%d" % k))
    out = run(script + GENARE + "\nGnDump 100\n")
    check(results(out) == [0], "Genare answers 0: %s" % results(out), out)
    check(re.search(r"Suchstrahl durch (Anfangs|End)punkt 6\.250 280\.000 einer Kante", out),
          "the knot 27 squares above the seed turns its ray (message 33 or 34)", out)
    got = {a["info"]["NR"]: a for a in areas(out)}
    check(sorted(got) == sorted("Q%d" % k for k in range(30)), "an area for every square: %s" % sorted(got), out)
    for k in range(30):
        ring = Polygon([p[:2] for p in got["Q%d" % k]["strings"][0][2]])
        want = Polygon([(0, 10 * k), (10, 10 * k), (10, 10 * k + 10), (0, 10 * k + 10)])
        check(ring.symmetric_difference(want).area < 1e-9, "Q%d is its square: %s" % (k, ring.wkt), out)
    edges, used, seeds, found, missing, dup, total = counts(out)[0]
    check((seeds, found, missing, dup) == (30, 30, 0, 0), "statistics %s" % (counts(out),), out)


def parameters():
    out = run("GnRun Genare HELP\nGnRun Genare mode/4\n")
    check(results(out) == [1, 1], "HELP and mode/4 answer 1: %s" % results(out), out)
    check("Genare: Flächen aus einem Liniennetz bilden" in out, "help text", out)
    check("Unbekannter Modus 4" in out and "Starten?" not in out, "mode/4 is refused before asking", out)
    # No: nothing is read (the list names are not shown).
    out = run("GnPlan K 100\n" + GENARE, answer="n")
    check(results(out) == [1] and "Steuer\n" not in out, "answering no reads no file", out)
    # Missing files are named with their paths.
    out = run("GnRun Genare steu/fehlt umr/umr ref/ref\n")
    check(results(out) == [1] and re.search(r"Steuerselektion \S*fehlt\.SEL nicht lesbar", out), "message 13", out)
    # Mode 3 needs neither the control nor the reference file and writes nothing.
    net = Network(3, 3, 3)
    out = run(net.script() + "GnRun Genare mode/3 steu/x ref/y umr/umr noschnittest\nGnDump 100\n",
              files={"umr.SEL": UMR})
    check(results(out) == [0] and "Schnittprüfung" in out and not areas(out), "mode 3 checks only", out)
    out = run(net.script() + GENARE + " noschnittest\n")
    check(results(out) == [0] and "Schnittprüfung" not in out, "noschnittest skips the check", out)


def crossings():
    rnd = random.Random(4)
    segs = []
    script = "GnPlan Netz 100\n"
    for k in range(60):
        x, y = rnd.uniform(0, 100), rnd.uniform(0, 100)
        a = rnd.uniform(0, math.pi)
        l = rnd.uniform(5, 30)
        s = (x, y, x + l * math.cos(a), y + l * math.sin(a))
        segs.append(s)
        script += obj_line("s%d" % k, 1, S(1, 0, [(s[0], s[1], 3), (s[2], s[3], 1)]))
    # A chain of joined edges: pieces that share ends do not count.
    chain = [(0, 120), (10, 125), (20, 118), (30, 126)]
    script += obj_line("chain", 1, S(1, 0, [(x, y, 3 if i == 0 else 1) for i, (x, y) in enumerate(chain)]))
    out = run(script + "GnRun Genare mode/3 umr/umr\n", files={"umr.SEL": UMR})
    m = re.search(r"(\d+) Schnitte im Liniennetz", out)
    check(m, "message 102", out)
    lines = [LineString([(s[0], s[1]), (s[2], s[3])]) for s in segs]
    geos = 0
    for i in range(len(lines)):
        for j in range(i + 1, len(lines)):
            if lines[i].crosses(lines[j]):
                geos += 1
    check(int(m.group(1)) == 2 * geos, "half of %s is GEOS's %d proper crossings" % (m.group(1), geos), out)
    # Two straight segments that cross once count 2.
    out = run("GnPlan N 100\n" + obj_line("a", 1, S(1, 0, [(0, 0, 3), (10, 10, 1)])) +
              obj_line("b", 1, S(1, 0, [(0, 10, 3), (10, 0, 1)])) + "GnRun Genare mode/3 umr/umr\n",
              files={"umr.SEL": UMR})
    check("2 Schnitte im Liniennetz" in out, "one crossing counts 2", out)


def selection_errors():
    net = Network(2, 2, 2)
    bad = UMR + "KEY 5\nLINE DKY 3\nTEXT ALL\n"
    out = run(net.script() + GENARE + "\nGnDump 100\n", files={"ctl.SEL": CTL, "umr.SEL": bad, "ref.SEL": REF})
    check(results(out) == [1], "a syntax error answers 1", out)
    check("Selektionsdatei, Zeile 5: parse error" in out, "message 43 with the line", out)
    check(not areas(out), "nothing written", out)
    # A text block in an edge list is skipped with message 42; the rest of the file is read.
    umr = "KANTENLISTE \"U\"\nKEY 1\nTEXT DKY 3\nLINE DKY 1\n"
    out = run(net.script() + GENARE + "\nGnDump 100\n", files={"ctl.SEL": CTL, "umr.SEL": umr, "ref.SEL": REF})
    check("TEXT-Block in einer KANTENLISTE wird übergangen" in out and results(out) == [0], "message 42", out)
    check(len(areas(out)) == 4, "the line block was still read", out)
    # An empty file and one of comments are valid; a missing one at the read is message 51.
    out = run(net.script() + GENARE + "\n", files={"ctl.SEL": "! nur Kommentar\n", "umr.SEL": UMR, "ref.SEL": ""})
    check(results(out) == [1] and "Keine Keimpunkte" in out, "an empty control selection finds no seed", out)


def area_rules():
    sq = [(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)]
    sq2 = [(10, 0), (20, 0), (20, 10), (10, 10)]
    script = "GnPlan Kataster 100\n"
    script += obj_line("sq", 1, S(1, 0, [(x, y, 3 if i == 0 else 1) for i, (x, y) in enumerate(sq)]), "I:GEM=Nord")
    script += obj_line("sq2", 1, S(1, 0, [(x, y, 3 if i == 0 else 1) for i, (x, y) in enumerate(sq2)]))
    script += obj_line("src", "12,33", T(4, 4, "77"), T(1, 1, "kopie", dky=6), T(2, 2, "nicht", dky=6, size=100),
                       "Y:15:5,5", S(20, 1, [(1, 9, 3), (2, 9, 1, 4)]), "I:EIG=Meier", "I:EIGENTUM=ja", "I:X=nein")
    script += obj_line("src2", 12, T(15, 5, "78"))
    ref = """KNOTENLISTE "R"
KEY 12
TEXT DKY 5 DKA 0 FONT 0 SIZE 250 ATT NR ADD KEY 40, 41 OLD KEY 33, 34 DELETE PCL 8, 9 ADD SYMBOL 1 99
TEXT DKY 6 DKA 0 FONT 0 SIZE 250 PCL 16
SYMBOL NUM 15 NEW SYMBOL NUM 16
LINE DKY 20 DKA 1 NEW DKY 21, 2 PSY 4, 5
ATTRIBUT NAME EIG
"""
    out = run(script + GENARE + " konvp2l\nGnDump 100\n", files={"ctl.SEL": CTL, "umr.SEL": UMR, "ref.SEL": ref})
    got = {a["info"]["NR"]: a for a in areas(out)}
    check(sorted(got) == ["77", "78"], "two areas", out)
    a = got["77"]
    check(a["keys"] == [40, 41, 33], "keys added and kept: %s" % a["keys"], out)
    ring = [s for s in a["strings"] if s[:2] == (8, 9)]
    check(len(ring) == 1, "one ring with the area keys from PCL: %s" % [s[:2] for s in a["strings"]], out)
    check(all(p[2] == 1 for p in ring[0][2]), "konvp2l writes link code 1 for 3", out)
    check([t[:2] + (t[6],) for t in a["texts"]] == [(16, 0, "kopie")], "the text copy: %s" % a["texts"], out)
    check([s[0] for s in a["symbols"]] == [16, 99], "symbol copied renumbered and the area symbol: %s" % a["symbols"],
          out)
    ln = [s for s in a["strings"] if s[:2] == (21, 2)]
    check(len(ln) == 1 and ln[0][2][1][3] == 5, "the line copy with its point symbol replaced", out)
    check(a["info"].get("EIG") == "Meier" and a["info"].get("EIGENTUM") == "ja" and "X" not in a["info"],
          "attributes by name prefix: %s" % a["info"], out)
    check(a["info"].get("GEM") == "Nord", "the boundary object's attributes", out)
    names = [o["info"].get("NAME") for o in dump(out)]
    check("src" not in names and "src2" not in names, "DELETE removes the sources", out)
    check("sq" in names, "the boundary stays", out)


def sheet_type():
    net = Network(9, 2, 1)
    out = run("InitializeParameter PLM$DBB /daten/dbb/\n" + net.script() + GENARE + " btyp/5\nGnDump\n")
    made = areas(out)
    check(len(made) == 2 and all(a["segment"] == 5 and a["plan"] == "Kataster" for a in made),
          "areas in plan Kataster of segment 5", out)
    check(made[0]["dir"] == "/daten/dbb/5\\", "the plan's directory: %s" % made[0]["dir"], out)
    plans = {(o["segment"], o["plan"]) for o in dump(out)}
    check((5, "Kataster") in plans and (100, "Kataster") in plans, "one new plan", out)


def marked_points_and_enclaves():
    # One area from a line seed: the marked points of a string make the main seed (PSY 5, first), an exclave
    # (PSY 5, later) and an enclave (PSY -6); ENKLAVE draws the connecting lines, NEW ENKLAVE DKA keys the
    # rings from the first enclave on.
    def ring(pts):
        return S(1, 0, [(x, y, 3 if i == 0 else 1) for i, (x, y) in enumerate(pts + pts[:1])])
    script = "GnPlan Kataster 100\n"
    script += obj_line("a", 1, ring([(0, 0), (10, 0), (10, 10), (0, 10)]))
    script += obj_line("hof", 1, ring([(6, 6), (8, 6), (8, 8), (6, 8)]))
    script += obj_line("b", 1, ring([(20, 0), (30, 0), (30, 10), (20, 10)]))
    script += obj_line("marks", 12, S(8, 0, [(3, 3, 3, 5), (25, 5, 1, 5), (7, 7, 1, 6), (40, 40, 1, 0)]))
    ctl = "KNOTENLISTE \"S\"\nKEY 12\nLINE DKY 8 DKA 0 PSY 5, -6\n"
    ref = ("KNOTENLISTE \"R\"\nKEY 12\nLINE DKY 8 DKA 0 ADD KEY 40 ATT FLA Flaeche(.1f) ENKLAVE 11 12 "
           "NEW ENKLAVE DKA 9\n")
    out = run(script + GENARE + "\nGnDump 100\n", files={"ctl.SEL": ctl, "umr.SEL": UMR, "ref.SEL": ref})
    got = areas(out)
    check(len(got) == 1, "one area", out)
    a = got[0]
    check(a["info"].get("Flaeche") == "196.0", "Flaeche 100 - 4 + 100: %s" % a["info"].get("Flaeche"), out)
    rings = [s for s in a["strings"] if s[0] == 1]
    links = [s for s in a["strings"] if s[:2] == (11, 12)]
    check(len(rings) == 3 and len(links) == 2, "three rings and two connecting lines: %s" %
          [s[:2] for s in a["strings"]], out)
    check([r[1] for r in rings] == [0, 9, 9], "the rings from the enclave on keyed DKA 9: %s" % [r[1] for r in rings],
          out)
    polys = [Polygon([p[:2] for p in r[2]]) for r in rings]
    check(abs(polys[1].area - 4) < 1e-9 and abs(polys[2].area - 100) < 1e-9, "enclave then exclave", out)
    check(all(l[2][0][:2] == rings[0][2][0][:2] for l in links), "connecting lines start at the main ring", out)
    check(counts(out)[0][2:] == (3, 3, 0, 0, 3), "statistics %s" % (counts(out),), out)


def text_off_and_ct():
    # A text-off key seeds from a symbol without a text (message 100); with CT_Test a face that holds two
    # main seeds is reported (301) with their number.
    sq = [(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)]
    script = "GnPlan Kataster 100\n"
    script += obj_line("sq", 1, S(1, 0, [(x, y, 3 if i == 0 else 1) for i, (x, y) in enumerate(sq)]))
    script += obj_line("sym", 12, "Y:15:4,4")
    script += obj_line("txt", 12, T(6, 6, "T1"))
    ctl = "KNOTENLISTE \"S\"\nKEY 12\nTEXT DKY 5 FONT 0\nSYMBOL NUM 15\n"
    ref = "KNOTENLISTE \"R\"\nKEY 12\nSYMBOL NUM 15 OFF TEXT ADD KEY 40\n"
    out = run(script + GENARE + " CT_Test\nGnDump 100\n", files={"ctl.SEL": ctl, "umr.SEL": UMR, "ref.SEL": ref})
    check("Symbol-Keimpunkt ohne passenden Text" in out, "message 100", out)
    check("2 Keimpunkte in der Fläche" in out, "message 301 with the count", out)
    check(len(areas(out)) == 1, "one area: the symbol's, the text's ring repeats it", out)


def akima_against_scipy():
    # The core's Akima piece against scipy's Akima1DInterpolator on each coordinate over the chord length:
    # random windows of 3 to 10 points, windows with straight runs (the slope weights vanish), survey
    # coordinates; two points give the straight piece; short windows, bad positions and repeated points fail.
    from scipy.interpolate import Akima1DInterpolator
    rnd = random.Random(37)
    ts = [0, 0.025, 0.1, 0.25, 0.5, 0.7, 0.975, 1.0]
    windows = []
    for k in range(40):
        n = 3 + k % 8
        ox, oy = (4.5e6, 5.6e6) if k % 5 == 4 else (0.0, 0.0)
        pts, x, y = [], 0.0, 0.0
        for i in range(n):
            pts.append((ox + x, oy + y))
            a = rnd.uniform(0, 2 * math.pi)
            d = rnd.uniform(0.5, 20)
            x, y = x + d * math.cos(a), y + d * math.sin(a)
        windows.append(pts)
    windows.append([(0, 0), (1, 0), (2, 0), (3, 0), (4, 1), (5, 3), (6, 6)])  # straight run, then a bend
    windows.append([(0, 0), (1, 1), (2, 2), (3, 3), (4, 4)])  # all straight
    windows.append([(0, 0), (2, 1), (3, 3), (3, 5), (2, 7), (0, 8), (-2, 7)])  # a turning arc-like run
    script, expect = "", []
    for w in windows:
        s = [0.0]
        for a, b in zip(w, w[1:]):
            s.append(s[-1] + math.hypot(b[0] - a[0], b[1] - a[1]))
        fx = Akima1DInterpolator(s, [p[0] for p in w])
        fy = Akima1DInterpolator(s, [p[1] for p in w])
        for pos in range(1, len(w)):
            script += "GnAkima %d %s %s\n" % (pos, ",".join("%r" % t for t in ts),
                                              " ".join("%r,%r" % p for p in w))
            u = [s[pos - 1] + t * (s[pos] - s[pos - 1]) for t in ts]
            expect.append([(float(fx(v)), float(fy(v))) for v in u])
    out = run(script)
    got = [[tuple(float(v) for v in l.split()[2:4]) for l in block.splitlines()[1:] if l.startswith("akima point")]
           for block in re.split(r"^(?=akima -?\d+$)", out, flags=re.M) if block.startswith("akima ")]
    check(len(got) == len(expect), "one answer per window: %d of %d" % (len(got), len(expect)), out)
    for g, e in zip(got, expect):
        check(len(g) == len(ts), "a point per parameter", out)
        for (gx, gy), (ex, ey) in zip(g, e):
            check(math.hypot(gx - ex, gy - ey) < 1e-6, "Akima point %r %r, scipy %r %r" % (gx, gy, ex, ey), out)
    # Two points: the straight piece; failures answer 1.
    out = run("GnAkima 1 0.25,0.5 1,2 5,4\nGnAkima 0 0.5 0,0 1,0 2,1\nGnAkima 3 0.5 0,0 1,0 2,1\n"
              "GnAkima 1 0.5 0,0\nGnAkima 2 0.5 0,0 1,0 1,0 2,1\n")
    check(re.findall(r"^akima (?:point )?.*$", out, re.M) ==
          ["akima 0", "akima point 2 2.5", "akima point 3 3", "akima 1", "akima 1", "akima 1", "akima 1"],
          "straight piece and failures: %s" % re.findall(r"^akima .*$", out, re.M), out)


def akima_densify(w):
    """The points of the Akima pieces of the window w (its first point excluded) at 0.025 ... 1.0."""
    from scipy.interpolate import Akima1DInterpolator
    s = [0.0]
    for a, b in zip(w, w[1:]):
        s.append(s[-1] + math.hypot(b[0] - a[0], b[1] - a[1]))
    if len(w) == 2:
        return [(w[0][0] + (w[1][0] - w[0][0]) * m / 40, w[0][1] + (w[1][1] - w[0][1]) * m / 40) for m in range(1, 41)]
    fx = Akima1DInterpolator(s, [p[0] for p in w])
    fy = Akima1DInterpolator(s, [p[1] for p in w])
    out = []
    for k in range(1, len(w)):
        for m in range(1, 41):
            v = s[k - 1] + 0.025 * m * (s[k] - s[k - 1])
            out.append((float(fx(v)), float(fy(v))))
    return out


def curve_boundary():
    # A parcel whose top edge is a run of curve points (link code 4): the area symbol sits at the centroid
    # of the ring with the curve densified by its Akima pieces, and the CT test counts a seed that lies
    # between the chords and the curve as inside. Both ring directions (with and without minus) walk the
    # curve the same way round, so the curve points keep their pieces; the ring begins inside the run, which
    # still gives one curve.
    top = [(10, 10), (8, 13), (4, 14.5), (0, 10)]
    pts = [(0, 0, 3), (10, 0, 1), (10, 10, 1)] + [(x, y, 4) for x, y in top[1:]] + [(0, 0, 1)]
    script = "GnPlan Kataster 100\n"
    script += obj_line("flur", 1, S(1, 0, pts))
    script += obj_line("nr", 12, T(5, 5, "C1"))
    script += obj_line("bogen", 12, T(2.4, 13.3, "C2"))
    ring = [(0, 0), (10, 0), (10, 10)] + akima_densify(top) + [(0, 0)]
    want = Polygon(ring)
    check(want.contains(Point(2.4, 13.3)) and not Polygon([(0, 0), (10, 0)] + top).contains(Point(2.4, 13.3)),
          "the second text lies between the chords and the curve")
    ref = "KNOTENLISTE \"Referenz\"\nKEY 12\nTEXT DKY 5 DKA 0 FONT 0 SIZE 250 ATT NR ADD KEY 40 ADD SYMBOL 1 99\n"
    directions = set()
    for minus in ("", " minus"):
        out = run(script + GENARE + " CT_Test" + minus + "\nGnDump 100\n",
                  files={"ctl.SEL": CTL, "umr.SEL": UMR, "ref.SEL": ref})
        got = [a for a in areas(out) if a["info"].get("NR") == "C1"]
        check(len(got) == 1, "the area of C1", out)
        a = got[0]
        check(len(a["symbols"]) == 1 and a["symbols"][0][0] == 99, "the area symbol: %s" % a["symbols"], out)
        sx, sy = a["symbols"][0][1:]
        c = want.centroid
        check(math.hypot(sx - c.x, sy - c.y) < 1e-7, "symbol at %r %r, centroid of the curved ring %r %r" %
              (sx, sy, c.x, c.y), out)
        check("2 Keimpunkte in der Fläche" in out, "the seed under the curve counts inside (301)", out)
        written = a["strings"][0][2]
        curve = [p[:2] for p in written[1:] if p[2] == 4]
        # Walked against the string, the run's pieces end at the other points of the window (the ring's
        # first point is its closing point).
        ccw = Polygon([p[:2] for p in written]).exterior.is_ccw
        directions.add(ccw)
        check(sorted(curve) == sorted(top[1:] if ccw else top[:-1]), "the curve points written (%s): %s" %
              ("ccw" if ccw else "cw", written), out)
    check(directions == {True, False}, "both ring directions written")


def enclave_symbols():
    # ADD SYMBOL with its enclave and exclave pairs: the main ring, the enclave and the exclave each get
    # their own symbol at their centroid; an exclave whose centroid lies outside it (a U shape) gets
    # message 300 and no symbol, while the area value is still written. Without the plain pair no symbol
    # is placed at all.
    def ring(pts):
        return S(1, 0, [(x, y, 3 if i == 0 else 1) for i, (x, y) in enumerate(pts + pts[:1])])
    u = [(40, 0), (50, 0), (50, 10), (47, 10), (47, 3), (43, 3), (43, 10), (40, 10)]
    script = "GnPlan Kataster 100\n"
    script += obj_line("a", 1, ring([(0, 0), (10, 0), (10, 10), (0, 10)]))
    script += obj_line("hof", 1, ring([(6, 6), (8, 6), (8, 8), (6, 8)]))
    script += obj_line("b", 1, ring([(20, 0), (30, 0), (30, 10), (20, 10)]))
    script += obj_line("u", 1, ring(u))
    script += obj_line("marks", 12, S(8, 0, [(3, 3, 3, 5), (25, 5, 1, 5), (7, 7, 1, 6), (41, 5, 1, 5)]))
    ctl = "KNOTENLISTE \"S\"\nKEY 12\nLINE DKY 8 DKA 0 PSY 5, -6\n"
    adds = "ADD SYMBOL 1 50 ADD SYMBOL ENKLAVE 1 51 ADD SYMBOL EXKLAVE 1 52"
    ref = "KNOTENLISTE \"R\"\nKEY 12\nLINE DKY 8 DKA 0 ADD KEY 40 ATT FLA Flaeche(.1f) %s\n"
    out = run(script + GENARE + "\nGnDump 100\n", files={"ctl.SEL": ctl, "umr.SEL": UMR, "ref.SEL": ref % adds})
    got = areas(out)
    check(len(got) == 1, "one area", out)
    a = got[0]
    sym = sorted(a["symbols"])
    uc = Polygon(u).centroid
    check(not Polygon(u).contains(uc), "the U's centroid lies outside it")
    want = [(50, 5.0, 5.0), (51, 7.0, 7.0), (52, 25.0, 5.0)]
    check(len(sym) == 3 and all(g[0] == w[0] and math.hypot(g[1] - w[1], g[2] - w[2]) < 1e-9
                                for g, w in zip(sym, want)), "the three symbols: %s" % sym, out)
    check("Innenpunkt liegt nicht in der Fläche" in out, "message 300 for the U", out)
    check(a["info"].get("Flaeche") == "%.1f" % (100 - 4 + 100 + Polygon(u).area), "Flaeche %s" % a["info"], out)
    # Without the plain pair's first value nothing is placed, also not for the enclave and exclaves.
    out = run(script + GENARE + "\nGnDump 100\n", files={
        "ctl.SEL": ctl, "umr.SEL": UMR, "ref.SEL": ref % "ADD SYMBOL ENKLAVE 1 51 ADD SYMBOL EXKLAVE 1 52"})
    check([a["symbols"] for a in areas(out)] == [[]], "no symbols without the plain pair", out)


CASES = {f.__name__: f for f in (parameters, selection_errors, squares_and_holes, network_against_geos,
                                  enormous_coordinates, crossings, seeds_and_reports, area_rules, sheet_type,
                                  marked_points_and_enclaves, text_off_and_ct,
                                  akima_against_scipy, curve_boundary, enclave_symbols, ray_search)}


if __name__ == "__main__":
    sys.exit(edit_tests.main(CASES))
