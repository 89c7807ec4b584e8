"""QGIS (headless) as a client of the demo's feature service: every feature type loads as a WFS layer with the
feature count, the attributes and the extent that QGIS's own shapefile reader gives for the demo's files.

demo_qgis_test.py --bin <launcher> --plugins <dirs> --data <dir> --demo <demo folder>"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "webgate_ogc"))
from qgis_app import qgis_said, start_qgis  # noqa: E402

from qgis.core import QgsDataSourceUri, QgsVectorLayer  # noqa: E402

from demo_server import run_against_demo  # noqa: E402


def rows(layer, fields):
    """The features' values of the named fields, numbers as numbers, empty values as none, in a fixed order."""
    out = []
    for f in layer.getFeatures():
        row = []
        for name, numeric in fields:
            v = f[name] if layer.fields().indexOf(name) >= 0 else None
            if v is None or v == "" or (hasattr(v, "isNull") and v.isNull()):
                row.append(None)
            else:
                row.append(float(v) if numeric else str(v))
        out.append(tuple(row))
    return sorted(out, key=repr)


# QGIS lives for the whole run: its layers go before it does.
app = start_qgis()


def check(port, work, args):
    served = shp = None
    try:
        for name, source in [("Flurstueck", "flurstuecke.shp"), ("Gebaeude", "gebaeude.shp"),
                             ("Grenzpunkt", "grenzpunkte.shp")]:
            uri = QgsDataSourceUri()
            uri.setParam("url", "http://127.0.0.1:%d/ogc_wfs" % port)
            uri.setParam("typename", name)
            uri.setParam("version", "1.1.0")
            uri.setParam("srsname", "EPSG:25832")
            uri.setParam("restrictToRequestBBOX", "0")
            served = QgsVectorLayer(uri.uri(False), name, "WFS")
            assert served.isValid(), (name, served.error().message(), qgis_said())
            shp = QgsVectorLayer(os.path.join(args.demo, source), source, "ogr")
            assert shp.isValid(), source
            assert served.crs().authid() == "EPSG:25832", (name, served.crs().authid())
            count = sum(1 for _ in served.getFeatures())
            assert count == shp.featureCount(), (name, count, shp.featureCount(), qgis_said())
            fields = [(f.name(), f.isNumeric()) for f in shp.fields()]
            missing = [n for n, _ in fields if served.fields().indexOf(n) < 0]
            assert not missing, (name, missing, [f.name() for f in served.fields()])
            got, want = rows(served, fields), rows(shp, fields)
            assert got == want, (name, [(g, w) for g, w in zip(got, want) if g != w][:3])
            # The extent of what was read.
            served.updateExtents()
            a, b = served.extent(), shp.extent()
            for u, v in [(a.xMinimum(), b.xMinimum()), (a.yMinimum(), b.yMinimum()), (a.xMaximum(), b.xMaximum()),
                         (a.yMaximum(), b.yMaximum())]:
                assert abs(u - v) < 0.01, (name, a.toString(), b.toString())
    finally:
        del served, shp


run_against_demo('tervalo-demo-qgis.', 'Objekte:', check)
app.exitQgis()
