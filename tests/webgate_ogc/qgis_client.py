"""QGIS as the WMS client of the test session's server: the layers of the capabilities load as valid WMS
layers in the map's CRS, and QGIS's rendering of a box matches our own GetMap of that box.

qgis_client.py <port> <out dir>"""
import os
import sys
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qgis_app import qgis_said, start_qgis  # noqa: E402

from qgis.core import (QgsCoordinateReferenceSystem, QgsMapRendererSequentialJob, QgsMapSettings,
                       QgsRasterLayer, QgsRectangle)
from qgis.PyQt.QtCore import QSize
from qgis.PyQt.QtGui import QImage

port, out = int(sys.argv[1]), sys.argv[2]
base = "http://127.0.0.1:%d/ogc_wms?" % port
BOX = (477300.0, 5578400.0, 477564.0, 5578628.0)

app = start_qgis()
layers = {}
for name in ["flur", "haeuser"]:
    uri = "crs=EPSG:25832&format=image/png&layers=%s&styles=&url=%s" % (name, base)
    layer = QgsRasterLayer(uri, name, "wms")
    assert layer.isValid(), (name, layer.error().message(), qgis_said())
    assert layer.crs().authid() == "EPSG:25832", layer.crs().authid()
    layers[name] = layer
# The layer's extent is the box the capabilities advertise.
e = layers["flur"].extent()
assert abs(e.xMinimum() - 477300) < 1 and abs(e.yMaximum() - 5578628) < 1, e.toString()

settings = QgsMapSettings()
settings.setLayers([layers["flur"]])
settings.setDestinationCrs(QgsCoordinateReferenceSystem("EPSG:25832"))
settings.setOutputSize(QSize(264, 228))
settings.setExtent(QgsRectangle(*BOX))
job = QgsMapRendererSequentialJob(settings)
job.start()
job.waitForFinished()
image = job.renderedImage()
image.save(out + "/qgis.png")

ours = QImage()
url = base + ("SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=flur&STYLES=&CRS=EPSG:25832&BBOX=%f,%f,%f,%f"
              "&WIDTH=264&HEIGHT=228&FORMAT=image/png" % BOX)
assert ours.loadFromData(urllib.request.urlopen(url, timeout=30).read(), "PNG")
assert (image.width(), image.height()) == (ours.width(), ours.height()), (image.width(), image.height())
differing = 0
for y in range(ours.height()):
    for x in range(ours.width()):
        a, b = image.pixel(x, y), ours.pixel(x, y)
        if max(abs(((a >> s) & 255) - ((b >> s) & 255)) for s in (0, 8, 16)) > 48:
            differing += 1
share = differing / (ours.width() * ours.height())
assert share < 0.02, "QGIS's picture differs from our GetMap in %.1f %% of the pixels" % (share * 100)
app.exitQgis()
print("OK")
