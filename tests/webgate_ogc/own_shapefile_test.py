"""A user's own shapefile, made by ogr2ogr far outside the demo's box, served with ServeShapefile in the demo
session and read back by the peers' clients: OWSLib and GDAL find the layer and the feature type with the box
of the data and the table's types (xsd:double, xsd:int, xsd:date), QGIS (its own profile) loads and draws the
layer where the data lie and reads the features with those types, 200 GetFeatureInfo points (half of them on
pixels beside the parcels' borders) name the parcel shapely finds under the pixel's centre, every filter
answers what the same predicate says in Python, an output format that is not offered is refused, the
capabilities and maps revalidate (ETag, 304) and change when the data do, and a file without a coordinate
system is refused until the user names one. Documents and exception reports are checked with xmllint
against the OGC schemas.

own_shapefile_test.py --bin … --plugins … --data … --demo … --schemas <ogc-schemas>"""
import json
import os
import random
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from demo_server import assert_valid as lint, local, request, run_against_demo, schemas_or_skip  # noqa: E402


from osgeo import ogr, osr  # noqa: E402
from owslib.wfs import WebFeatureService  # noqa: E402
from owslib.wms import WebMapService  # noqa: E402
from shapely import wkt as shapely_wkt  # noqa: E402
from shapely.geometry import Point  # noqa: E402

ROOT = schemas_or_skip()
S = os.path.join(ROOT, "schemas.opengis.net")

ogr.UseExceptions()
X0, Y0, SIZE, COLUMNS, ROWS = 489000.0, 5590000.0, 40.0, 6, 5  # 30 km from the demo's box
NAMES = ["Acker", "ACKER", "acker", "Wiese", "Wald"]


def records():
    out = []
    for r in range(ROWS):
        for c in range(COLUMNS):
            nr = r * COLUMNS + c + 1
            x, y = X0 + c * SIZE, Y0 + r * SIZE
            ring = "(%f %f,%f %f,%f %f,%f %f,%f %f)" % (x, y, x + SIZE, y, x + SIZE, y + SIZE, x, y + SIZE, x, y)
            if (r, c) == (2, 2):  # a parcel with a courtyard: a click into it names nothing
                ring += ",(%f %f,%f %f,%f %f,%f %f,%f %f)" % (x + 10, y + 10, x + 10, y + 30, x + 30, y + 30,
                                                              x + 30, y + 10, x + 10, y + 10)
            out.append({"NR": nr, "NAME": NAMES[nr % len(NAMES)], "wert": nr * 1.25 - 3.5, "anzahl": nr % 7,
                        "datum": "2024-%02d-%02d" % (nr % 12 + 1, nr % 28 + 1), "wkt": "POLYGON(%s)" % ring})
    return out


RECORDS = records()


def write_shapefile(folder, name, rows, srs):
    csv = os.path.join(folder, name + ".csv")
    with open(csv, "w") as f:
        f.write("NR;NAME;wert;anzahl;datum;WKT\n")
        for r in rows:
            f.write("%d;%s;%r;%d;%s;%s\n" % (r["NR"], r["NAME"], r["wert"], r["anzahl"], r["datum"], r["wkt"]))
    with open(csv + "t", "w") as f:
        f.write('"Integer","String","Real","Integer","Date","WKT"\n')
    command = ["ogr2ogr", "-f", "ESRI Shapefile", "-nlt", "POLYGON", "-oo", "SEPARATOR=SEMICOLON",
               "-oo", "KEEP_GEOM_COLUMNS=NO", os.path.join(folder, name + ".shp"), csv]
    if srs:
        command[1:1] = ["-a_srs", srs]
    subprocess.run(command, check=True, capture_output=True)


def prepare(work):
    write_shapefile(work, "parzellen", RECORDS, "EPSG:25832")
    # Two parcels without a ".prj".
    far = [dict(r, NR=100 + r["NR"], wkt=r["wkt"]) for r in RECORDS[:2]]
    for r in far:
        g = shapely_wkt.loads(r["wkt"])
        from shapely.affinity import translate
        r["wkt"] = translate(g, 400, 0).wkt
    write_shapefile(work, "ohneprj", far, None)
    assert not os.path.exists(os.path.join(work, "ohneprj.prj"))


