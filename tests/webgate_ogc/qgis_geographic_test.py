"""QGIS as the client of the demo's WMS 1.3.0 in EPSG:4326, which 1.3.0 writes latitude first: QGIS loads the
layer in that CRS, and its picture of the layer's geographic box is our GetMap of that box.

qgis_geographic_test.py --bin <launcher> --plugins <dirs> --data <dir> --demo <demo folder>"""
import os
import sys
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qgis_app import qgis_said, start_qgis  # noqa: E402

from qgis.core import (QgsCoordinateReferenceSystem, QgsMapRendererSequentialJob,  # noqa: E402
                       QgsMapSettings, QgsRasterLayer, QgsRectangle)
from qgis.PyQt.QtCore import QSize  # noqa: E402
from qgis.PyQt.QtGui import QImage  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_server import run_against_demo  # noqa: E402

app = start_qgis()


def check(port, work, args):
    base = "http://127.0.0.1:%d/ogc_wms?" % port
    layer = QgsRasterLayer("crs=EPSG:4326&format=image/png&layers=musterdorf&styles=&url=%s" % base, "m", "wms")
    assert layer.isValid(), (layer.error().message(), qgis_said())
    assert layer.crs().authid() == "EPSG:4326", layer.crs().authid()
    # The geographic box of the capabilities, as QGIS read it (x is the longitude).
    e = layer.extent()
    assert 8.6 < e.xMinimum() < e.xMaximum() < 8.7 and 50.3 < e.yMinimum() < e.yMaximum() < 50.4, e.toString()
    settings = QgsMapSettings()
    settings.setLayers([layer])
    settings.setDestinationCrs(QgsCoordinateReferenceSystem("EPSG:4326"))
    settings.setOutputSize(QSize(300, 260))
    settings.setExtent(e)
    job = QgsMapRendererSequentialJob(settings)
    job.start()
    job.waitForFinished()
    image = job.renderedImage()
    image.save(os.path.join(work, "qgis_4326.png"))
    # QGIS may widen the extent to the picture's shape: ask ours for the extent QGIS drew.
    v = settings.visibleExtent()
    url = base + ("SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=musterdorf&STYLES=&CRS=EPSG:4326"
                  "&BBOX=%r,%r,%r,%r&WIDTH=%d&HEIGHT=%d&FORMAT=image/png" %
                  (v.yMinimum(), v.xMinimum(), v.yMaximum(), v.xMaximum(), image.width(), image.height()))
    ours = QImage()
    assert ours.loadFromData(urllib.request.urlopen(url, timeout=60).read(), "PNG")
    ours.save(os.path.join(work, "ours_4326.png"))
    # The dark pixels (lines, texts, symbols) of each picture lie within a pixel of dark pixels of the other:
    # QGIS resamples what it fetched.
    def darks(img):
        return {(x, y) for y in range(img.height()) for x in range(img.width())
                if min((img.pixel(x, y) >> s) & 255 for s in (0, 8, 16)) < 96}

    mine, theirs = darks(ours), darks(image)
    assert len(mine) > 0.02 * ours.width() * ours.height(), "our 4326 map is blank"

    def near(a, b):
        return sum(any((x + dx, y + dy) in b for dx in (-1, 0, 1) for dy in (-1, 0, 1)) for x, y in a) / len(a)
    assert near(mine, theirs) > 0.97 and near(theirs, mine) > 0.97, (near(mine, theirs), near(theirs, mine))
    del layer


try:
    run_against_demo('tervalo-qgis-4326.', 'Web-Karte', check)
finally:
    app.exitQgis()
