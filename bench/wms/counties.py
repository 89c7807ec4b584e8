"""A layer like a census office's county boundaries, for the WMS benchmark: a Voronoi tessellation of a
region whose every edge is a fractal line of its own, shared exactly by the two polygons it divides.

counties.py <folder> [polygons] [seed]: writes <folder>/counties.shp (polygons with NAME and FID_ columns,
EPSG:25832) with GDAL and prints the count of polygons and vertices and the extent. Defaults 3142 polygons,
seed 81. The same arguments always give the same file.

Each edge between two cells is subdivided by midpoint displacement to 2^6 .. 2^9 segments (a random depth
per edge), so that a polygon has hundreds to thousands of vertices; the region's rim is a fractal line as
well. Each level moves a midpoint by up to a tenth of its piece's length, so that a line is as rough at every
scale, as a boundary along rivers is, and keeps off its neighbours."""
import math
import random
import sys

import numpy
from osgeo import ogr, osr
from scipy.spatial import Voronoi

folder = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 3142
seed = int(sys.argv[3]) if len(sys.argv) > 3 else 81
# A region of 1,600 x 1,000 km: a county's cell is about 22 km across.
X0, Y0, W, H = 300000.0, 5000000.0, 1600000.0, 1000000.0

rng = numpy.random.default_rng(seed)
seeds = numpy.column_stack((X0 + rng.random(count) * W, Y0 + rng.random(count) * H))
# Two steps of Lloyd's relaxation on the bounded cells make them as even as counties are; the mirrored
# seeds close every cell at the region's rim.


def mirrored(p):
    return numpy.vstack((p, numpy.column_stack((2 * X0 - p[:, 0], p[:, 1])),
                         numpy.column_stack((2 * (X0 + W) - p[:, 0], p[:, 1])),
                         numpy.column_stack((p[:, 0], 2 * Y0 - p[:, 1])),
                         numpy.column_stack((p[:, 0], 2 * (Y0 + H) - p[:, 1]))))


for _ in range(2):
    v = Voronoi(mirrored(seeds))
    for i in range(count):
        region = v.regions[v.point_region[i]]
        seeds[i] = v.vertices[region].mean(axis=0)
vor = Voronoi(mirrored(seeds))
vertices = vor.vertices


def fractal(a, b, depth, r):
    """The points from a to b (both ends included) of a midpoint-displaced line."""
    pts = [a, b]
    amp = 0.1
    for _ in range(depth):
        out = [pts[0]]
        for p, q in zip(pts, pts[1:]):
            dx, dy = q[0] - p[0], q[1] - p[1]
            off = (r.random() * 2 - 1) * amp
            out.append(((p[0] + q[0]) / 2 - dy * off, (p[1] + q[1]) / 2 + dx * off))
            out.append(q)
        pts = out
    return pts


# The line of every ridge between two cells of the region, drawn from its lower vertex number to its higher.
lines = {}
for (p, q), (va, vb) in zip(vor.ridge_points, vor.ridge_vertices):
    if va < 0 or vb < 0 or (p >= count and q >= count):
        continue
    a, b = min(va, vb), max(va, vb)
    r = random.Random(a * 1000003 + b)
    lines[(a, b)] = fractal(tuple(vertices[a]), tuple(vertices[b]), r.randint(6, 9), r)


def ring(i):
    """The closed outline of cell i: its ridges' lines in the order of the cell's vertices."""
    region = vor.regions[vor.point_region[i]]
    out = []
    for k in range(len(region)):
        a, b = region[k], region[(k + 1) % len(region)]
        line = lines[(min(a, b), max(a, b))]
        out.extend(line[:-1] if a < b else line[:0:-1])
    out.append(out[0])
    return out


driver = ogr.GetDriverByName("ESRI Shapefile")
path = folder + "/counties.shp"
driver.DeleteDataSource(path) if ogr.Open(path) else None
ds = driver.CreateDataSource(path)
srs = osr.SpatialReference()
srs.ImportFromEPSG(25832)
layer = ds.CreateLayer("counties", srs, ogr.wkbPolygon)
layer.CreateField(ogr.FieldDefn("NAME", ogr.OFTString))
layer.CreateField(ogr.FieldDefn("FID_", ogr.OFTInteger))
total = 0
names = random.Random(seed)
for i in range(count):
    pts = ring(i)
    # Shapefile rings run clockwise.
    area = sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(pts, pts[1:]))
    if area > 0:
        pts.reverse()
    g = ogr.Geometry(ogr.wkbLinearRing)
    for x, y in pts:
        g.AddPoint_2D(x, y)
    poly = ogr.Geometry(ogr.wkbPolygon)
    poly.AddGeometry(g)
    f = ogr.Feature(layer.GetLayerDefn())
    f.SetField("NAME", "".join(names.choice("aeioulmnrstkbd") for _ in range(8)).capitalize())
    f.SetField("FID_", i + 1)
    f.SetGeometry(poly)
    layer.CreateFeature(f)
    total += len(pts)
ds = None
print("%d polygons, %d vertices, extent %.0f %.0f %.0f %.0f" % (count, total, X0, Y0, X0 + W, Y0 + H))
