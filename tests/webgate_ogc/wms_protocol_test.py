"""The demo's WMS as the protocol has it, for every version it announces (1.3.0 and 1.1.1): every announced
format in every announced CRS, the axis order of EPSG:4326 in 1.3.0 against 1.1.1, parameter names in any
case, version negotiation, and the refusals as OGC exception reports (code, HTTP status, media type, valid
against the exception schema), with MapServer on the demo's shapefiles as the peer for the codes. The picture
of the demo is compared with the kept reference.

wms_protocol_test.py --bin <launcher> --plugins <dirs> --data <dir> --demo <demo folder> --schemas <dir>
    --reference <png>"""
import argparse
import io
import os
import subprocess
import sys
import urllib.parse
import xml.etree.ElementTree as ET

from owslib.util import ServiceException
from owslib.wms import WebMapService

_own = argparse.ArgumentParser()
_own.add_argument("--schemas", required=True)
_own.add_argument("--reference", required=True)
_mine = _own.parse_known_args()[0]
SCHEMAS, REFERENCE = _mine.schemas, _mine.reference
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_server import get, lint, run_against_demo  # noqa: E402

BOX = "477300,5578398,477564,5578628"
OGC = "{http://www.opengis.net/ogc}"


def exception(version, status, media, body):
    """The code of an exception report, after checking its form: status 400, the version's media type, valid
    against the version's schema or DTD."""
    assert status == 400, (status, body[:300])
    if version == "1.1.1":
        assert media == "application/vnd.ogc.se_xml", media
        ok, why = lint(body, "--dtdvalid", SCHEMAS + "/exception_1_1_1.dtd")
        root = ET.fromstring(body)
        assert root.tag == "ServiceExceptionReport" and root.get("version") == "1.1.1", body
        found = root.find("ServiceException")
    else:
        assert media == "text/xml", media
        ok, why = lint(body, "--schema", SCHEMAS + "/exceptions_1_3_0.xsd")
        root = ET.fromstring(body)
        found = root.find(OGC + "ServiceException")
    assert ok, why + body.decode("utf-8", "replace")
    assert found is not None and found.text, body
    return found.get("code")


def mapserver_code(work, version, query):
    """MapServer's exception code for the same request on the demo's shapefiles; none when it gives none."""
    mapfile = os.path.join(work, "peer.map")
    if not os.path.exists(mapfile):
        with open(mapfile, "w") as f:
            f.write('MAP\n NAME "demo"\n EXTENT %s\n SIZE 400 348\n PROJECTION "init=epsg:25832" END\n'
                    ' WEB METADATA "wms_title" "demo" "wms_onlineresource" "http://127.0.0.1/?" "wms_srs" '
                    '"EPSG:25832 EPSG:4326" "wms_enable_request" "*" END END\n'
                    ' LAYER NAME "musterdorf" TYPE LINE DATA "%s" STATUS ON TEMPLATE "x"'
                    ' PROJECTION "init=epsg:25832" END METADATA "wms_title" "musterdorf" END\n'
                    '  CLASS STYLE COLOR 0 0 0 END END\n END\nEND\n' % (BOX.replace(",", " "),
                                                                        os.path.join(work, "flurstuecke")))
        with open(os.path.join(work, "peer.conf"), "w") as f:
            f.write('CONFIG\n ENV\n  MS_MAP_PATTERN "."\n END\nEND\n')
    env = dict(os.environ, MAPSERVER_CONFIG_FILE=os.path.join(work, "peer.conf"), MS_MAPFILE=mapfile,
               REQUEST_METHOD="GET", QUERY_STRING=query)
    out = subprocess.run(["mapserv"], env=env, capture_output=True, timeout=60).stdout
    body = out[out.find(b"<?xml"):]
    assert out.find(b"<?xml") >= 0, ("MapServer answered no exception report", query, out[:300])
    root = ET.fromstring(body)
    found = root.find(OGC + "ServiceException") if version == "1.3.0" else root.find("ServiceException")
    code = found.get("code") if found is not None else None
    # MapServer names the 1.3.0 code by its 1.1.1 name.
    return "InvalidCRS" if version == "1.3.0" and code == "InvalidSRS" else code


def png(body):
    assert body[:8] == b"\x89PNG\r\n\x1a\n", body[:200]
    return body


def pixels(data):
    from PIL import Image
    import numpy
    return numpy.asarray(Image.open(io.BytesIO(data)).convert("RGB")).astype(float)


