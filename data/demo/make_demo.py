#!/usr/bin/python3
"""Writes the demo plan "Musterdorf": a small cadastral plan of a street village in ETRS89 / UTM zone 32N
(EPSG:25832), as shapefiles (parcels, buildings, boundary points) through GDAL and as one RUZ plan file.

Run by hand when the plan is to change: /usr/bin/python3 data/demo/make_demo.py data/demo
The parcels share their boundary points, so the plan has no gaps or overlaps; the areas are those of the
geometry, in whole square metres as the cadastre gives them."""
import os
import random
import sys

from osgeo import ogr, osr
from shapely.geometry import Polygon, box
from shapely import affinity

ORIGIN = (477300.0, 5578400.0)  # south-west corner of the plan, near Gießen
GEMARKUNG = "Musterdorf"
FLUR = 3


def grid_row(rnd, y, count, width, jitter):
    """The shared corner points of a row of parcel boundaries: x positions with a little irregularity."""
    xs = [i * width + (rnd.uniform(-jitter, jitter) if 0 < i < count else 0.0) for i in range(count + 1)]
    # Coordinates in millimetres, as the RUZ plan keeps them, so that both forms hold the same plan.
    return [(round(ORIGIN[0] + x, 3), round(ORIGIN[1] + y + (rnd.uniform(-jitter / 2, jitter / 2) if 0 < i < count else 0.0), 3))
            for i, x in enumerate(xs)]


def quads(lower, upper):
    return [[lower[i], lower[i + 1], upper[i + 1], upper[i], lower[i]] for i in range(len(lower) - 1)]


def building_in(parcel, rnd, street_side_north):
    """A house near the street edge of its parcel, turned slightly, always inside the parcel."""
    minx, miny, maxx, maxy = parcel.bounds
    w = min(11.0, (maxx - minx) * 0.55)
    d = rnd.uniform(9.0, 12.0)
    cx = (minx + maxx) / 2 + rnd.uniform(-1.5, 1.5)
    cy = maxy - 5.0 - d / 2 if street_side_north else miny + 5.0 + d / 2
    house = affinity.rotate(box(cx - w / 2, cy - d / 2, cx + w / 2, cy + d / 2), rnd.uniform(-4, 4))
    house = Polygon([(round(x, 2), round(y, 2)) for x, y in house.exterior.coords])
    return house if parcel.buffer(-1.0).contains(house) else None


