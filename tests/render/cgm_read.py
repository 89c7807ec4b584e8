#!/usr/bin/env python3
"""Reads a binary CGM (ISO/IEC 8632-3) on its own, without our writer's code: walks the element headers and
partitions, checks the metafile's frame, and prints the elements the tests look at, one a line:

    POLYLINE x y x y ...      POLYGON x y ...      ARC x y x y x y      TEXT x y 'text'      VDCEXTENT x y x y

Real VDC are read with the precision that VDC REAL PRECISION (in METAFILE DEFAULTS REPLACEMENT or the body)
sets; without it the standard's default, fixed point 16.16. Exit code 1 with a message when the file breaks
the encoding."""
import struct
import sys

NAMES = {(0, 1): "BEGIN METAFILE", (0, 2): "END METAFILE", (0, 3): "BEGIN PICTURE", (0, 4): "BEGIN PICTURE BODY",
         (0, 5): "END PICTURE", (1, 1): "METAFILE VERSION", (1, 3): "VDC TYPE", (1, 12): "METAFILE DEFAULTS REPLACEMENT",
         (2, 6): "VDC EXTENT", (3, 2): "VDC REAL PRECISION", (4, 1): "POLYLINE", (4, 4): "TEXT", (4, 7): "POLYGON",
         (4, 13): "CIRCULAR ARC 3 POINT"}


class Bad(Exception):
    pass


def elements(data):
    at = 0
    while at < len(data):
        if at + 2 > len(data):
            raise Bad("element header cut off at %d" % at)
        (head,) = struct.unpack(">H", data[at:at + 2])
        at += 2
        cls, eid, length = head >> 12, (head >> 5) & 0x7F, head & 0x1F
        params = b""
        if length < 31:
            params = data[at:at + length]
            at += length + (length & 1)
        else:
            while True:
                (word,) = struct.unpack(">H", data[at:at + 2])
                at += 2
                more, n = word & 0x8000, word & 0x7FFF
                params += data[at:at + n]
                at += n
                if not more:
                    at += n & 1
                    break
        if at > len(data):
            raise Bad("element %d/%d runs past the end" % (cls, eid))
        yield cls, eid, params


class Reader:
    def __init__(self):
        self.real = ("fixed", 16, 16)
        self.vdc_real = True
        self.out = []

    def vdc(self, p, at):
        form, a, b = self.real
        if form == "float" and (a, b) == (12, 52):
            return struct.unpack(">d", p[at:at + 8])[0], at + 8
        if form == "float" and (a, b) == (9, 23):
            return struct.unpack(">f", p[at:at + 4])[0], at + 4
        whole, frac = struct.unpack(">hH", p[at:at + 4])
        return whole + frac / 65536.0, at + 4

    def points(self, p):
        vals, at = [], 0
        while at < len(p):
            v, at = self.vdc(p, at)
            vals.append(v)
        return vals

    def element(self, cls, eid, p):
        if (cls, eid) == (3, 2):
            form, a, b = struct.unpack(">hhh", p[:6])
            self.real = ("float" if form == 0 else "fixed", a, b)
        elif (cls, eid) == (1, 3):
            self.vdc_real = struct.unpack(">h", p[:2])[0] == 1
        elif (cls, eid) == (1, 12):
            for c, e, q in elements(p):
                self.element(c, e, q)
        elif (cls, eid) == (2, 6):
            self.out.append("VDCEXTENT " + " ".join("%.3f" % v for v in self.points(p)))
        elif (cls, eid) in ((4, 1), (4, 7), (4, 13)):
            kind = {1: "POLYLINE", 7: "POLYGON", 13: "ARC"}[eid]
            self.out.append(kind + " " + " ".join("%.3f" % v for v in self.points(p)))
        elif (cls, eid) == (4, 4):
            x, at = self.vdc(p, 0)
            y, at = self.vdc(p, at)
            at += 2  # final flag
            n = p[at]
            text = p[at + 1:at + 1 + n].decode("latin-1")
            self.out.append("TEXT %.3f %.3f '%s'" % (x, y, text))


def main():
    data = open(sys.argv[1], "rb").read()
    r = Reader()
    seen = []
    try:
        for cls, eid, p in elements(data):
            seen.append((cls, eid))
            r.element(cls, eid, p)
    except (Bad, struct.error, IndexError) as e:
        print("broken CGM:", e)
        return 1
    order = [e for e in seen if e[0] == 0]
    if order != [(0, 1), (0, 3), (0, 4), (0, 5), (0, 2)] or seen[0] != (0, 1) or seen[-1] != (0, 2):
        print("broken CGM: delimiters", order)
        return 1
    if (1, 1) not in seen or not r.vdc_real:
        print("broken CGM: no version or no real VDC")
        return 1
    print("\n".join(r.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
