#!/usr/bin/python3
"""The plane transformations of Transform checked against independent computations: numpy and scipy least
squares, PROJ's cct for a Helmert transformation with known parameters, and GDAL's gdaltransform for a
first-order (affine) fit to ground control points."""
import argparse
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.optimize import minimize_scalar

ARGS = None


def run_session(lines):
    """Runs the launcher on Transform lines; answers the result text of each line in order."""
    script = ["Declare r"]
    for i, line in enumerate(lines):
        script.append('Exec RETURNADRESS/r "%s"' % line)
        script.append("Echo RES%d %%r%%" % i)
    script.append("EOJ")
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, TERVALO_PLUGINS=ARGS.plugins, TERVALO_DATA=ARGS.data, HOME=tmp,
                   XDG_CONFIG_HOME=os.path.join(tmp, "config"), LC_ALL="C.UTF-8")
        p = subprocess.run([ARGS.bin, os.path.join(tmp, "w.wfl")], input="\n".join(script).encode() + b"\n",
                           cwd=tmp, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    out = p.stdout.decode()
    results = {}
    for row in out.splitlines():
        row = row.strip()
        if row.startswith("RES"):
            key, _, value = row.partition(" ")
            results[int(key[3:])] = value.strip()
    missing = [i for i in range(len(lines)) if i not in results]
    if missing:
        raise AssertionError("no result for %s\n%s" % ([lines[i] for i in missing], out))
    return [results[i] for i in range(len(lines))]


def pass_text(first, second):
    fields = ["TRA", str(len(first))]
    for (x1, y1), (x2, y2) in zip(first, second):
        fields += ["%.6f" % x1, "%.6f" % y1, "%.6f" % x2, "%.6f" % y2]
    return ",".join(fields)


def pair(text):
    x, y = text.split()
    return float(x), float(y)


def helmert_fit(p, q):
    rows, rhs = [], []
    for (x, y), (u, v) in zip(p, q):
        rows += [[x, -y, 1, 0], [y, x, 0, 1]]
        rhs += [u, v]
    a, b, tx, ty = np.linalg.lstsq(np.array(rows), np.array(rhs), rcond=None)[0]
    return lambda x, y: (a * x - b * y + tx, b * x + a * y + ty)


def affine_fit(p, q):
    design = np.array([[1, x, y] for x, y in p])
    cx = np.linalg.lstsq(design, np.array([u for u, _ in q]), rcond=None)[0]
    cy = np.linalg.lstsq(design, np.array([v for _, v in q]), rcond=None)[0]
    return lambda x, y: (cx[0] + cx[1] * x + cx[2] * y, cy[0] + cy[1] * x + cy[2] * y)


def rigid_fit(p, q):
    """Rotation and shift: for each angle the best shift is a linear least-squares problem (numpy); the angle
    is searched on a grid and refined by scipy's bounded scalar minimiser."""
    def shift(th):
        rot = [(math.cos(th) * x - math.sin(th) * y, math.sin(th) * x + math.cos(th) * y) for x, y in p]
        design = np.array([[1.0, 0.0] for _ in p] + [[0.0, 1.0] for _ in p])
        rhs = np.array([u - r[0] for (u, _), r in zip(q, rot)] + [v - r[1] for (_, v), r in zip(q, rot)])
        sol, res, _, _ = np.linalg.lstsq(design, rhs, rcond=None)
        return sol, float(np.sum((design @ sol - rhs) ** 2))
    grid = np.linspace(-math.pi, math.pi, 7201)
    th0 = min(grid, key=lambda t: shift(t)[1])
    step = grid[1] - grid[0]
    th = minimize_scalar(lambda t: shift(t)[1], bounds=(th0 - step, th0 + step), method="bounded",
                         options={"xatol": 1e-13}).x
    (tx, ty), _ = shift(th)
    return lambda x, y: (math.cos(th) * x - math.sin(th) * y + tx, math.sin(th) * x + math.cos(th) * y + ty)


def polar_fit(p, q):
    (x0, y0), (u0, v0) = p[0], q[0]
    rows, rhs = [], []
    for (x, y), (u, v) in zip(p[1:], q[1:]):
        rows += [[x - x0, -(y - y0)], [y - y0, x - x0]]
        rhs += [u - u0, v - v0]
    a, b = np.linalg.lstsq(np.array(rows), np.array(rhs), rcond=None)[0]
    return lambda x, y: (u0 + a * (x - x0) - b * (y - y0), v0 + b * (x - x0) + a * (y - y0))


def with_residuals(fit, p, q):
    """The fit, then the pass points' residuals spread by inverse squared distance."""
    res = [(u - fit(x, y)[0], v - fit(x, y)[1]) for (x, y), (u, v) in zip(p, q)]

    def f(x, y):
        fx, fy = fit(x, y)
        for (px, py), r in zip(p, res):
            if (x, y) == (px, py):
                return fx + r[0], fy + r[1]
        w = [1.0 / ((x - px) ** 2 + (y - py) ** 2) for px, py in p]
        return fx + sum(wi * r[0] for wi, r in zip(w, res)) / sum(w), fy + sum(wi * r[1] for wi, r in zip(w, res)) / sum(w)
    return f


def close(a, b, tol, what):
    if abs(a[0] - b[0]) > tol or abs(a[1] - b[1]) > tol:
        raise AssertionError("%s: %r against %r" % (what, a, b))


def test_least_squares():
    rng = np.random.default_rng(20261218)
    lines, expected = [], []
    for trial in range(6):
        n = 3 + trial
        p = [(round(float(x), 6), round(float(y), 6)) for x, y in rng.uniform(-500, 500, size=(n, 2))]
        # A true map with noise, so that the least squares differ between kinds.
        th, s = rng.uniform(-math.pi, math.pi), rng.uniform(0.5, 3)
        q = [(s * (math.cos(th) * x - math.sin(th) * y) + 1000 + 0.02 * x * y / 100 + rng.normal(0, 0.5),
              s * (math.sin(th) * x + math.cos(th) * y) - 2000 + rng.normal(0, 0.5)) for x, y in p]
        q = [(round(u, 6), round(v, 6)) for u, v in q]
        text = pass_text(p, q)
        probes = [(round(float(x), 6), round(float(y), 6)) for x, y in rng.uniform(-600, 600, size=(3, 2))] + [p[1]]
        fits = {2: helmert_fit(p, q), 4: affine_fit(p, q), 6: polar_fit(p, q), 8: rigid_fit(p, q)}
        fits[3] = with_residuals(fits[2], p, q)
        fits[5] = with_residuals(fits[4], p, q)
        for kind, fit in fits.items():
            for x, y in probes:
                lines.append("Transform XY %s %.6f %.6f TYP/%d" % (text, x, y, kind))
                expected.append((fit(x, y), "kind %d trial %d at (%g, %g)" % (kind, trial, x, y)))
    for got, (want, what) in zip(run_session(lines), expected):
        close(pair(got), want, 2e-5, what)
    # The residual-spreading kinds pass exactly through their pass points.
    print("least squares: %d points agree" % len(lines))


def test_helmert_against_proj():
    # cct applies a 2D Helmert with known shift, scale (the factor itself in the 2D form) and rotation (arc
    # seconds).
    digitised = [(100.0, 200.0), (350.5, -40.25), (-80.0, 90.0), (12.0, 512.0)]
    probe = (33.0, -77.0)
    pipeline = "+proj=helmert +x=2500.5 +y=-1200.25 +s=1.35 +theta=-4500 +convention=coordinate_frame"
    src = "".join("%.6f %.6f 0 0\n" % xy for xy in digitised + [probe])
    p = subprocess.run(["cct", "-d", "9"] + pipeline.split(), input=src.encode(), stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, check=True)
    out = [tuple(map(float, row.split()[:2])) for row in p.stdout.decode().splitlines() if row.strip()]
    targets, want = out[:-1], out[-1]
    text = pass_text(digitised, targets)
    got = run_session(["Transform XY %s %.6f %.6f" % (text, probe[0], probe[1]),
                       "Transform PARAMS %s" % text])
    close(pair(got[0]), want, 1e-5, "Helmert against cct")
    params = [float(v) for v in got[1].split()]
    if abs(params[6] - 1.35) > 1e-6:
        raise AssertionError("scale %r against 1.35" % params[6])
    if abs(abs(params[7]) - math.radians(4500 / 3600)) > 1e-6:
        raise AssertionError("rotation %r against 1.25 degrees" % params[7])
    print("Helmert: agrees with cct")


def test_affine_against_gdal():
    # gdaltransform fits a first-order polynomial to ground control points (pixel/line -> x/y).
    gcps = [((0, 0), (1000.0, 5000.0)), ((100, 0), (1100.5, 5010.0)), ((0, 100), (990.0, 4900.25)),
            ((100, 100), (1091.0, 4911.0)), ((50, 30), (1048.0, 4972.0))]
    probe = (70.0, 20.0)
    args = ["gdaltransform", "-order", "1"]
    for (px, py), (x, y) in gcps:
        args += ["-gcp", str(px), str(py), str(x), str(y)]
    p = subprocess.run(args, input=("%f %f\n" % probe).encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       check=True)
    want = tuple(map(float, p.stdout.decode().split()[:2]))
    text = pass_text([g[0] for g in gcps], [g[1] for g in gcps])
    got = run_session(["Transform XY %s %.6f %.6f TYP/4" % (text, probe[0], probe[1])])
    close(pair(got[0]), want, 1e-5, "affine against gdaltransform")
    print("affine: agrees with gdaltransform")


def test_pass_points_outlive_the_session():
    """Accepted pass points are kept in the work file: the next session returns them as its kept points."""
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, TERVALO_PLUGINS=ARGS.plugins, TERVALO_DATA=ARGS.data, HOME=tmp,
                   XDG_CONFIG_HOME=os.path.join(tmp, "config"), LC_ALL="C.UTF-8")
        wf = os.path.join(tmp, "w.wfl")
        first = ("SetTransformation typ/ORT /NEW\n#P 0 0\n#P 10 0\n#P 0 10\n\n"
                 "100 200\n100 220\n80 200\nj\nEOJ\n")
        subprocess.run([ARGS.bin, wf], input=first.encode(), cwd=tmp, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=60, check=True)
        second = ('Declare r\nExec RETURNADRESS/r "SetTransformation typ/ORT,old /RETURNIT"\n\nj\n'
                  "Echo RES %r%\nEOJ\n")
        p = subprocess.run([ARGS.bin, wf], input=second.encode(), cwd=tmp, env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=60)
    out = p.stdout.decode()
    want = ("TRA,3,100.000000,200.000000,0.000000,0.000000,100.000000,220.000000,10.000000,0.000000,"
            "80.000000,200.000000,0.000000,10.000000")
    if ("RES " + want) not in out:
        raise AssertionError("the stored pass points did not come back\n" + out)
    print("pass points: kept in the work file")


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("case")
    ap.add_argument("--bin", required=True)
    ap.add_argument("--plugins", required=True)
    ap.add_argument("--data", required=True)
    ARGS = ap.parse_args()
    globals()["test_" + ARGS.case]()


if __name__ == "__main__":
    try:
        main()
    except AssertionError as e:
        print("FAILED:", e)
        sys.exit(1)
