"""The demo's WMS in geographic coordinates as OWSLib and GDAL ask them: EPSG:4326 in 1.1.1 (longitude first)
and CRS:84 in 1.3.0 are announced; a map of one geographic box is the same picture asked in 1.1.1 EPSG:4326,
1.3.0 CRS:84 and 1.3.0 EPSG:4326 (latitude first, as OWSLib swaps it), and GDAL's WMS driver places each of
them on that box.

wms_geographic_test.py --bin <launcher> --plugins <dirs> --data <dir> --demo <demo folder>"""
import os
import subprocess
import sys

from osgeo import gdal
from owslib.wms import WebMapService

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_server import run_against_demo  # noqa: E402

gdal.UseExceptions()


def pixels(work, name, data):
    path = os.path.join(work, name + ".png")
    with open(path, "wb") as f:
        f.write(data)
    ds = gdal.Open(path)
    return ds.ReadRaster()


def check(port, work, args):
    base = "http://127.0.0.1:%d/ogc_wms" % port
    old = WebMapService(base, version="1.1.1", timeout=60)
    new = WebMapService(base, version="1.3.0", timeout=60)
    assert "EPSG:4326" in old["musterdorf"].crsOptions, old["musterdorf"].crsOptions
    assert "CRS:84" in new["musterdorf"].crsOptions, new["musterdorf"].crsOptions
    # The middle of the layer's geographic box (longitude, latitude).
    x1, y1, x2, y2 = old["musterdorf"].boundingBoxWGS84
    box = (x1 + (x2 - x1) * 0.2, y1 + (y2 - y1) * 0.2, x1 + (x2 - x1) * 0.8, y1 + (y2 - y1) * 0.8)
    size = (180, 200)
    maps = {}
    for name, wms, crs in (("v111", old, "EPSG:4326"), ("crs84", new, "CRS:84"), ("v130", new, "EPSG:4326")):
        answer = wms.getmap(layers=["musterdorf"], styles=[""], srs=crs, bbox=box, size=size, format="image/png")
        assert answer.info()["Content-Type"] == "image/png", (name, answer.info()["Content-Type"], answer.read()[:300])
        maps[name] = pixels(work, name, answer.read())
    assert maps["v111"] == maps["crs84"] == maps["v130"], "the three pictures of one box differ"
    assert len(set(maps["v111"])) > 1, "the map is blank"
    # Latitude first in CRS:84 is another place: not the same picture.
    wrong = new.getmap(layers=["musterdorf"], styles=[""], srs="CRS:84", bbox=(box[1], box[0], box[3], box[2]),
                       size=size, format="image/png").read()
    assert pixels(work, "wrong", wrong) != maps["crs84"]
    # GDAL's WMS driver: the picture lies on the asked box, longitude east, latitude north.
    for version, crs, order in (("1.1.1", "SRS=EPSG:4326", box), ("1.3.0", "CRS=CRS:84", box),
                                ("1.3.0", "CRS=EPSG:4326", (box[1], box[0], box[3], box[2]))):
        url = ("WMS:%s?SERVICE=WMS&VERSION=%s&REQUEST=GetMap&LAYERS=musterdorf&STYLES=&%s&BBOX=%s&FORMAT=image/png"
               % (base, version, crs, ",".join(repr(v) for v in order)))
        tif = os.path.join(work, "geo.tif")
        subprocess.run(["gdal_translate", "-q", "-of", "GTiff", "-outsize", str(size[0]), str(size[1]), url, tif],
                       check=True, timeout=60)
        ds = gdal.Open(tif)
        gt = ds.GetGeoTransform()
        assert abs(gt[0] - box[0]) < 1e-9 and abs(gt[3] - box[3]) < 1e-9, (version, crs, gt, box)
        assert abs(gt[0] + gt[1] * size[0] - box[2]) < 1e-9 and abs(gt[3] + gt[5] * size[1] - box[1]) < 1e-9, gt
        assert len(set(ds.ReadRaster())) > 1, (version, crs, "GDAL's picture is blank")
    print("OK")


run_against_demo("tervalo-wms-geographic.", "Objekte:", check)
