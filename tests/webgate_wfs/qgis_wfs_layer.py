"""One QGIS process as a WFS client: the feature type loads as a valid layer; on failure, what QGIS said and
where its answers came from.

qgis_wfs_layer.py <WFS address> <type name>"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "webgate_ogc"))
from qgis_app import qgis_said, start_qgis  # noqa: E402

from qgis.core import QgsDataSourceUri, QgsVectorLayer  # noqa: E402

url, name = sys.argv[1], sys.argv[2]
app = start_qgis()
uri = QgsDataSourceUri()
uri.setParam("url", url)
uri.setParam("typename", name)
uri.setParam("version", "1.1.0")
uri.setParam("srsname", "EPSG:25832")
uri.setParam("restrictToRequestBBOX", "0")
layer = QgsVectorLayer(uri.uri(False), name, "WFS")
valid, said = layer.isValid(), qgis_said()
del layer
app.exitQgis()
if not valid:
    print(name, "is no valid layer;", said)
    sys.exit(1)
print("OK")