def data_box_wgs84():
    src, dst = osr.SpatialReference(), osr.SpatialReference()
    src.ImportFromEPSG(25832)
    dst.ImportFromEPSG(4326)
    dst.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    t = osr.CoordinateTransformation(src, dst)
    corners = [t.TransformPoint(x, y)[:2] for x in (X0, X0 + COLUMNS * SIZE) for y in (Y0, Y0 + ROWS * SIZE)]
    return (min(c[0] for c in corners), min(c[1] for c in corners), max(c[0] for c in corners),
            max(c[1] for c in corners))


def holds(outer, inner, slack=1e-6):
    return (outer[0] <= inner[0] + slack and outer[1] <= inner[1] + slack and outer[2] >= inner[2] - slack
            and outer[3] >= inner[3] - slack)


def check(port, work, args):
    base = "http://127.0.0.1:%d" % port
    wms_url, wfs_url = base + "/ogc_wms", base + "/ogc_wfs"
    caps_url = wms_url + "?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetCapabilities"

    # A file without a coordinate system is refused and not served.
    args.send("ServeShapefile NAME/ohneprj VARIABLE/PLM$DEMO")
    said = args.expect("nicht bedient")
    assert "kein Koordinatensystem" in said, said
    args.send("ServeShapefile NAME/parzellen VARIABLE/PLM$DEMO")
    said = args.expect("wird bedient")
    assert "Ebene parzellen, Objektart Parzellen, 30 Objekte, 5 Spalten, EPSG:25832" in said, said

    # WMS: the layer with the box of its data; the root box holds it too.
    status, headers, caps = request(caps_url)
    assert status == 200, status
    lint("WMS 1.3.0 capabilities", caps, "--schema", S + "/wms/1.3.0/capabilities_1_3_0.xsd")
    assert headers["Cache-Control"] == "no-cache" and headers["ETag"] and headers["Last-Modified"], dict(headers)
    etag = headers["ETag"]
    assert request(caps_url, headers={"If-None-Match": etag})[0] == 304
    wms = WebMapService(wms_url, version="1.3.0", xml=caps)
    assert "parzellen" in wms.contents, list(wms.contents)
    geo = data_box_wgs84()
    layer_box = wms.contents["parzellen"].boundingBoxWGS84
    assert holds(layer_box, geo, 1e-7) and holds(geo, layer_box, 1e-4), (layer_box, geo)
    root = wms.contents["parzellen"].parent  # the root layer has no name of its own
    assert root is not None and holds(root.boundingBoxWGS84, geo, 1e-7), (root and root.boundingBoxWGS84, geo)
    own = [b for b in wms.contents["parzellen"].crs_list if b[4] == "EPSG:25832"][0]
    assert abs(own[0] - X0) < 1e-6 and abs(own[3] - (Y0 + ROWS * SIZE)) < 1e-6, own

    # GetMap of the data's box draws the parcels; the kept picture revalidates.
    W, H = 480, 400  # 0.5 m a pixel: the parcels' borders lie on the pixels' borders
    box = (X0, Y0, X0 + COLUMNS * SIZE, Y0 + ROWS * SIZE)
    getmap = wms_url + ("?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=parzellen&STYLES=&CRS=EPSG:25832"
                        "&BBOX=%f,%f,%f,%f&WIDTH=%d&HEIGHT=%d&FORMAT=image/png" % (box + (W, H)))
    status, headers, png = request(getmap)
    assert status == 200 and png[:8] == b"\x89PNG\r\n\x1a\n", (status, png[:200])
    assert "no-cache" in headers["Cache-Control"] and "max-age=100000" not in headers["Cache-Control"], dict(headers)
    map_tag = headers["ETag"]
    assert map_tag and headers["Last-Modified"], dict(headers)
    assert request(getmap, headers={"If-None-Match": map_tag})[0] == 304
    picture = os.path.join(work, "parzellen.png")
    with open(picture, "wb") as f:
        f.write(png)
    from osgeo import gdal
    gdal.UseExceptions()
    dataset = gdal.Open(picture)  # kept while its band is read
    red = dataset.GetRasterBand(1).ReadAsArray()
    drawn = int((red < 250).sum())
    assert drawn > 0.01 * W * H, "the map of the data's box is empty (%d drawn pixels)" % drawn

    # GetFeatureInfo at 200 pixels, half of them beside a border: the parcel under the pixel's centre.
    shapes = [(r["NR"], shapely_wkt.loads(r["wkt"])) for r in RECORDS]
    rnd = random.Random(69)
    pixels = [(rnd.randrange(W), rnd.randrange(H)) for _ in range(100)]
    step = int(SIZE / ((box[2] - box[0]) / W))
    for _ in range(100):
        i = rnd.randrange(1, COLUMNS) * step - rnd.randrange(2)
        j = rnd.randrange(1, ROWS) * step - rnd.randrange(2)
        pixels.append((i, rnd.randrange(H)) if rnd.random() < 0.5 else (rnd.randrange(W), j))
    wrong = []
    for i, j in pixels:
        x = box[0] + (i + 0.5) * (box[2] - box[0]) / W
        y = box[3] - (j + 0.5) * (box[3] - box[1]) / H
        expected = [nr for nr, g in shapes if g.contains(Point(x, y))]
        status, headers, gml = request(
            wms_url + "?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetFeatureInfo&LAYERS=parzellen&QUERY_LAYERS=parzellen"
            "&STYLES=&CRS=EPSG:25832&BBOX=%f,%f,%f,%f&WIDTH=%d&HEIGHT=%d&FORMAT=image/png&I=%d&J=%d"
            "&INFO_FORMAT=application/vnd.ogc.gml&FEATURE_COUNT=5" % (box + (W, H, i, j)))
        assert status == 200, (status, gml[:300])
        found = [int(e.text) for e in ET.fromstring(gml).iter() if local(e.tag) == "NR"]
        if found != expected:
            wrong.append(((i, j), expected, found))
    assert not wrong, "%d of 200 points name another parcel: %s" % (len(wrong), wrong[:10])

    # WFS: the feature type with its box and the table's types, read by OWSLib and GDAL.
    status, headers, wfs_caps = request(wfs_url + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetCapabilities")
    lint("WFS 1.1.0 capabilities", wfs_caps, "--schema", S + "/wfs/1.1.0/wfs.xsd")
    assert headers["Cache-Control"] == "no-cache" and headers["ETag"], dict(headers)
    wfs = WebFeatureService(wfs_url, version="1.1.0", xml=wfs_caps)
    assert "Parzellen" in wfs.contents, list(wfs.contents)
    type_box = wfs.contents["Parzellen"].boundingBoxWGS84
    assert holds(type_box, geo, 1e-7) and holds(geo, type_box, 1e-4), (type_box, geo)
    status, headers, described = request(wfs_url + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=DescribeFeatureType"
                                          "&TYPENAME=Parzellen")
    types = {e.get("name"): e.get("type") for e in ET.fromstring(described).iter()
             if local(e.tag) == "element" and e.get("name")}
    assert {k: types.get(k) for k in ("NR", "NAME", "wert", "anzahl", "datum")} == {
        "NR": "xsd:int", "NAME": "xsd:string", "wert": "xsd:double", "anzahl": "xsd:int", "datum": "xsd:date"}, types
    schema = wfs.get_schema("Parzellen")
    assert schema["properties"]["wert"] == "double" and schema["properties"]["datum"] == "date", schema
    source = ogr.Open("WFS:" + wfs_url + "?")  # kept while its layer is read
    layer = source.GetLayerByName("Parzellen")
    defn = layer.GetLayerDefn()
    kinds = {defn.GetFieldDefn(k).GetName(): defn.GetFieldDefn(k).GetType() for k in range(defn.GetFieldCount())}
    assert kinds["wert"] == ogr.OFTReal and kinds["anzahl"] in (ogr.OFTInteger, ogr.OFTInteger64) \
        and kinds["datum"] == ogr.OFTDate and kinds["NAME"] == ogr.OFTString, kinds
    by_nr = {r["NR"]: r for r in RECORDS}
    read = 0
    for feature in layer:
        r = by_nr[feature.GetField("NR")]
        assert abs(feature.GetField("wert") - r["wert"]) < 1e-9 and feature.GetField("anzahl") == r["anzahl"]
        assert "%04d-%02d-%02d" % tuple(feature.GetFieldAsDateTime("datum")[:3]) == r["datum"]
        assert abs(feature.GetGeometryRef().GetArea() - shapely_wkt.loads(r["wkt"]).area) < 1e-6
        read += 1
    assert read == len(RECORDS), read

    # GetFeature against the described types together with the WFS schema.
    folder = tempfile.mkdtemp(prefix="tervalo-own.", dir=work)
    with open(os.path.join(folder, "features.xsd"), "wb") as f:
        f.write(described)
    with open(os.path.join(folder, "answer.xsd"), "w") as f:
        f.write('<xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:x-tervalo:check">'
                '<xsd:import namespace="http://www.opengis.net/wfs" schemaLocation="%s/wfs/1.1.0/wfs.xsd"/>'
                '<xsd:import namespace="urn:x-tervalo:dorvelian" schemaLocation="%s/features.xsd"/>'
                '</xsd:schema>' % (S, folder))
    status, headers, features = request(wfs_url + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Parzellen")
    lint("GetFeature of the typed features", features, "--schema", os.path.join(folder, "answer.xsd"))

    # Filters: each answers what the same predicate says of the records.
    def literal(v):
        return "<ogc:Literal>%s</ogc:Literal>" % v

    def cmp(op, prop, value, extra=""):
        return "<ogc:%s%s><ogc:PropertyName>%s</ogc:PropertyName>%s</ogc:%s>" % (op, extra, prop, literal(value), op)

    filters = [
        (cmp("PropertyIsEqualTo", "NAME", "acker", ' matchCase="false"'), lambda r: r["NAME"].lower() == "acker"),
        (cmp("PropertyIsEqualTo", "NAME", "acker", ' matchCase="true"'), lambda r: r["NAME"] == "acker"),
        (cmp("PropertyIsNotEqualTo", "NAME", "ACKER", ' matchCase="false"'), lambda r: r["NAME"].lower() != "acker"),
        ("<ogc:Or>%s%s</ogc:Or>" % (cmp("PropertyIsLessThan", "wert", "10"), cmp("PropertyIsEqualTo", "anzahl", "3")),
         lambda r: r["wert"] < 10 or r["anzahl"] == 3),
        ("<ogc:Not>%s</ogc:Not>" % cmp("PropertyIsEqualTo", "NAME", "Wiese"), lambda r: r["NAME"] != "Wiese"),
        ("<ogc:And>%s<ogc:Not><ogc:Or>%s%s</ogc:Or></ogc:Not></ogc:And>" % (
            cmp("PropertyIsGreaterThanOrEqualTo", "wert", "5"), cmp("PropertyIsEqualTo", "NAME", "Wald"),
            cmp("PropertyIsGreaterThan", "anzahl", "4")),
         lambda r: r["wert"] >= 5 and not (r["NAME"] == "Wald" or r["anzahl"] > 4)),
        ("<ogc:Or>%s<ogc:And>%s%s</ogc:And></ogc:Or>" % (
            cmp("PropertyIsLessThanOrEqualTo", "NR", "3"), cmp("PropertyIsEqualTo", "NAME", "wald", ' matchCase="false"'),
            cmp("PropertyIsGreaterThan", "wert", "20")),
         lambda r: r["NR"] <= 3 or (r["NAME"].lower() == "wald" and r["wert"] > 20)),
    ]
    for text, predicate in filters:
        body = ('<wfs:GetFeature service="WFS" version="1.1.0" xmlns:wfs="http://www.opengis.net/wfs" '
                'xmlns:ogc="http://www.opengis.net/ogc"><wfs:Query typeName="Parzellen"><ogc:Filter>%s</ogc:Filter>'
                '</wfs:Query></wfs:GetFeature>' % text).encode()
        status, headers, answer = request(wfs_url, body, {"Content-Type": "text/xml"})
        assert status == 200, (text, status, answer[:400])
        got = sorted(int(e.text) for e in ET.fromstring(answer).iter() if local(e.tag) == "NR")
        expected = sorted(r["NR"] for r in RECORDS if predicate(r))
        assert got == expected, (text, got, expected)
        assert expected and len(expected) < len(RECORDS), text  # each filter tells something
        # The same filter in a GET request.
        status, headers, answer = request(wfs_url + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Parzellen"
                                          "&FILTER=" + urllib.request.quote(
                                              '<ogc:Filter xmlns:ogc="http://www.opengis.net/ogc">%s</ogc:Filter>' % text))
        assert sorted(int(e.text) for e in ET.fromstring(answer).iter() if local(e.tag) == "NR") == expected, text

    # Only the offered output format; the others get the exception report.
    for fmt in ("GML2", "text/xml; subtype=gml/2.1.2", "application/json"):
        for op in ("GetFeature&TYPENAME=Parzellen", "DescribeFeatureType&TYPENAME=Parzellen"):
            status, headers, answer = request(wfs_url + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=%s&OUTPUTFORMAT=%s" % (
                op, urllib.request.quote(fmt)))
            assert status == 400, (fmt, op, status, answer[:300])
            lint("exception report (%s)" % fmt, answer, "--schema", S + "/ows/1.0.0/owsExceptionReport.xsd")
            e = [x for x in ET.fromstring(answer).iter() if local(x.tag) == "Exception"][0]
            assert (e.get("exceptionCode"), e.get("locator")) == ("InvalidParameterValue", "outputFormat"), answer
    status, headers, answer = request(wfs_url + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Parzellen"
                                      "&OUTPUTFORMAT=" + urllib.request.quote("text/xml; subtype=gml/3.1.1"))
    assert status == 200 and answer.count(b"<gml:featureMember>") == len(RECORDS), (status, answer[:300])

    # QGIS, with its own profile, loads and draws the layer where the data lie and reads the features.
    done = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "own_shapefile_qgis.py"), str(port), work,
                           json.dumps(box), json.dumps(geo)], capture_output=True, text=True, timeout=300)
    # The script says OK after its last check; QGIS's own end may still fail (its exit code is not asked).
    assert done.stdout.strip().splitlines()[-1:] == ["OK"], done.stdout + done.stderr

    # A file without ".prj", served with the system the user names; the documents and maps change with it.
    args.send("ServeShapefile NAME/ohneprj VARIABLE/PLM$DEMO CRS/EPSG:25832")
    said = args.expect("wird bedient")
    assert "bedient als EPSG:25832" in said, said
    status, headers, caps = request(caps_url, headers={"If-None-Match": etag})
    assert status == 200 and headers["ETag"] != etag, (status, dict(headers))
    assert b"<Name>ohneprj</Name>" in caps, caps[:2000]
    status, headers, png = request(getmap, headers={"If-None-Match": map_tag})
    assert status == 200 and headers["ETag"] != map_tag, (status, dict(headers))

    # A start-up file sets the layer list anew, as the next session's does: the same command serves the kept
    # plan and class again (nothing loaded twice), and once more changes nothing.
    args.send("InitializeParameter Auskunft.Planarten.Musterdorf.Layerliste VALUE/musterdorf")
    args.send("ServeShapefile NAME/parzellen VARIABLE/PLM$DEMO")
    said = args.expect("parzellen wird wieder bedient")
    assert "Schlüssel" not in said, said  # no second import
    args.send("ServeShapefile NAME/parzellen VARIABLE/PLM$DEMO")
    args.expect("parzellen wird wieder bedient")
    caps = request(caps_url)[2]
    assert caps.count(b"<Layer queryable=\"1\"><Name>parzellen</Name>") == 1 and b"<Name>ohneprj</Name>" not in caps, (
        caps.count(b"<Layer queryable=\"1\"><Name>parzellen</Name>"), caps.count(b"<Name>ohneprj</Name>"), said)
    wfs_caps = request(wfs_url + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetCapabilities")[2]
    assert wfs_caps.count(b"<wfs:Name>Parzellen</wfs:Name>") == 1, wfs_caps[:3000]
    status, headers, gml = request(wfs_url + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Parzellen"
                                   "&RESULTTYPE=hits")
    assert b'numberOfFeatures="30"' in gml, gml[:500]


run_against_demo("tervalo-own-shapefile.", "Befehle eingeben", check, prepare)
