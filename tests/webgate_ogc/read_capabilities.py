"""OWSLib reads a capabilities file: every layer with its CRS and boxes.

read_capabilities.py <file> [version]; the version is 1.3.0 unless given (1.1.1)."""
import sys

from owslib.wms import WebMapService

xml = open(sys.argv[1], "rb").read()
version = sys.argv[2] if len(sys.argv) > 2 else "1.3.0"
wms = WebMapService("http://127.0.0.1:1/ogc_wms", version=version, xml=xml)
names = list(wms.contents)
assert "flur" in names and "gebaeude<&>" in names, names
assert "flur|wald" in names and "flur|acker" in names, names
flur = wms["flur"]
west, south, east, north = flur.boundingBoxWGS84
assert 8.9 < west < east < 9.1 and 51.4 < south < north < 51.5, flur.boundingBoxWGS84
if version == "1.1.1":
    # the old document names the map's own CRS, with the service box in it, and EPSG:4326
    assert sorted(flur.crsOptions) == ["EPSG:25832", "EPSG:4326"], flur.crsOptions
    assert flur.boundingBox == (500000.0, 5700000.0, 501000.0, 5701000.0, "EPSG:25832"), flur.boundingBox
    assert "image/png" in wms.getOperationByName("GetMap").formatOptions
    print("ok", names)
    sys.exit(0)
assert "EPSG:25832" in flur.crsOptions and "EPSG:31467" in flur.crsOptions, flur.crsOptions
assert "CRS:84" in flur.crsOptions, flur.crsOptions
boxes = {b[4]: b[:4] for b in flur.parent.crs_list}
assert boxes["EPSG:25832"] == (500000.0, 5700000.0, 501000.0, 5701000.0), boxes
# written latitude first (1.3.0 axis order of EPSG:4326); OWSLib hands it back as x, y
assert 8.9 < boxes["EPSG:4326"][0] < 9.1 and 51.4 < boxes["EPSG:4326"][1] < 51.5, boxes
assert "image/png" in wms.getOperationByName("GetMap").formatOptions
print("ok", names)
