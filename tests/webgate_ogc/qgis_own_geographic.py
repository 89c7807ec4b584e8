"""QGIS (headless, a profile of its own) as the WMS 1.3.0 client of a served geographic file: it loads the layer
in the file's CRS with the box the capabilities give (latitude first in the document, longitude as QGIS's x)
and draws what our GetMap of the box it drew draws.

qgis_own_geographic.py <port> <out dir> <layer> <CRS> <lon1> <lat1> <lon2> <lat2>"""
import os
import sys
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qgis_app import qgis_said, start_qgis  # noqa: E402

from qgis.core import (QgsCoordinateReferenceSystem, QgsMapRendererSequentialJob,  # noqa: E402
                       QgsMapSettings, QgsRasterLayer, QgsRectangle)
from qgis.PyQt.QtCore import QSize  # noqa: E402
from qgis.PyQt.QtGui import QImage  # noqa: E402

port, out, name, crs = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
lon1, lat1, lon2, lat2 = (float(v) for v in sys.argv[5:9])
base = "http://127.0.0.1:%d/ogc_wms?" % port
app = start_qgis()
layer = QgsRasterLayer("crs=%s&format=image/png&layers=%s&styles=&url=%s" % (crs, name, base), name, "wms")
assert layer.isValid(), (layer.error().message(), qgis_said())
e = layer.extent()
assert lon1 < e.xMinimum() < e.xMaximum() < lon2 and lat1 < e.yMinimum() < e.yMaximum() < lat2, e.toString()
W, H = 300, 240
settings = QgsMapSettings()
settings.setLayers([layer])
settings.setDestinationCrs(QgsCoordinateReferenceSystem(crs))
settings.setOutputSize(QSize(W, H))
settings.setExtent(QgsRectangle(lon1, lat1, lon2, lat2))
job = QgsMapRendererSequentialJob(settings)
job.start()
job.waitForFinished()
drawn = job.renderedImage()
drawn.save(os.path.join(out, "qgis_%s.png" % name))
v = settings.visibleExtent()
url = base + ("SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=%s&STYLES=&CRS=%s&BBOX=%r,%r,%r,%r&WIDTH=%d"
              "&HEIGHT=%d&FORMAT=image/png" % (name, crs, v.yMinimum(), v.xMinimum(), v.yMaximum(), v.xMaximum(),
                                               drawn.width(), drawn.height()))
ours = QImage()
assert ours.loadFromData(urllib.request.urlopen(url, timeout=60).read(), "PNG")


def darks(img):
    return {(x, y) for y in range(img.height()) for x in range(img.width())
            if min((img.pixel(x, y) >> s) & 255 for s in (0, 8, 16)) < 110}


def near(a, b):
    return sum(any((x + dx, y + dy) in b for dx in (-1, 0, 1) for dy in (-1, 0, 1)) for x, y in a) / max(1, len(a))


a, b = darks(ours), darks(drawn)
assert len(b) > 0.01 * W * H, "QGIS drew nothing (%d dark pixels)" % len(b)
assert near(a, b) > 0.97 and near(b, a) > 0.97, (near(a, b), near(b, a))
del layer
app.exitQgis()
print("OK")
