"""QGIS (headless, a profile of its own) edits a served shapefile through the WFS as a user does in an editing
session: a new NAME for the feature with NR 1 and its second vertex moved by (1.25, -0.75). Prints "OK" after
both changes were taken; on failure, what QGIS said.

own_file_qgis.py <WFS address> <user> <password>"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "webgate_ogc"))
from qgis_app import qgis_said, start_qgis  # noqa: E402

from qgis.core import QgsDataSourceUri, QgsGeometry, QgsVectorLayer, QgsVectorDataProvider  # noqa: E402

url, user, password = sys.argv[1:4]
app = start_qgis()
uri = QgsDataSourceUri()
uri.setParam("url", url)
uri.setParam("typename", "Parzellen")
uri.setParam("version", "1.1.0")
uri.setParam("srsname", "EPSG:25832")
uri.setParam("restrictToRequestBBOX", "0")
uri.setUsername(user)
uri.setPassword(password)
layer = QgsVectorLayer(uri.uri(False), "Parzellen", "WFS")
provider = layer.dataProvider()
failed = None
if not layer.isValid():
    failed = "no valid layer"
elif not provider.capabilities() & QgsVectorDataProvider.ChangeAttributeValues:
    failed = "the layer cannot be edited"
else:
    feature = [f for f in layer.getFeatures() if f["NR"] == 1][0]
    if not provider.changeAttributeValues({feature.id(): {layer.fields().indexOf("NAME"): "aus QGIS"}}):
        failed = "the attribute change was refused"
    geometry = QgsGeometry(feature.geometry())
    vertex = geometry.vertexAt(1)
    geometry.moveVertex(vertex.x() + 1.25, vertex.y() - 0.75, 1)
    if not failed and not provider.changeGeometryValues({feature.id(): geometry}):
        failed = "the geometry change was refused"
said = qgis_said()
del layer
app.exitQgis()
if failed:
    print(failed + ";", said)
    sys.exit(1)
print("OK")