def make_plan():
    rnd = random.Random(25832)
    parcels = []  # (number, use, ring)
    # South of the street: 12 house parcels of about 22 m x 38 m.
    south_low = grid_row(rnd, 0.0, 12, 22.0, 2.5)
    south_high = grid_row(rnd, 38.0, 12, 22.0, 1.0)
    # The street: 12 m wide.
    north_low = grid_row(rnd, 50.0, 12, 22.0, 1.0)
    north_high = grid_row(rnd, 88.0, 12, 22.0, 2.5)
    for i, ring in enumerate(quads(south_low, south_high)):
        parcels.append(("%d" % (101 + i), "Wohnbaufläche", ring))
    for i, ring in enumerate(quads(north_low, north_high)):
        parcels.append(("%d" % (121 + i), "Wohnbaufläche", ring))
    street = [south_high[0]] + south_high[1:] + [north_low[-1]] + list(reversed(north_low[:-1])) + [south_high[0]]
    parcels.append(("100", "Straßenverkehr", street))
    # Fields behind the houses: 8 long strips of 33 m, the last two divided ("/1", "/2").
    fields_high = [(ORIGIN[0] + x, ORIGIN[1] + 88.0 + 140.0) for x in [i * 33.0 for i in range(9)]]
    # The fields' lower edge runs along the parcel boundaries of the north row: take those points in order.
    lower = [p for p in north_high]
    for i in range(8):
        x0, x1 = ORIGIN[0] + i * 33.0, ORIGIN[0] + (i + 1) * 33.0
        edge = [p for p in lower if x0 - 0.01 <= p[0] <= x1 + 0.01]
        if not edge or abs(edge[0][0] - x0) > 0.01:
            edge.insert(0, (x0, interpolate_y(lower, x0)))
        if abs(edge[-1][0] - x1) > 0.01:
            edge.append((x1, interpolate_y(lower, x1)))
        ring = edge + [fields_high[i + 1], fields_high[i], edge[0]]
        if i < 6:
            parcels.append(("%d" % (141 + i), "Landwirtschaft", ring))
        else:
            # Divided along the middle: two parcels of the same number, "/1" south and "/2" north.
            ym = ORIGIN[1] + 88.0 + 70.0
            poly = Polygon(ring)
            south = poly.intersection(box(x0, ORIGIN[1], x1, ym))
            north = poly.intersection(box(x0, ym, x1, ORIGIN[1] + 400.0))
            for part, suffix in ((south, "/1"), (north, "/2")):
                coords = [(round(x, 3), round(y, 3)) for x, y in part.exterior.coords]
                parcels.append(("%d%s" % (141 + i, suffix), "Landwirtschaft", coords))
    buildings = []
    for number, use, ring in parcels:
        if use != "Wohnbaufläche":
            continue
        n = int(number)
        house = building_in(Polygon(ring), rnd, street_side_north=n < 121)
        if house is not None:
            street_no = (n - 100) * 2 - 1 if n < 121 else (n - 120) * 2
            buildings.append((number, "Wohnhaus", "Dorfstraße %d" % street_no, list(house.exterior.coords)))
        if n % 3 == 0:
            poly = Polygon(ring)
            minx, miny, maxx, maxy = poly.bounds
            cy = miny + 8.0 if n >= 121 else maxy - 8.0
            shed = box((minx + maxx) / 2 - 3.0, cy - 2.5, (minx + maxx) / 2 + 3.0, cy + 2.5)
            if poly.buffer(-1.0).contains(shed):
                buildings.append((number, "Garage", "", list(shed.exterior.coords)))
    # Boundary points: every corner of a parcel, once, numbered from west to east.
    corners = {}
    for _, _, ring in parcels:
        for x, y in ring[:-1]:
            corners.setdefault((round(x, 3), round(y, 3)), None)
    points = sorted(corners, key=lambda p: (round(p[0], 0), p[1]))
    marks = ["Grenzstein", "Grenzstein", "Grenzmarke", "Rohr"]
    boundary = [("%d" % (3001 + i), marks[i % 4], p) for i, p in enumerate(points)]
    return parcels, buildings, boundary


def interpolate_y(points, x):
    """The y of a boundary line through `points` at x, so that a corner placed there lies on it."""
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        if x0 <= x <= x1:
            return round(y0 + (y1 - y0) * (x - x0) / (x1 - x0), 3)
    return points[-1][1]


def write_shapefiles(folder, parcels, buildings, boundary):
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(25832)
    driver = ogr.GetDriverByName("ESRI Shapefile")

    def layer(name, geom_type, fields):
        path = os.path.join(folder, name + ".shp")
        if os.path.exists(path):
            driver.DeleteDataSource(path)
        ds = driver.CreateDataSource(path)
        lyr = ds.CreateLayer(name, srs, geom_type, options=["ENCODING=UTF-8"])
        for fname, ftype, width in fields:
            fd = ogr.FieldDefn(fname, ftype)
            if width:
                fd.SetWidth(width)
            lyr.CreateField(fd)
        return ds, lyr

    def polygon(ring):
        g = ogr.Geometry(ogr.wkbPolygon)
        r = ogr.Geometry(ogr.wkbLinearRing)
        for x, y in ring:
            r.AddPoint_2D(x, y)
        g.AddGeometry(r)
        return g

    ds, lyr = layer("flurstuecke", ogr.wkbPolygon, [("GEMARKUNG", ogr.OFTString, 40), ("FLUR", ogr.OFTInteger, 0),
                                                    ("FLSTNR", ogr.OFTString, 12), ("NUTZUNG", ogr.OFTString, 40),
                                                    ("FLAECHE", ogr.OFTInteger, 0)])
    for number, use, ring in parcels:
        f = ogr.Feature(lyr.GetLayerDefn())
        f.SetField("GEMARKUNG", GEMARKUNG)
        f.SetField("FLUR", FLUR)
        f.SetField("FLSTNR", number)
        f.SetField("NUTZUNG", use)
        f.SetField("FLAECHE", int(round(Polygon(ring).area)))
        f.SetGeometry(polygon(ring))
        lyr.CreateFeature(f)
    ds = None
    ds, lyr = layer("gebaeude", ogr.wkbPolygon, [("FLSTNR", ogr.OFTString, 12), ("FUNKTION", ogr.OFTString, 30),
                                                 ("ADRESSE", ogr.OFTString, 60), ("FLAECHE", ogr.OFTReal, 0)])
    for number, kind, address, ring in buildings:
        f = ogr.Feature(lyr.GetLayerDefn())
        f.SetField("FLSTNR", number)
        f.SetField("FUNKTION", kind)
        f.SetField("ADRESSE", address)
        f.SetField("FLAECHE", round(Polygon(ring).area, 1))
        f.SetGeometry(polygon(ring))
        lyr.CreateFeature(f)
    ds = None
    ds, lyr = layer("grenzpunkte", ogr.wkbPoint, [("PUNKTNR", ogr.OFTString, 10), ("ABMARKUNG", ogr.OFTString, 20)])
    for number, mark, (x, y) in boundary:
        f = ogr.Feature(lyr.GetLayerDefn())
        f.SetField("PUNKTNR", number)
        f.SetField("ABMARKUNG", mark)
        g = ogr.Geometry(ogr.wkbPoint)
        g.AddPoint_2D(x, y)
        f.SetGeometry(g)
        lyr.CreateFeature(f)
    ds = None


