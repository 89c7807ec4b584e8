"""Files of one's own, made by GDAL in the test (lines of several parts with heights, multipoints with heights,
lines with measures, areas of several parts with heights, a date column with gaps), served with
ServeShapefile in the demo session and read back as a client reads them:

- GDAL's WFS driver and OWSLib get every part and every height that GDAL reads from the file, and the feature
  types say what their features are (MultiLineString, MultiPoint, MultiPolygon); the answers are valid against
  the OGC schemas;
- filters compare dates as dates, numbers as numbers and texts as texts, as Python compares the same values (a
  record without a date passes no comparison); a literal that is no value of the type is refused;
- a box in EPSG:4326 (latitude first in its URN form, longitude first as "EPSG:4326") is transformed, an
  unknown system refused;
- the WMS layer of a served file draws, answers and counts its own data only, the demo's layer still its own;
- the LegendURL answers a picture, the WFS-G capabilities carry the cache validators, ACCEPTVERSIONS
  negotiates or answers VersionNegotiationFailed.

own_data_test.py --bin … --plugins … --data … --demo … --schemas <ogc-schemas>"""
import datetime
import json
import os
import subprocess
import sys
import tempfile
import urllib.error
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from demo_server import assert_valid as lint, local, request, run_against_demo, schemas_or_skip  # noqa: E402


from osgeo import gdal, ogr, osr  # noqa: E402
from owslib.wfs import WebFeatureService  # noqa: E402

ROOT = schemas_or_skip()
S = os.path.join(ROOT, "schemas.opengis.net")

ogr.UseExceptions()
gdal.UseExceptions()
GML = "{http://www.opengis.net/gml}"
X0, Y0, STEP = 489000.0, 5590000.0, 100.0  # 30 km from the demo's box; one record every 100 m
DATES = ["2019-01-01", None, "2024-05-15", "2001-12-31", "1999-03-04", "2019-02-02", None, "2024-06-30",
         "2024-07-01", "2019-01-01", "2010-10-10", "2001-12-30"]
NAMES = ["9", "10", "Acker", "acker", None, "5", "Wiese", "50", "Wald", "9", "Ufer", "B"]


def parts_of(i):
    return 1 + i % 3


