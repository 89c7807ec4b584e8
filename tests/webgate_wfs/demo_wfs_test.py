"""The demo as a feature service: the launcher runs the demo's start-up file on a copy of the demo folder, and
OWSLib and GDAL's WFS driver read its parcels, buildings and boundary points over the server it starts.

demo_wfs_test.py --bin <launcher> --plugins <dirs> --data <dir> --demo <demo folder>"""
import os
import sys

from osgeo import ogr
from owslib.wfs import WebFeatureService

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "webgate_ogc"))
from demo_server import run_against_demo  # noqa: E402

ogr.UseExceptions()


def check(port, work, args):
    base = "http://127.0.0.1:%d/ogc_wfs" % port
    wfs = WebFeatureService(base, version="1.1.0", timeout=60)
    assert {"Flurstueck", "Gebaeude", "Grenzpunkt"} <= set(wfs.contents), list(wfs.contents)
    ds = ogr.Open("WFS:" + base)
    for name, count, kind in [("Flurstueck", 35, ogr.wkbMultiPolygon), ("Gebaeude", 32, ogr.wkbMultiPolygon),
                              ("Grenzpunkt", 71, ogr.wkbPoint)]:
        lyr = ds.GetLayerByName(name)
        feats = list(lyr)
        assert len(feats) == count, (name, len(feats))
        assert all(f.GetGeometryRef() and ogr.GT_Flatten(f.GetGeometryRef().GetGeometryType()) == kind for f in feats), name
    numbers = sorted(f.GetField("FLSTNR") for f in ds.GetLayerByName("Flurstueck"))
    shp = ogr.Open(os.path.join(args.demo, "flurstuecke.shp"))
    assert numbers == sorted(f.GetField("FLSTNR") for f in shp.GetLayer(0)), numbers
    # Every attribute with its value as GDAL reads the shapefile: numbers as numbers (an integer field read
    # as binary gave 14647 for 790).
    for name, source in [("Flurstueck", "flurstuecke.shp"), ("Gebaeude", "gebaeude.shp"),
                         ("Grenzpunkt", "grenzpunkte.shp")]:
        src_ds = ogr.Open(os.path.join(args.demo, source))  # kept: a layer lives only as long as its source
        src = src_ds.GetLayer(0)
        defn = src.GetLayerDefn()
        fields = [(defn.GetFieldDefn(i).GetName(), defn.GetFieldDefn(i).GetType() in (ogr.OFTInteger, ogr.OFTReal))
                  for i in range(defn.GetFieldCount())]

        def row(f):
            # an empty field is no attribute of the object: both read as none
            out = []
            for field, numeric in fields:
                v = f.GetField(field) if f.GetFieldIndex(field) >= 0 else None
                out.append(None if v in (None, "") else float(v) if numeric else v)
            return tuple(out)

        want = sorted((row(f) for f in src), key=repr)
        got = sorted((row(f) for f in ds.GetLayerByName(name)), key=repr)
        assert got == want, (name, [(g, w) for g, w in zip(got, want) if g != w][:3])


run_against_demo('tervalo-demo-wfs.', 'Objekte:', check)
