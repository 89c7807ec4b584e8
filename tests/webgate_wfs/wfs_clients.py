"""Real WFS clients against the server of the test session: OWSLib and GDAL's WFS driver.

wfs_clients.py <port> <demo dir> <out dir>: the features must be those of the demo's shapefiles."""
import subprocess
import sys

from osgeo import ogr
from owslib.fes import PropertyIsEqualTo
from owslib.etree import etree
from owslib.wfs import WebFeatureService

ogr.UseExceptions()
port, demo, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
base = "http://127.0.0.1:%d/ogc_wfs" % port

# OWSLib: capabilities, schema, a box and a filter.
wfs = WebFeatureService(base, version="1.1.0", timeout=30)
assert {"Flurstueck", "Gebaeude", "Grenzpunkt"} <= set(wfs.contents), list(wfs.contents)
ft = wfs.contents["Flurstueck"]
assert "25832" in str(ft.crsOptions[0]), ft.crsOptions
lon0, lat0, lon1, lat1 = ft.boundingBoxWGS84
assert 8.6 < lon0 < lon1 < 8.8 and 50.3 < lat0 < lat1 < 50.4, ft.boundingBoxWGS84
schema = wfs.get_schema("Flurstueck")
assert schema["properties"]["FLSTNR"] == "string" and schema["geometry"] == "MultiPolygon", schema
data = wfs.getfeature(typename=["Flurstueck"], bbox=(477300, 5578398, 477330, 5578430)).read()
doc = etree.fromstring(data if isinstance(data, bytes) else data.encode())
members = doc.findall("{http://www.opengis.net/gml}featureMember")
assert 0 < len(members) < 35, len(members)
flt = etree.tostring(PropertyIsEqualTo(propertyname="FLSTNR", literal="102").toXML()).decode()
data = wfs.getfeature(typename=["Flurstueck"], filter="<ogc:Filter xmlns:ogc=\"http://www.opengis.net/ogc\">%s</ogc:Filter>"
                      % flt).read()
doc = etree.fromstring(data if isinstance(data, bytes) else data.encode())
numbers = [e.text for e in doc.iter("{urn:x-tervalo:dorvelian}FLSTNR")]
assert numbers == ["102"], numbers


# GDAL: every feature with the geometry and attributes of the shapefile it came from.
def features(path, layer, fields):
    ds = ogr.Open(path)
    lyr = ds.GetLayerByName(layer) if layer else ds.GetLayer(0)
    got = []
    for f in lyr:
        g = f.GetGeometryRef()
        if ogr.GT_Flatten(g.GetGeometryType()) == ogr.wkbMultiPolygon:
            g = g.GetGeometryRef(0)
        ring = g.GetGeometryRef(0) if ogr.GT_Flatten(g.GetGeometryType()) == ogr.wkbPolygon else g
        # A ring is written from where the work file starts it: the same points, compared as a set.
        pts = sorted((x, y) for x, y, *_ in ring.GetPoints())
        got.append(([str(f.GetField(n)) for n in fields], pts))
    return sorted(got, key=lambda e: (e[0], e[1][0]))


for cls, shp, fields in [("Flurstueck", "flurstuecke", ["FLSTNR", "NUTZUNG"]),
                         ("Gebaeude", "gebaeude", ["FUNKTION", "ADRESSE"]),
                         ("Grenzpunkt", "grenzpunkte", ["PUNKTNR", "ABMARKUNG"])]:
    served = features("WFS:" + base, cls, fields)
    kept = features("%s/%s.shp" % (demo, shp), None, fields)
    assert len(served) == len(kept) > 0, (cls, len(served), len(kept))
    for (sv, sp), (kv, kp) in zip(served, kept):
        assert sv == kv, (cls, sv, kv)
        uniq = sorted(set(kp))
        assert len(sorted(set(sp))) == len(uniq), (cls, sv, sp, kp)
        assert all(abs(a - c) < 1e-6 and abs(b - d) < 1e-6 for (a, b), (c, d) in zip(sorted(set(sp)), uniq)), (cls, sv)

subprocess.run(["ogr2ogr", "-f", "GPKG", out + "/wfs_copy.gpkg", "WFS:" + base, "Gebaeude", "-overwrite"], check=True)
gpkg = ogr.Open(out + "/wfs_copy.gpkg")
copy = gpkg.GetLayer(0)
assert copy.GetFeatureCount() == 32, copy.GetFeatureCount()
print("OK")
