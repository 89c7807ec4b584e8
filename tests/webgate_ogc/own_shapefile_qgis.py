"""QGIS (headless, a profile of its own) as the client of a user's shapefile served by ServeShapefile: the WMS
layer loads from the capabilities with the box of its data and draws the parcels where they lie (the picture
is our GetMap of that box), and the WFS layer reads every feature with the table's types.

own_shapefile_qgis.py <port> <out dir> <data box as JSON> <data box in WGS84 as JSON>"""
import json
import os
import sys
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qgis_app import qgis_said, start_qgis  # noqa: E402

from qgis.core import (QgsCoordinateReferenceSystem, QgsMapRendererSequentialJob,  # noqa: E402
                       QgsMapSettings, QgsRasterLayer, QgsRectangle, QgsVectorLayer)
from qgis.PyQt.QtCore import QSize, QVariant  # noqa: E402
from qgis.PyQt.QtGui import QImage  # noqa: E402

port, out = int(sys.argv[1]), sys.argv[2]
box = json.loads(sys.argv[3])
base = "http://127.0.0.1:%d" % port

app = start_qgis()

wms = QgsRasterLayer("crs=EPSG:25832&format=image/png&layers=parzellen&styles=&url=%s/ogc_wms?" % base,
                     "parzellen", "wms")
assert wms.isValid(), (wms.error().message(), qgis_said())
e = wms.extent()
# The layer's extent is the box of its data, not the demo's.
assert abs(e.xMinimum() - box[0]) < 1 and abs(e.yMinimum() - box[1]) < 1 and abs(e.xMaximum() - box[2]) < 1 \
    and abs(e.yMaximum() - box[3]) < 1, (e.toString(), box)

W, H = 240, 200
settings = QgsMapSettings()
settings.setLayers([wms])
settings.setDestinationCrs(QgsCoordinateReferenceSystem("EPSG:25832"))
settings.setOutputSize(QSize(W, H))
settings.setExtent(e)  # zoom to the layer, as a user does
job = QgsMapRendererSequentialJob(settings)
job.start()
job.waitForFinished()
image = job.renderedImage()
image.save(out + "/qgis_parzellen.png")
shown = settings.visibleExtent()
drawn = sum(1 for y in range(H) for x in range(W) if (image.pixel(x, y) & 0xFF) < 250)
assert drawn > 0.01 * W * H, "QGIS drew nothing where the data lie (%d pixels)" % drawn
ours = QImage()
url = base + ("/ogc_wms?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=parzellen&STYLES=&CRS=EPSG:25832"
              "&BBOX=%f,%f,%f,%f&WIDTH=%d&HEIGHT=%d&FORMAT=image/png" % (shown.xMinimum(), shown.yMinimum(),
                                                                      shown.xMaximum(), shown.yMaximum(), W, H))
assert ours.loadFromData(urllib.request.urlopen(url, timeout=30).read(), "PNG")
differing = 0
for y in range(H):
    for x in range(W):
        a, b = image.pixel(x, y), ours.pixel(x, y)
        if max(abs(((a >> s) & 255) - ((b >> s) & 255)) for s in (0, 8, 16)) > 48:
            differing += 1
assert differing < 0.02 * W * H, "QGIS's picture differs from our GetMap in %d pixels" % differing

wfs = QgsVectorLayer("pagingEnabled='false' typename='Parzellen' url='%s/ogc_wfs' version='1.1.0'" % base,
                     "Parzellen", "WFS")
assert wfs.isValid(), qgis_said()
assert wfs.featureCount() == 30, (wfs.featureCount(), qgis_said())
fields = {f.name(): f.type() for f in wfs.fields()}
assert fields.get("wert") == QVariant.Double, fields
assert fields.get("anzahl") in (QVariant.Int, QVariant.LongLong), fields
# QGIS's WFS reader takes xsd:dateTime as a date and time but xsd:date as a text (GDAL reads it as a date).
assert fields.get("datum") in (QVariant.Date, QVariant.String), fields
assert fields.get("NAME") == QVariant.String, fields
values = {f["NR"]: (f["wert"], f["datum"] if isinstance(f["datum"], str) else f["datum"].toString("yyyy-MM-dd"))
          for f in wfs.getFeatures()}
assert len(values) == 30 and abs(values[1][0] - (1 * 1.25 - 3.5)) < 1e-9 and values[1][1] == "2024-02-02", values
x = wfs.extent()
assert abs(x.xMinimum() - box[0]) < 1e-6 and abs(x.yMaximum() - box[3]) < 1e-6, x.toString()
app.exitQgis()
print("OK")