def check(port, work, args):
    base = "http://127.0.0.1:%d/ogc_wms" % port

    # Every version the service announces: OWSLib reads it, and every announced format in every announced
    # CRS of the layer is a picture of that format and size.
    for version in ("1.3.0", "1.1.1"):
        wms = WebMapService(base, version=version, timeout=60)
        assert wms.identification.version == version, wms.identification.version
        layer = wms["musterdorf"]
        formats = wms.getOperationByName("GetMap").formatOptions
        assert formats == ["image/png", "image/jpeg"], formats
        assert "EPSG:25832" in layer.crsOptions, layer.crsOptions
        for crs in layer.crsOptions:
            for fmt in formats:
                img = wms.getmap(layers=["musterdorf"], styles=[""], srs=crs, format=fmt, size=(200, 174),
                                 bbox=layer.boundingBoxWGS84 if crs == "EPSG:4326" else
                                 tuple(float(v) for v in BOX.split(",")))
                body = img.read()
                assert img.info()["Content-Type"] == fmt, (version, crs, fmt, img.info()["Content-Type"], body[:200])
                from PIL import Image
                got = Image.open(io.BytesIO(body))
                assert got.format == {"image/png": "PNG", "image/jpeg": "JPEG"}[fmt] and got.size == (200, 174), \
                    (version, crs, fmt, got.format, got.size)

    # EPSG:4326 in 1.3.0 is latitude first: the map of the layer's geographic box is the map of its UTM box
    # as GDAL's warper puts it into that grid; the same numbers longitude first are another place (blank).
    wms = WebMapService(base, version="1.3.0", timeout=60)
    west, south, east, north = wms["musterdorf"].boundingBoxWGS84
    status, media, geo = get(base + "?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=musterdorf&STYLES="
                             "&CRS=EPSG:4326&BBOX=%r,%r,%r,%r&WIDTH=300&HEIGHT=260&FORMAT=image/png" %
                             (south, west, north, east))
    assert status == 200 and media == "image/png", (status, geo[:300])
    with open(os.path.join(work, "wms_4326.png"), "wb") as f:
        f.write(png(geo))
    status, media, utm = get(base + "?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=musterdorf&STYLES="
                             "&CRS=EPSG:25832&BBOX=%s&WIDTH=300&HEIGHT=261&FORMAT=image/png" % BOX)
    utm_file, want_file = os.path.join(work, "wms_utm.png"), os.path.join(work, "wms_4326_want.tif")
    with open(utm_file, "wb") as f:
        f.write(png(utm))
    x1, y1, x2, y2 = (float(v) for v in BOX.split(","))
    subprocess.run(["gdal_translate", "-q", "-a_srs", "EPSG:25832", "-a_ullr", str(x1), str(y2), str(x2), str(y1),
                    utm_file, utm_file + ".tif"], check=True)
    subprocess.run(["gdalwarp", "-q", "-overwrite", "-r", "bilinear", "-t_srs", "EPSG:4326", "-te", repr(west),
                    repr(south), repr(east), repr(north), "-ts", "300", "260", "-dstnodata", "255",
                    utm_file + ".tif", want_file], check=True)
    from osgeo import gdal
    import numpy
    warped = gdal.Open(want_file)  # kept: a band lives only as long as its dataset
    want = numpy.dstack([warped.GetRasterBand(b + 1).ReadAsArray() for b in range(3)]).astype(float)
    have = pixels(geo)
    dark_want, dark_have = want.min(axis=2) < 96, have.min(axis=2) < 96
    assert dark_have.mean() > 0.02, "the 4326 map is blank"

    def near(a, b):
        """The share of a's dark pixels with a dark pixel of b within two pixels."""
        grown = numpy.zeros_like(b)
        for dy in range(-2, 3):
            for dx in range(-2, 3):
                grown |= numpy.roll(numpy.roll(b, dy, axis=0), dx, axis=1)
        return (a & grown).sum() / max(1, a.sum())
    assert near(dark_have, dark_want) > 0.95 and near(dark_want, dark_have) > 0.95, \
        (near(dark_have, dark_want), near(dark_want, dark_have))
    # A GetMap with an SLD in EPSG:4326 is warped as well: a filter that selects nothing draws the plain map.
    sld = ("<StyledLayerDescriptor version=\"1.0.0\"><NamedLayer><Name>musterdorf</Name><UserStyle><FeatureTypeStyle>"
           "<Rule><ogc:Filter><ogc:PropertyIsEqualTo><ogc:PropertyName>FLSTNR</ogc:PropertyName><ogc:Literal>0"
           "</ogc:Literal></ogc:PropertyIsEqualTo></ogc:Filter></Rule></FeatureTypeStyle></UserStyle></NamedLayer>"
           "</StyledLayerDescriptor>")
    status, media, styled = get(base + "?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=musterdorf&STYLES="
                                "&CRS=EPSG:4326&BBOX=%r,%r,%r,%r&WIDTH=300&HEIGHT=260&FORMAT=image/png&SLD_BODY=%s" %
                                (south, west, north, east, urllib.parse.quote(sld)))
    assert status == 200 and media == "image/png", (status, styled[:300])
    with open(os.path.join(work, "wms_4326_sld.png"), "wb") as f:
        f.write(styled)
    # (the SLD step fades what its filter did not select: lines are grey there)
    drawn_styled, drawn_plain = pixels(png(styled)).min(axis=2) < 215, have.min(axis=2) < 215
    assert drawn_styled.mean() > 0.02, "the SLD map in 4326 is blank"
    assert near(drawn_styled, drawn_plain) > 0.97 and near(drawn_plain, drawn_styled) > 0.97, \
        (near(drawn_styled, drawn_plain), near(drawn_plain, drawn_styled))
    status, media, swapped = get(base + "?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=musterdorf&STYLES="
                                 "&CRS=EPSG:4326&BBOX=%r,%r,%r,%r&WIDTH=300&HEIGHT=260&FORMAT=image/png" %
                                 (west, south, east, north))
    assert status == 200 and (pixels(swapped).min(axis=2) < 96).mean() < 0.001, "longitude first drew the map"
    # GDAL's WMS driver on the same 1.3.0 EPSG:4326 layer: it asks its own tiles (latitude first, as it must) and
    # georeferences them longitude first; what it draws lies on our map. (It resamples from its own, finer
    # requests, so it has fewer dark pixels than ours: checked one way only.)
    gdal_file = os.path.join(work, "wms_4326_gdal.png")
    subprocess.run(["gdal_translate", "-q", "-of", "PNG", "-outsize", "300", "260",
                    "WMS:%s?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=musterdorf&CRS=EPSG:4326"
                    "&BBOX=%r,%r,%r,%r" % (base, south, west, north, east), gdal_file], check=True, timeout=60)
    by_gdal = gdal.Open(gdal_file)
    left, step_x, _, top, _, step_y = by_gdal.GetGeoTransform()
    assert abs(left - west) < 1e-7 and abs(top - north) < 1e-7 and abs(left + 300 * step_x - east) < 1e-7 and \
        abs(top + 260 * step_y - south) < 1e-7, by_gdal.GetGeoTransform()
    dark_gdal = numpy.dstack([by_gdal.GetRasterBand(b + 1).ReadAsArray()
                              for b in range(3)]).astype(float).min(axis=2) < 96
    assert dark_gdal.mean() > 0.01 and near(dark_gdal, dark_have) > 0.95, (dark_gdal.mean(),
                                                                             near(dark_gdal, dark_have))

    # The demo's map as OWSLib fetches it, against the kept picture, in both versions alike.
    wms = WebMapService(base, version="1.3.0", timeout=60)
    got = png(wms.getmap(layers=["musterdorf"], styles=[""], srs="EPSG:25832",
                         bbox=tuple(float(v) for v in BOX.split(",")), size=(264, 230), format="image/png").read())
    with open(os.path.join(work, "wms_protocol.png"), "wb") as f:
        f.write(got)
    diff = abs(pixels(got) - pixels(open(REFERENCE, "rb").read())).max(axis=2)
    assert (diff > 64).mean() < 0.01, "the map differs from the kept picture in %.1f %% of the pixels" % (
        (diff > 64).mean() * 100)
    old = WebMapService(base, version="1.1.1", timeout=60)
    assert old.getmap(layers=["musterdorf"], styles=[""], srs="EPSG:25832",
                      bbox=tuple(float(v) for v in BOX.split(",")), size=(264, 230),
                      format="image/png").read() == got, "1.1.1 and 1.3.0 draw the same box differently"

    # Parameter names in any case (the values of REQUEST, SERVICE and FORMAT too).
    upper = get(base + "?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=musterdorf&STYLES=&CRS=EPSG:25832"
                "&BBOX=%s&WIDTH=120&HEIGHT=104&FORMAT=image/png" % BOX)
    lower = get(base + "?service=wms&version=1.3.0&request=getmap&layers=musterdorf&styles=&crs=EPSG:25832"
                "&bbox=%s&width=120&height=104&format=IMAGE/PNG" % BOX)
    mixed = get(base + "?Service=WMS&Version=1.3.0&Request=GetMap&Layers=musterdorf&Styles=&Crs=EPSG:25832"
                "&BBox=%s&Width=120&Height=104&Format=image/png" % BOX)
    assert upper[0] == lower[0] == mixed[0] == 200 and png(upper[2]) == lower[2] == mixed[2], (upper[:2], lower[:2])
    status, media, body = get(base + "?service=WMS&request=getcapabilities&version=1.1.1")
    assert status == 200 and b'<WMT_MS_Capabilities version="1.1.1">' in body, body[:300]

    # Version negotiation: a higher version than any gets the highest, one between two the lower.
    for asked, root in [("2.0.0", b'<WMS_Capabilities version="1.3.0"'),
                        ("1.2.0", b'<WMT_MS_Capabilities version="1.1.1">')]:
        status, media, body = get(base + "?SERVICE=WMS&REQUEST=GetCapabilities&VERSION=" + asked)
        assert status == 200 and root in body, (asked, status, body[:300])

    # Feature info in both versions: the parcel at the pixel, I/J against X/Y.
    for version, pixel in [("1.3.0", "I=21&J=210"), ("1.1.1", "X=21&Y=210")]:
        key = "CRS" if version == "1.3.0" else "SRS"
        status, media, body = get(base + "?SERVICE=WMS&VERSION=%s&REQUEST=GetFeatureInfo&LAYERS=musterdorf"
                                  "&QUERY_LAYERS=musterdorf&STYLES=&%s=EPSG:25832&BBOX=%s&WIDTH=264&HEIGHT=230"
                                  "&INFO_FORMAT=text/html&FEATURE_COUNT=5&%s" % (version, key, BOX, pixel))
        assert status == 200 and media.startswith("text/html") and b"<th>FLSTNR</th><td>102</td>" in body, \
            (version, status, body[:500])

    # Refusals: the exception report of the version with its code; MapServer, asked the same, agrees on the
    # code where it gives one.
    good = {"LAYERS": "musterdorf", "STYLES": "", "BBOX": BOX, "WIDTH": "100", "HEIGHT": "87",
            "FORMAT": "image/png"}
    cases = [
        ("no LAYERS", "GetMap", {"LAYERS": None}, "MissingParameterValue"),
        ("no CRS", "GetMap", {"CRS": None}, "MissingParameterValue"),
        ("unknown layer", "GetMap", {"LAYERS": "musterdorf,nirgends"}, "LayerNotDefined"),
        ("unknown CRS", "GetMap", {"CRS": "EPSG:9999"}, "InvalidCRS"),
        ("unknown format", "GetMap", {"FORMAT": "image/gif"}, "InvalidFormat"),
        ("inverted box", "GetMap", {"BBOX": "477564,5578398,477300,5578628"}, "InvalidParameterValue"),
        ("box of words", "GetMap", {"BBOX": "a,b,c,d"}, "InvalidParameterValue"),
        ("flat box", "GetMap", {"BBOX": "477300,5578398,477300,5578628"}, "InvalidParameterValue"),
        ("picture too wide", "GetMap", {"WIDTH": "99999"}, "InvalidParameterValue"),
        # no default stands in for what a map needs
        ("no BBOX", "GetMap", {"BBOX": None}, "MissingParameterValue"),
        ("no WIDTH", "GetMap", {"WIDTH": None}, "MissingParameterValue"),
        ("no FORMAT", "GetMap", {"FORMAT": None}, "MissingParameterValue"),
        ("width of letters", "GetMap", {"WIDTH": "abc"}, "InvalidParameterValue"),
        ("box of three numbers", "GetMap", {"BBOX": "477300,5578398,477564"}, "InvalidParameterValue"),
        ("unknown style", "GetMap", {"STYLES": "Unsinn"}, "StyleNotDefined"),
        ("unknown request", "Unsinn", {}, "OperationNotSupported"),
        # not announced here (MapServer offers it, so it is no peer for this one)
        ("request not offered", "GetLegendGraphic", {}, "OperationNotSupported"),
        ("unknown query layer", "GetFeatureInfo", {"QUERY_LAYERS": "nirgends", "I": "5", "J": "5"},
         "LayerNotDefined"),
        ("point outside", "GetFeatureInfo", {"QUERY_LAYERS": "musterdorf", "I": "500", "J": "5"}, "InvalidPoint"),
    ]
    for version in ("1.3.0", "1.1.1"):
        key = "CRS" if version == "1.3.0" else "SRS"
        for name, request, change, want in cases:
            if version == "1.1.1" and want == "InvalidPoint":
                continue  # 1.1.1 has no such code: a point outside finds nothing
            if version == "1.1.1":
                want = {"InvalidCRS": "InvalidSRS"}.get(want, want)
            params = dict(good, **{key: "EPSG:25832"})
            for k, v in change.items():
                k = key if k == "CRS" else ("X" if k == "I" else "Y" if k == "J" else k) if version == "1.1.1" \
                    else k
                params[k] = v
            query = "SERVICE=WMS&VERSION=%s&REQUEST=%s&" % (version, request) + "&".join(
                "%s=%s" % (k, v) for k, v in params.items() if v is not None)
            status, media, body = get(base + "?" + query)
            code = exception(version, status, media, body)
            assert code == want, (version, name, code, body)
            if request != "GetLegendGraphic":
                peer = mapserver_code(work, version, query)
                assert peer in (None, want), (version, name, "MapServer says", peer, "we say", code)
    # Without VERSION a GetMap is refused (the capabilities need none).
    status, media, body = get(base + "?SERVICE=WMS&REQUEST=GetMap&LAYERS=musterdorf")
    assert exception("1.3.0", status, media, body) == "MissingParameterValue", body

    # OWSLib turns a refusal into its ServiceException with our message.
    try:
        wms.getmap(layers=["nirgends"], styles=[""], srs="EPSG:25832", bbox=(477300, 5578398, 477564, 5578628),
                   size=(100, 87), format="image/png")
        raise AssertionError("OWSLib drew an unknown layer")
    except ServiceException as e:
        assert "nirgends" in str(e) and "LayerNotDefined" in str(e), str(e)

    # BGCOLOR colours the background, the pixels without data, as OWSLib writes it (0xRRGGBB); the data stay
    # as they are. A PNG asked transparent keeps its background transparent; JPEG has none.
    import numpy
    from PIL import Image
    wms = WebMapService(base, version="1.3.0", timeout=60)

    def drawn(version="1.3.0", **options):
        return WebMapService(base, version=version, timeout=60).getmap(
            layers=["musterdorf"], styles=[""], srs="EPSG:25832", bbox=(477300, 5578300, 477564, 5578628),
            size=(264, 328), **options).read()
    white = pixels(png(drawn(format="image/png")))
    ground = (white == 255).all(axis=2)
    # away from the data: no pixel of the data beside it (the box reaches 100 m below the demo's data)
    far = ground.copy()
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            far &= numpy.roll(numpy.roll(ground, dy, axis=0), dx, axis=1)
    assert ground.sum() > 20000 and far.sum() > 20000, (ground.sum(), far.sum())
    for version in ("1.3.0", "1.1.1"):
        red = pixels(png(drawn(version, format="image/png", bgcolor="#FF0000")))
        assert (red[ground] == (255, 0, 0)).all(), version
        data = ~ground
        assert numpy.abs(red[data] - white[data]).max(axis=1).mean() < 2, version  # the edges blend
        blue = pixels(drawn(version, format="image/jpeg", bgcolor="#3366CC"))
        assert numpy.abs(blue[far] - (0x33, 0x66, 0xCC)).mean() < 8, (version, blue[far][:3])  # JPEG blurs
    clear = numpy.asarray(Image.open(io.BytesIO(png(drawn(format="image/png", bgcolor="#FF0000", transparent=True)))))
    assert clear.shape[2] == 4 and (clear[far][:, 3] == 0).all(), clear.shape
    for value in ("FF0000", "0xFF00", "0xGG0000", "red"):
        status, media, body = get(base + "?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=musterdorf&STYLES=&CRS=EPSG:25832"
                                  "&BBOX=%s&WIDTH=100&HEIGHT=87&FORMAT=image/png&BGCOLOR=%s" % (BOX, value))
        assert exception("1.3.0", status, media, body) == "InvalidParameterValue", (value, body)


run_against_demo('tervalo-wms-protocol.', 'Web-Karte', check)