def line_records():
    out = []
    for i in range(12):
        x, y = X0 + (i % 4) * STEP, Y0 + (i // 4) * STEP
        parts = [[[x + 10 * p, y + k * 7.5, 100 + i + 0.25 * k + p] for k in range(2 + p)] for p in range(parts_of(i))]
        out.append({"NR": i + 1, "NAME": NAMES[i], "wert": None if i == 6 else i * 1.25 - 3.5, "datum": DATES[i],
                    "geometry": {"type": "MultiLineString", "coordinates": parts}})
    return out


def point_records():
    out = []
    for i in range(11):
        x, y = X0 + (i % 4) * STEP, Y0 + 1000 + (i // 4) * STEP
        out.append({"NR": i + 1, "geometry": {"type": "MultiPoint", "coordinates": [
            [x + 5 * p, y + 3 * p, 50 + i + p * 0.5] for p in range(1 + (i * 7) % 3)]}})
    return out


def area_records():
    out = []
    for i in range(6):
        x, y = X0 + (i % 3) * STEP, Y0 + 2000 + (i // 3) * STEP
        # GDAL 3.6 writes every ring of a PolygonZ clockwise, so that it reads a hole back as a polygon of its
        # own: the areas with heights have parts beside each other (the holes are those of the 2D files).
        outer = [[x, y, 10 + i], [x + 40, y, 11 + i], [x + 40, y + 40, 12 + i], [x, y + 40, 13 + i], [x, y, 10 + i]]
        polygons = [[outer]]
        if i % 3 != 2:  # a second part beside it
            polygons.append([[[x + 50, y, 5], [x + 60, y, 5], [x + 60, y + 10, 6], [x + 50, y, 5]]])
        out.append({"NR": i + 1, "geometry": {"type": "MultiPolygon", "coordinates": polygons}})
    return out


def geojson(path, records):
    features = [{"type": "Feature", "geometry": r["geometry"],
                 "properties": {k: v for k, v in r.items() if k != "geometry"}} for r in records]
    with open(path, "w") as f:
        json.dump({"type": "FeatureCollection", "features": features}, f)


def ogr2ogr(work, name, records, *options):
    source = os.path.join(work, name + ".geojson")
    geojson(source, records)
    subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", "-a_srs", "EPSG:25832", *options,
                    os.path.join(work, name + ".shp"), source], check=True, capture_output=True)


def measured_lines(work):
    """Lines with measures (ARCM), written by GDAL's own API: GeoJSON carries no measures."""
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(25832)
    ds = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(os.path.join(work, "messlinien.shp"))
    layer = ds.CreateLayer("messlinien", srs, ogr.wkbMultiLineStringM)
    layer.CreateField(ogr.FieldDefn("NR", ogr.OFTInteger))
    for i in range(8):
        x, y = X0 + (i % 4) * STEP, Y0 + 3000 + (i // 4) * STEP
        parts = ",".join("(%s)" % ",".join("%f %f %f" % (x + 10 * p + k, y + 5 * k, 1000 * i + k) for k in range(3))
                         for p in range(1 + i % 3))
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetField("NR", i + 1)
        f.SetGeometry(ogr.CreateGeometryFromWkt("MULTILINESTRING M (%s)" % parts))
        layer.CreateFeature(f)
    ds = None


def prepare(work):
    ogr2ogr(work, "leitungen", line_records(), "-nlt", "MULTILINESTRINGZ")
    ogr2ogr(work, "schaechte", point_records(), "-nlt", "MULTIPOINTZ")
    ogr2ogr(work, "becken", area_records(), "-nlt", "MULTIPOLYGONZ")
    # A file without heights written as XYZ: heights of 0.
    flat = [dict(r, geometry={"type": "MultiLineString", "coordinates": [[c[:2] for c in part] for part in
                                                                         r["geometry"]["coordinates"]]})
            for r in line_records()[:4]]
    for r in flat:
        r["geometry"]["coordinates"] = [[[x, y - 4000] for x, y in part] for part in r["geometry"]["coordinates"]]
    ogr2ogr(work, "graeben", flat, "-nlt", "MULTILINESTRING", "-dim", "XYZ")
    measured_lines(work)


def parts(g, z):
    """A geometry as GDAL gives it, as its parts: points, lines (point lists) or polygons (lists of rings, each
    ring as the set of its points, its start and direction aside)."""
    def coords(c):
        return [tuple(round(v, 6) for v in p[:3 if z else 2]) for p in (c.GetPoints() or [])]
    flat = ogr.GT_Flatten(g.GetGeometryType())
    members = [g.GetGeometryRef(i) for i in range(g.GetGeometryCount())] if flat in (
        ogr.wkbMultiPoint, ogr.wkbMultiLineString, ogr.wkbMultiPolygon) else [g]
    out = []
    for m in members:
        kind = ogr.GT_Flatten(m.GetGeometryType())
        if kind == ogr.wkbPoint:
            out.append(tuple(round(v, 6) for v in m.GetPoint()[:3 if z else 2]))
        elif kind == ogr.wkbLineString:
            out.append(coords(m))
        else:
            out.append(sorted(sorted(set(coords(m.GetGeometryRef(k)))) for k in range(m.GetGeometryCount())))
    return sorted(out) if flat == ogr.wkbMultiPolygon else out


def heights(p):
    """The third coordinates of the parts of a geometry (as `parts` gives them)."""
    for part in p:
        if isinstance(part, tuple):
            yield part[2]
        else:
            for c in part:
                yield from ([c[2]] if isinstance(c, tuple) else [q[2] for q in c])


def gdal_file(path, z):
    ds = ogr.Open(path)
    return {f.GetField("NR"): parts(f.GetGeometryRef(), z) for f in ds.GetLayer(0)}


def gdal_wfs(url, name, z):
    ds = ogr.Open("WFS:" + url)
    layer = ds.GetLayerByName(name)
    assert layer is not None, [ds.GetLayer(i).GetName() for i in range(ds.GetLayerCount())]
    return layer.GetGeomType(), {f.GetField("NR"): parts(f.GetGeometryRef(), z) for f in layer}


def owslib_parts(url, name):
    """The parts and heights of OWSLib's GetFeature answer, read from its GML."""
    wfs = WebFeatureService(url, version="1.1.0", timeout=60)
    doc = ET.fromstring(wfs.getfeature(typename=[name]).read())
    out = {}
    for member in doc.iter(GML + "featureMember"):
        feature = member[0]
        nr = int([e.text for e in feature if local(e.tag) == "NR"][0])

        def numbers(e):
            dim = int(e.get("srsDimension", "2"))
            v = [float(t) for t in e.text.split()]
            return [tuple(round(c, 6) for c in v[k:k + dim]) for k in range(0, len(v), dim)]
        got = []
        for m in feature.iter():
            if local(m.tag) == "pointMember":
                got.append(numbers(m.find(".//" + GML + "pos"))[0])
            elif local(m.tag) == "lineStringMember":
                got.append(numbers(m.find(".//" + GML + "posList")))
        out[nr] = got
    return out


def check(port, work, args):
    base = "http://127.0.0.1:%d" % port
    wfs_url, wms_url = base + "/ogc_wfs", base + "/ogc_wms"
    for name in ("leitungen", "schaechte", "becken", "graeben", "messlinien"):
        args.send("ServeShapefile NAME/%s VARIABLE/PLM$DEMO" % name)
        said = args.expect("bedient")
        assert "%s wird bedient" % name in said, said

    # Every part and every height, as GDAL reads the file; the feature type says what its features are.
    status, _, described = request(wfs_url + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=DescribeFeatureType")
    types = {e.get("name"): e.get("type") for e in ET.fromstring(described).iter()
             if local(e.tag) == "element" and e.get("name") in ("Geometrie", "Punkt")}
    declared = {}
    for t in ET.fromstring(described).iter():
        if local(t.tag) == "complexType":
            for e in t.iter():
                if local(e.tag) == "element" and e.get("name") in ("Geometrie", "Punkt"):
                    declared[t.get("name")] = e.get("type")
    declared.pop("GrenzpunktType", None)  # the demo's boundary points
    assert declared == {"LeitungenType": "gml:MultiLineStringPropertyType", "SchaechteType": "gml:MultiPointPropertyType",
                        "BeckenType": "gml:MultiPolygonPropertyType", "GraebenType": "gml:MultiLineStringPropertyType",
                        "MesslinienType": "gml:MultiLineStringPropertyType"}, (declared, types)
    cases = [("Leitungen", "leitungen", True, ogr.wkbMultiLineString), ("Schaechte", "schaechte", True, ogr.wkbMultiPoint),
             ("Becken", "becken", True, ogr.wkbMultiPolygon), ("Graeben", "graeben", True, ogr.wkbMultiLineString),
             ("Messlinien", "messlinien", False, ogr.wkbMultiLineString)]
    for kind, file, z, geometry in cases:
        want = gdal_file(os.path.join(work, file + ".shp"), z)
        layer_type, got = gdal_wfs(wfs_url + "?", kind, z)
        assert ogr.GT_Flatten(layer_type) == geometry, (kind, ogr.GeometryTypeToName(layer_type))
        assert got == want, "%s through GDAL's WFS driver:\n%s\nthe file:\n%s" % (kind, got, want)
        if kind in ("Leitungen", "Schaechte", "Messlinien"):
            assert owslib_parts(wfs_url, kind) == want, (kind, owslib_parts(wfs_url, kind), want)
        if z and kind != "Graeben":
            assert any(h != 0 for p in want.values() for h in heights(p)), kind  # the fixture has heights
    assert sum(len(p) > 1 for p in gdal_file(os.path.join(work, "schaechte.shp"), True).values()) >= 3

    # The answers against the OGC schemas: GetFeature of each type with the described types.
    folder = tempfile.mkdtemp(prefix="tervalo-own-data.", dir=work)
    with open(os.path.join(folder, "features.xsd"), "wb") as f:
        f.write(described)
    with open(os.path.join(folder, "answer.xsd"), "w") as f:
        f.write('<xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:x-tervalo:check">'
                '<xsd:import namespace="http://www.opengis.net/wfs" schemaLocation="%s/wfs/1.1.0/wfs.xsd"/>'
                '<xsd:import namespace="urn:x-tervalo:dorvelian" schemaLocation="%s/features.xsd"/>'
                '</xsd:schema>' % (S, folder))
    for kind, *_ in cases:
        status, _, features = request(wfs_url + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=" + kind)
        assert status == 200, (kind, features[:300])
        lint("GetFeature of %s" % kind, features, "--schema", os.path.join(folder, "answer.xsd"))

    # Filters on the types of the columns, against Python's comparison of the same values.
    records = {r["NR"]: r for r in line_records()}
    date = {nr: datetime.date.fromisoformat(r["datum"]) if r["datum"] else None for nr, r in records.items()}
    ops = {"PropertyIsEqualTo": lambda a, b: a == b, "PropertyIsNotEqualTo": lambda a, b: a != b,
           "PropertyIsLessThan": lambda a, b: a < b, "PropertyIsGreaterThan": lambda a, b: a > b,
           "PropertyIsLessThanOrEqualTo": lambda a, b: a <= b, "PropertyIsGreaterThanOrEqualTo": lambda a, b: a >= b}

    def answered(filter_text, post):
        f = '<ogc:Filter xmlns:ogc="http://www.opengis.net/ogc">%s</ogc:Filter>' % filter_text
        if post:
            body = ('<wfs:GetFeature service="WFS" version="1.1.0" xmlns:wfs="http://www.opengis.net/wfs" '
                    'xmlns:ogc="http://www.opengis.net/ogc"><wfs:Query typeName="Leitungen">%s</wfs:Query>'
                    '</wfs:GetFeature>' % f).encode()
            status, _, answer = request(wfs_url, body, {"Content-Type": "text/xml"})
        else:
            status, _, answer = request(wfs_url + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Leitungen"
                                        "&FILTER=" + urllib.parse.quote(f))
        return status, answer

    def cmp(op, prop, literal):
        return "<ogc:%s><ogc:PropertyName>%s</ogc:PropertyName><ogc:Literal>%s</ogc:Literal></ogc:%s>" % (
            op, prop, literal, op)

    checks = []
    for op, test in ops.items():
        for literal in ("2019-01-01", "2019-02-02", "2001-12-31", "2024-06-30", "1998-01-01"):
            lit = datetime.date.fromisoformat(literal)
            checks.append((cmp(op, "datum", literal), [nr for nr, d in date.items() if d is not None and test(d, lit)]))
        checks.append((cmp(op, "wert", "2.5"), [nr for nr, r in records.items()
                                                if r["wert"] is not None and test(r["wert"], 2.5)]))
        checks.append((cmp(op, "NR", "5.5"), [nr for nr in records if test(nr, 5.5)]))
        checks.append((cmp(op, "NAME", "5"), [nr for nr, r in records.items() if r["NAME"] is not None
                                              and test(r["NAME"], "5")]))
    checks.append(("<ogc:And>%s%s</ogc:And>" % (cmp("PropertyIsGreaterThan", "datum", "2001-12-30"),
                                               cmp("PropertyIsLessThan", "datum", "2019-01-01T12:00:00")),
                   [nr for nr, d in date.items() if d is not None and datetime.date(2001, 12, 30) < d
                    <= datetime.date(2019, 1, 1)]))
    for number, (text, expected) in enumerate(checks):
        status, answer = answered(text, number % 2 == 0)
        assert status == 200, (text, status, answer[:400])
        got = sorted(int(e.text) for e in ET.fromstring(answer).iter() if local(e.tag) == "NR")
        assert got == sorted(expected), (text, got, sorted(expected))
    # A literal that is no value of the column's type is refused.
    for text in (cmp("PropertyIsEqualTo", "datum", "abc"), cmp("PropertyIsLessThan", "datum", "2019-02-30"),
                 cmp("PropertyIsGreaterThan", "wert", "zwei"), cmp("PropertyIsEqualTo", "NR", "1a")):
        for post in (True, False):
            status, answer = answered(text, post)
            assert status == 400, (text, status, answer[:400])
            lint("refused filter", answer, "--schema", S + "/ows/1.0.0/owsExceptionReport.xsd")
            e = [x for x in ET.fromstring(answer).iter() if local(x.tag) == "Exception"][0]
            assert (e.get("exceptionCode"), e.get("locator")) == ("InvalidParameterValue", "Filter"), answer

    # A box in EPSG:4326: the nine lines of the first three columns and rows, however the box names its axes.
    utm, geo = osr.SpatialReference(), osr.SpatialReference()
    utm.ImportFromEPSG(25832)
    geo.ImportFromEPSG(4326)  # latitude first, as EPSG defines it
    to_geo = osr.CoordinateTransformation(utm, geo)
    lat1, lon1, _ = to_geo.TransformPoint(X0 - 30, Y0 - 30)
    lat2, lon2, _ = to_geo.TransformPoint(X0 + 2 * STEP + 60, Y0 + 2 * STEP + 60)
    nine = [i + 1 for i in range(12) if i % 4 < 3 and i // 4 < 3]
    for bbox in ("%r,%r,%r,%r,urn:ogc:def:crs:EPSG::4326" % (lat1, lon1, lat2, lon2),
                 "%r,%r,%r,%r,EPSG:4326" % (lon1, lat1, lon2, lat2),
                 "%r,%r,%r,%r,urn:ogc:def:crs:OGC:1.3:CRS84" % (lon1, lat1, lon2, lat2),
                 "%r,%r,%r,%r,http://www.opengis.net/def/crs/EPSG/0/4326" % (lat1, lon1, lat2, lon2)):
        status, _, answer = request(wfs_url + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Leitungen"
                                    "&BBOX=" + urllib.parse.quote(bbox))
        got = sorted(int(e.text) for e in ET.fromstring(answer).iter() if local(e.tag) == "NR")
        assert got == nine, (bbox, got)
    envelope = ('<ogc:Filter xmlns:ogc="http://www.opengis.net/ogc" xmlns:gml="http://www.opengis.net/gml"><ogc:BBOX>'
                '<ogc:PropertyName>Geometrie</ogc:PropertyName><gml:Envelope srsName="urn:ogc:def:crs:EPSG::4326">'
                '<gml:lowerCorner>%r %r</gml:lowerCorner><gml:upperCorner>%r %r</gml:upperCorner></gml:Envelope>'
                '</ogc:BBOX></ogc:Filter>' % (lat1, lon1, lat2, lon2))
    body = ('<wfs:GetFeature service="WFS" version="1.1.0" xmlns:wfs="http://www.opengis.net/wfs">'
            '<wfs:Query typeName="Leitungen">%s</wfs:Query></wfs:GetFeature>' % envelope).encode()
    status, _, answer = request(wfs_url, body, {"Content-Type": "text/xml"})
    assert sorted(int(e.text) for e in ET.fromstring(answer).iter() if local(e.tag) == "NR") == nine, answer[:500]
    status, _, answer = request(wfs_url + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Leitungen"
                                "&BBOX=1,2,3,4,EPSG:999999")
    assert status == 400 and b"srsName" in answer, (status, answer[:300])
    lint("unknown system", answer, "--schema", S + "/ows/1.0.0/owsExceptionReport.xsd")

    # The filter of an SLD names its box in EPSG:4326, latitude first: the map is drawn for that box in the map's
    # CRS (the lines there); a system PROJ does not know is refused.
    def sld(srs):
        return ('<StyledLayerDescriptor version="1.0.0" xmlns:ogc="http://www.opengis.net/ogc" '
                'xmlns:gml="http://www.opengis.net/gml"><NamedLayer><Name>leitungen</Name><UserStyle>'
                '<FeatureTypeStyle><Rule>%s</Rule></FeatureTypeStyle></UserStyle></NamedLayer>'
                '</StyledLayerDescriptor>' % envelope.replace("urn:ogc:def:crs:EPSG::4326", srs))
    styled = wms_url + ("?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=leitungen&STYLES=&CRS=EPSG:25832"
                        "&BBOX=477300,5578398,477564,5578628&WIDTH=200&HEIGHT=200&FORMAT=image/png&SLD_BODY=")
    status, _, png = request(styled + urllib.parse.quote(sld("urn:ogc:def:crs:EPSG::4326")))
    assert status == 200 and png[:4] == b"\x89PNG", (status, png[:300])
    with open(os.path.join(work, "sld.png"), "wb") as f:
        f.write(png)
    picture = gdal.Open(os.path.join(work, "sld.png"))  # kept while its band is read
    red = picture.GetRasterBand(1).ReadAsArray()
    assert int((red < 250).sum()) > 100, "the SLD map of the filter's box shows no lines"
    status, _, answer = request(styled + urllib.parse.quote(sld("EPSG:999999")))
    assert status == 400 and b"ServiceExceptionReport" in answer, (status, answer[:300])

    # The WMS layer of a served file draws, answers and counts its own data only.
    demo_box = "477300,5578398,477564,5578628"
    village = wms_url + ("?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&STYLES=&CRS=EPSG:25832&BBOX=%s&WIDTH=264"
                         "&HEIGHT=230&FORMAT=image/png&LAYERS=" % demo_box)

    def drawn(png, name):
        path = os.path.join(work, name + ".png")
        with open(path, "wb") as f:
            f.write(png)
        ds = gdal.Open(path)
        red = ds.GetRasterBand(1).ReadAsArray()
        return int((red < 250).sum())
    status, _, png = request(village + "leitungen")
    assert status == 200 and png[:4] == b"\x89PNG", (status, png[:300])
    assert drawn(png, "leitungen_im_dorf") == 0, "the served layer draws the demo's village"
    own_box = "%f,%f,%f,%f" % (X0 - 20, Y0 - 20, X0 + 4 * STEP, Y0 + 3 * STEP)
    status, _, png = request(village.replace(demo_box, own_box) + "leitungen")
    assert drawn(png, "leitungen") > 200, "the served layer does not draw its lines"
    status, _, png = request(village + "musterdorf")
    assert drawn(png, "musterdorf") > 2000, "the demo's layer no longer draws the village"
    info = wms_url + ("?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetFeatureInfo&STYLES=&CRS=EPSG:25832&BBOX=%s&WIDTH=264"
                      "&HEIGHT=230&FORMAT=image/png&I=130&J=110&INFO_FORMAT=application/vnd.ogc.gml"
                      "&FEATURE_COUNT=5" % demo_box)
    status, _, gml = request(info + "&LAYERS=leitungen&QUERY_LAYERS=leitungen")
    assert status == 200 and b"Flurstueck" not in gml and b"FLSTNR" not in gml, gml[:600]
    status, _, gml = request(info + "&LAYERS=musterdorf&QUERY_LAYERS=musterdorf")
    assert b"Flurstueck" in gml, gml[:600]
    status, _, hits = request(base + "/ogc_wfs/leitungen?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature"
                              "&TYPENAME=Flurstueck&RESULTTYPE=hits")
    assert b'numberOfFeatures="0"' in hits, hits[:400]
    status, _, hits = request(base + "/ogc_wfs/leitungen?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature"
                              "&TYPENAME=Leitungen&RESULTTYPE=hits")
    assert b'numberOfFeatures="12"' in hits, hits[:400]
    status, _, caps = request(base + "/ogc_wfs/leitungen?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetCapabilities")
    names = [e.text for e in ET.fromstring(caps).iter() if local(e.tag) == "Name" and "wfs" in e.tag]
    assert names == ["Leitungen"], names

    # The LegendURL of every layer answers its picture.
    status, _, caps = request(wms_url + "?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetCapabilities")
    legends = {}
    for layer in ET.fromstring(caps).iter("{http://www.opengis.net/wms}Layer"):
        name = layer.find("{http://www.opengis.net/wms}Name")
        url = layer.find(".//{http://www.opengis.net/wms}LegendURL/{http://www.opengis.net/wms}OnlineResource")
        if name is not None and url is not None:
            legends[name.text] = url.get("{http://www.w3.org/1999/xlink}href")
    assert {"musterdorf", "leitungen", "becken"} <= set(legends), legends
    for name in ("musterdorf", "leitungen", "becken"):
        status, headers, png = request(legends[name])
        assert status == 200 and headers["Content-Type"] == "image/png", (name, status, png[:300])
        assert drawn(png, "legende_" + name) > 50, name
        legend = gdal.Open(os.path.join(work, "legende_" + name + ".png"))
        assert (legend.RasterXSize, legend.RasterYSize) == (150, 100), name

    # The WFS-G capabilities go out with the validators of the other services' documents.
    for version in ("1.1.0", "1.0.0"):
        g = base + "/ogc_wfs_g?SERVICE=WFS&VERSION=%s&REQUEST=GetCapabilities" % version
        status, headers, doc = request(g)
        assert status == 200 and headers["Cache-Control"] == "no-cache" and headers["ETag"] and \
            headers["Last-Modified"], (version, dict(headers))
        assert request(g, headers={"If-None-Match": headers["ETag"]})[0] == 304, version

    # ACCEPTVERSIONS: the first version offered, else VersionNegotiationFailed.
    for path in ("/ogc_wfs", "/ogc_wfs_g"):
        for accepted, root in (("2.0.0,1.1.0", "WFS_Capabilities"), ("1.0.0,1.1.0", "WFS_Capabilities")):
            status, _, doc = request(base + path + "?SERVICE=WFS&REQUEST=GetCapabilities&ACCEPTVERSIONS=" + accepted)
            r = ET.fromstring(doc)
            assert status == 200 and local(r.tag) == root and r.get("version") == accepted.split(",")[0].replace(
                "2.0.0", "1.1.0"), (path, accepted, doc[:300])
        status, _, doc = request(base + path + "?SERVICE=WFS&REQUEST=GetCapabilities&ACCEPTVERSIONS=2.0.0,3.0")
        assert status == 400, (path, status, doc[:300])
        lint("version negotiation", doc, "--schema", S + "/ows/1.0.0/owsExceptionReport.xsd")
        e = [x for x in ET.fromstring(doc).iter() if local(x.tag) == "Exception"][0]
        assert e.get("exceptionCode") == "VersionNegotiationFailed", doc
        body = ('<wfs:GetCapabilities service="WFS" xmlns:wfs="http://www.opengis.net/wfs" '
                'xmlns:ows="http://www.opengis.net/ows"><ows:AcceptVersions><ows:Version>1.0.0</ows:Version>'
                '</ows:AcceptVersions></wfs:GetCapabilities>').encode()
        status, _, doc = request(base + path, body, {"Content-Type": "text/xml"})
        assert status == 200 and ET.fromstring(doc).get("version") == "1.0.0", (path, doc[:300])


run_against_demo("tervalo-own-data.", "Befehle eingeben", check, prepare)