def ruz_text(value):
    return value.replace("\\", "\\\\").replace('"', "\\042")


def write_ruz(path, parcels, buildings, boundary):
    xs = [x for _, _, r in parcels for x, _ in r]
    ys = [y for _, _, r in parcels for _, y in r]
    out = ["Begin Plan", " Resolution=0.001", " Xlow=%f" % min(xs), " Ylow=%f" % min(ys), " Xhigh=%f" % max(xs),
           " Yhigh=%f" % max(ys), " Textscale=1000.000000", " ID=0", " Typ=150", " Segment=150", " Version=4",
           ' Name="musterdorf"', "Begin InfoRecord", 'Name="TRD"', 'Wert="EPSG:25832"', "End InfoRecord"]

    def attribute(name, value):
        out.extend(["Begin Attribut", 'Name="%s"' % name, "Typ=1", 'Wert="%s"' % ruz_text(value), "End Attribut"])

    def area(ring, dky):
        out.extend(["Begin String", "DKY=%d" % dky, "DKA=0"])
        for i, (x, y) in enumerate(ring):
            out.append("Position=(%.3f,%.3f%s)" % (x, y, "" if i == 0 else ",LINK=L"))
        out.append("End String")

    for number, use, ring in parcels:
        out.extend(["Begin Object", "Keys=( 1)"])
        area(ring, 1)
        attribute("GEMARKUNG", GEMARKUNG)
        attribute("FLUR", str(FLUR))
        attribute("FLSTNR", number)
        attribute("NUTZUNG", use)
        attribute("FLAECHE", str(int(round(Polygon(ring).area))))
        out.append("End Object")
    for number, kind, address, ring in buildings:
        out.extend(["Begin Object", "Keys=( 2)"])
        area(ring, 2)
        attribute("FLSTNR", number)
        attribute("FUNKTION", kind)
        if address:
            attribute("ADRESSE", address)
        out.append("End Object")
    for number, mark, (x, y) in boundary:
        out.extend(["Begin Object", "Keys=( 3)", "Begin Symbol", "Symbol=3", "Winkel=(0.000000)",
                    "Position=(%.3f,%.3f)" % (x, y), "End Symbol"])
        attribute("PUNKTNR", number)
        attribute("ABMARKUNG", mark)
        out.append("End Object")
    out.append("End Plan")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(("\n".join(out) + "\n").encode("cp1252"))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    parcels, buildings, boundary = make_plan()
    write_shapefiles(folder, parcels, buildings, boundary)
    write_ruz(os.path.join(folder, "150", "musterdorf.RUZ"), parcels, buildings, boundary)
    print("%d parcels, %d buildings, %d boundary points" % (len(parcels), len(buildings), len(boundary)))


if __name__ == "__main__":
    main()
