"""The demo as a web map: the launcher runs the demo's start-up file on a copy of the demo folder, and OWSLib and
GDAL's WMS driver fetch its capabilities, maps and feature info over the server it starts.

demo_wms_test.py --bin <launcher> --plugins <dirs> --data <dir> --demo <demo folder>"""
import json
import os
import subprocess
import sys

from owslib.wms import WebMapService

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_server import run_against_demo  # noqa: E402


def check(port, work, args):
    base = "http://127.0.0.1:%d/ogc_wms" % port
    BOX = (477300.0, 5578398.0, 477564.0, 5578628.0)
    wms = WebMapService(base, version="1.3.0", timeout=90)
    assert "musterdorf" in wms.contents, list(wms.contents)
    layer = wms["musterdorf"]
    assert "EPSG:25832" in layer.crsOptions, layer.crsOptions
    west, south, east, north = layer.boundingBoxWGS84
    assert 8.6 < west < east < 8.7 and 50.3 < south < north < 50.4, layer.boundingBoxWGS84
    assert wms.getOperationByName("GetMap").methods[0]["url"].startswith(base), wms.getOperationByName("GetMap").methods
    img = wms.getmap(layers=["musterdorf"], styles=[""], srs="EPSG:25832", bbox=BOX, size=(528, 460),
                     format="image/png").read()
    assert img[:8] == b"\x89PNG\r\n\x1a\n", img[:200]
    open(os.path.join(work, "demo_wms.png"), "wb").write(img)
    # The parcel 102 lies at the plan's south-west corner; its west boundary runs near x 477320.
    info = wms.getfeatureinfo(layers=["musterdorf"], styles=[""], srs="EPSG:25832", bbox=BOX, size=(264, 230),
                              format="image/png", query_layers=["musterdorf"], info_format="text/html",
                              xy=(21, 210), feature_count=5).read().decode("utf-8")
    assert "<th>FLSTNR</th><td>102</td>" in info, info[:2000]
    tif = os.path.join(work, "demo.tif")
    url = base + ("?SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&LAYERS=musterdorf&STYLES=&SRS=EPSG:25832"
                  "&BBOX=477300,5578398,477564,5578628&WIDTH=264&HEIGHT=230&FORMAT=image/png")
    subprocess.run(["gdal_translate", "-q", "-of", "GTiff", "-outsize", "264", "230", "WMS:" + url, tif], check=True)
    g = json.loads(subprocess.run(["gdalinfo", "-json", tif], check=True, capture_output=True).stdout)
    gt = g["geoTransform"]
    assert g["size"] == [264, 230] and abs(gt[0] - BOX[0]) < 1e-6 and abs(gt[3] - BOX[3]) < 1e-6, (g["size"], gt)
    assert abs(gt[1] - 1) < 1e-9 and abs(gt[5] + 1) < 1e-9, gt
    # GDAL's feature info (GetFeatureInfo of its WMS driver) at (477310.5, 5578407.5): inside parcel 101, whose
    # boundary is the nearest line there (7.2 m; parcel 102's lies 9.6 m away).
    desc = os.path.join(work, "demo_wms.xml")
    with open(desc, "w") as f:
        f.write("<GDAL_WMS><Service name=\"WMS\"><Version>1.1.1</Version><ServerUrl>%s?</ServerUrl>"
                "<SRS>EPSG:25832</SRS><ImageFormat>image/png</ImageFormat>"
                "<Layers>musterdorf</Layers></Service><DataWindow><UpperLeftX>%f</UpperLeftX><UpperLeftY>%f</UpperLeftY>"
                "<LowerRightX>%f</LowerRightX><LowerRightY>%f</LowerRightY><SizeX>264</SizeX><SizeY>230</SizeY>"
                "</DataWindow><BandsCount>3</BandsCount><BlockSizeX>264</BlockSizeX><BlockSizeY>230</BlockSizeY>"
                "</GDAL_WMS>" % (base, BOX[0], BOX[3], BOX[2], BOX[1]))
    report = subprocess.run(["gdallocationinfo", "-xml", "-b", "1", "-geoloc", desc, "477310.5", "5578407.5"],
                            check=True, capture_output=True, text=True).stdout
    import xml.etree.ElementTree as ET
    # GDAL asks the GML form (application/vnd.ogc.gml, announced by the capabilities): the parcel as a feature,
    # whose schema is the feature service's.
    info = ET.fromstring(report).find("BandReport/LocationInfo")
    members = info.findall(".//{http://www.opengis.net/gml}featureMember")
    tvl = "{urn:x-tervalo:dorvelian}"
    assert len(members) == 1, report[:2000]
    parcel = members[0].find(tvl + "Flurstueck")
    assert parcel.find(tvl + "FLSTNR").text == "101" and parcel.find(tvl + "GEMARKUNG").text == "Musterdorf", \
        report[:2000]
    assert info.find("*").get("{http://www.w3.org/2001/XMLSchema-instance}schemaLocation").startswith(
        "urn:x-tervalo:dorvelian %s/ogc_wfs?SERVICE=WFS" % base.split("/ogc_wms")[0]), report[:1000]


run_against_demo('tervalo-demo-wms.', 'Web-Karte', check)
