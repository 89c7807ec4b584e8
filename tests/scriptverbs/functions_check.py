#!/usr/bin/env python3
"""The script functions against independent computations: rounding against Python's decimal, divisions and roots
against the C library's formatting, dates against datetime, character counts of UTF-8 texts against Python's
strings. The launcher runs one script of many calls; each call's value is printed on a line of its own."""
import argparse
import datetime
import decimal
import math
import os
import random
import subprocess
import sys
import tempfile

ARGS = None


def run_script(lines):
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ)
        env.update({"TERVALO_PLUGINS": ARGS.plugins, "TERVALO_DATA": ARGS.data, "HOME": tmp,
                    "XDG_CONFIG_HOME": os.path.join(tmp, "config"), "LC_ALL": "C.UTF-8"})
        script = "Declare fv\n" + "".join(
            "Exec RETURNADRESS/fv \"%s\"\nNoOperationOutput <%%fv%%>\n" % l for l in lines) + "EOJ\n"
        p = subprocess.run([ARGS.bin, "t.wfl"], input=script.encode("utf-8"), cwd=tmp, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        out = p.stdout.decode("utf-8")
    values = []
    for line in out.splitlines():
        if line.startswith('KommandoParameter: "<') and line.endswith('>"'):
            values.append(line[len('KommandoParameter: "<'):-2])
    if len(values) != len(lines):
        sys.exit("expected %d values, got %d:\n%s" % (len(lines), len(values), out[-3000:]))
    return values


def trim(text):
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def real_rule(value, precision=6):
    """The result rule of the maths functions, as a script sees it."""
    if -32767 < value < 32767 and math.ceil(value) == value:
        return str(int(value))
    return trim("%.*f" % (precision, value))


def main():
    rng = random.Random(41)
    lines, expected = [], []

    # Rounding: halves away from zero on the decimal digits, as decimal's ROUND_HALF_UP does.
    for _ in range(300):
        digits = rng.randint(1, 4)
        text = "%.*f" % (digits, rng.uniform(-500, 500))
        n = rng.randint(0, digits)
        q = decimal.Decimal(text).quantize(decimal.Decimal(1).scaleb(-n), rounding=decimal.ROUND_HALF_UP)
        lines.append("m_round %s %d" % (text, n))
        expected.append(real_rule(float(q)))
    for text, n in [("2.675", 2), ("1.005", 2), ("-0.125", 2), ("0.5", 0), ("1234.5", 0), ("-2.5", 0)]:
        q = decimal.Decimal(text).quantize(decimal.Decimal(1).scaleb(-n), rounding=decimal.ROUND_HALF_UP)
        lines.append("m_round %s %d" % (text, n))
        expected.append(real_rule(float(q)))

    # Divisions and roots: the C library's values and formats.
    for _ in range(100):
        a, b = rng.randint(-10000, 10000), rng.choice([x for x in range(-97, 98) if x])
        lines.append("m_div %d %d RESOLUTION/4" % (a, b))
        expected.append(real_rule(a / b, 4))
        x = rng.uniform(0, 1e6)
        lines.append("m_sqrt %.3f" % x)
        expected.append("%f" % math.sqrt(float("%.3f" % x)))

    # Dates: the number form and strftime in the C locale; days that do not exist give nothing.
    start = datetime.date(1899, 12, 25)
    for _ in range(150):
        d = start + datetime.timedelta(days=rng.randint(0, 60000))
        lines.append("s_uniformDate %02d.%02d.%04d /DATE FORMAT/%%%%d-%%%%b-%%%%Y" % (d.day, d.month, d.year))
        expected.append("%02d-%s-%04d" % (d.day, ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep",
                                                   "Oct", "Nov", "Dec"][d.month - 1], d.year))
        lines.append("s_uniformDate %04d-%02d-%02d" % (d.year, d.month, d.day))
        expected.append("%9.4f" % (d.year + d.month / 100 + d.day / 10000))
    for y, m, day in [(2023, 2, 29), (1900, 2, 29), (2024, 4, 31), (2024, 13, 1)]:
        try:
            datetime.date(y, m, day)
            sys.exit("a date that exists was taken as missing")
        except ValueError:
            pass
        lines.append("s_uniformDate %02d.%02d.%04d" % (day, m, y))
        expected.append("0")
    lines.append("s_uniformDate 29.02.2000")
    expected.append("%9.4f" % (2000 + 2 / 100 + 29 / 10000))

    # UTF-8 texts: characters, not bytes.
    words = ["Straße", "Größe", "Ärger", "ÖL", "über", "naïve", "Maß"]
    for _ in range(60):
        w = "".join(rng.choice(words) for _ in range(rng.randint(1, 3)))
        i, n = rng.randint(0, len(w)), rng.randint(0, 6)
        lines.append("s_strlen %s" % w)
        expected.append(str(len(w)))
        lines.append("s_copy %s %d %d" % (w, i, n))
        expected.append(w[i:i + n])
        c = rng.choice(w)
        lines.append("s_strchr %s %s" % (w, c))
        expected.append(str(w.index(c)))

    values = run_script(lines)
    bad = [(l, e, v) for l, e, v in zip(lines, expected, values) if e != v]
    for l, e, v in bad[:20]:
        print("%s: expected %r, got %r" % (l, e, v))
    if bad:
        sys.exit("%d of %d calls differ" % (len(bad), len(lines)))
    print("%d calls agree" % len(lines))


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--plugins", required=True)
    ap.add_argument("--data", required=True)
    ARGS = ap.parse_args()
    main()
