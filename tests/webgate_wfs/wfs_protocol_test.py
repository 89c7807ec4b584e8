"""The demo's WFS as the protocol has it, for every version it announces (1.0.0 and 1.1.0): OWSLib reads each
version's capabilities; GetFeature with BBOX, filter, maxFeatures and resultType through OWSLib, GDAL and
plain requests; parameter names in any case; and the refusals as OGC exception reports (code, HTTP status,
valid against the OWS exception schema).

wfs_protocol_test.py --bin <launcher> --plugins <dirs> --data <dir> --demo <demo folder> --schemas <dir>"""
import argparse
import os
import re
import subprocess
import sys
import urllib.request
import xml.etree.ElementTree as ET

from owslib.fes import PropertyIsEqualTo
from owslib.etree import etree
from owslib.wfs import WebFeatureService

_own = argparse.ArgumentParser()
_own.add_argument("--schemas", required=True)
SCHEMAS = _own.parse_known_args()[0].schemas
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "webgate_ogc"))
from demo_server import get, lint, run_against_demo  # noqa: E402

OWS = "{http://www.opengis.net/ows}"
GML = "{http://www.opengis.net/gml}"
BOX = (477300, 5578398, 477400, 5578628)


def exception(status, media, body):
    """The code and locator of an OWS exception report, after checking status 400, an XML media type and the
    schema."""
    assert status == 400 and media.startswith("text/xml"), (status, media, body[:300])
    ok, why = lint(body, "--schema", SCHEMAS + "/owsExceptionReport.xsd")
    assert ok, why + body.decode("utf-8", "replace")
    found = ET.fromstring(body).find(OWS + "Exception")
    assert found.find(OWS + "ExceptionText").text, body
    return found.get("exceptionCode"), found.get("locator")


def mapserver(work, query):
    """MapServer's answer to the same request on the demo's buildings (its exception code and locator, or its
    numberOfFeatures)."""
    mapfile = os.path.join(work, "peer.map")
    if not os.path.exists(mapfile):
        with open(mapfile, "w") as f:
            f.write('MAP\n NAME "demo"\n EXTENT 477300 5578398 477564 5578628\n PROJECTION "init=epsg:25832" END\n'
                    ' WEB METADATA "wfs_title" "demo" "wfs_onlineresource" "http://127.0.0.1/?" "wfs_enable_request"'
                    ' "*" "wfs_srs" "EPSG:25832" END END\n'
                    ' LAYER NAME "Gebaeude" TYPE POLYGON DATA "%s" STATUS ON PROJECTION "init=epsg:25832" END\n'
                    '  METADATA "wfs_title" "Gebaeude" "gml_include_items" "all" END\n END\nEND\n'
                    % os.path.join(work, "gebaeude"))
        with open(os.path.join(work, "peer.conf"), "w") as f:
            f.write('CONFIG\n ENV\n  MS_MAP_PATTERN "."\n END\nEND\n')
    env = dict(os.environ, MAPSERVER_CONFIG_FILE=os.path.join(work, "peer.conf"), MS_MAPFILE=mapfile,
               REQUEST_METHOD="GET", QUERY_STRING=query)
    out = subprocess.run(["mapserv"], env=env, capture_output=True, timeout=60).stdout
    root = ET.fromstring(out[out.find(b"<?xml"):])
    found = root.find(OWS + "Exception")
    if found is not None:
        return found.get("exceptionCode"), (found.get("locator") or "").lower()
    return root.get("numberOfFeatures")


def members(body):
    root = ET.fromstring(body)
    assert root.tag == "{http://www.opengis.net/wfs}FeatureCollection", body[:300]
    return root, len(root.findall(GML + "featureMember"))


def check(port, work, args):
    base = "http://127.0.0.1:%d/ogc_wfs" % port
    # Every announced version: OWSLib reads its capabilities.
    wfs = WebFeatureService(base, version="1.1.0", timeout=60)
    versions = [v.text for v in etree.fromstring(wfs.getcapabilities().read()).iter(
        "{http://www.opengis.net/ows}Value") if re.fullmatch(r"\d\.\d\.\d", v.text or "")]
    assert versions == ["1.0.0", "1.1.0"], versions
    assert {"Flurstueck", "Gebaeude", "Grenzpunkt"} <= set(wfs.contents), list(wfs.contents)
    old = WebFeatureService(base, version="1.0.0", timeout=60)
    assert old.identification.version == "1.0.0" and old.identification.type == "WFS", old.identification.version
    assert [op.name for op in old.operations] == ["GetCapabilities"], [op.name for op in old.operations]
    # 1.0.0 announces GetCapabilities alone; its other kinds are refused as such, never left unanswered.
    for kind in ("GetFeature&TYPENAME=Gebaeude", "DescribeFeatureType&TYPENAME=Gebaeude"):
        status, media, body = get(base + "?SERVICE=WFS&VERSION=1.0.0&REQUEST=" + kind)
        root = ET.fromstring(body)
        assert status == 400 and root.tag == "{http://www.opengis.net/ogc}ServiceExceptionReport", (status, body)
        assert root[0].get("code") == "OperationNotSupported", body

    # GetFeature: all, a box, maxFeatures, a filter, hits; OWSLib and plain requests agree.
    status, media, body = get(base + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Gebaeude")
    root, everything = members(body)
    assert everything == 32 and root.get("numberOfFeatures") == "32", (everything, root.get("numberOfFeatures"))
    box_body = wfs.getfeature(typename=["Gebaeude"], bbox=BOX).read()
    _, in_box = members(box_body)
    assert 0 < in_box < everything, in_box
    for limit, want in [(5, 5), (0, 0), (1000, everything)]:
        body = wfs.getfeature(typename=["Gebaeude"], maxfeatures=limit).read()
        root, n = members(body)
        assert n == want and root.get("numberOfFeatures") == str(want), (limit, n, root.get("numberOfFeatures"))
    body = wfs.getfeature(typename=["Gebaeude"], bbox=BOX, maxfeatures=2).read()
    assert members(body)[1] == 2
    post = urllib.request.Request(base, data=b'<wfs:GetFeature service="WFS" version="1.1.0" maxFeatures="3" '
                                  b'xmlns:wfs="http://www.opengis.net/wfs"><wfs:Query typeName="Grenzpunkt"/>'
                                  b'</wfs:GetFeature>', headers={"Content-Type": "text/xml"})
    with urllib.request.urlopen(post, timeout=60) as r:
        root, n = members(r.read())
    assert n == 3 and root.get("numberOfFeatures") == "3", (n, root.get("numberOfFeatures"))
    hits = get(base + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Gebaeude&RESULTTYPE=hits")[2]
    root, n = members(hits)
    assert n == 0 and root.get("numberOfFeatures") == "32", (n, root.get("numberOfFeatures"))
    one = etree.tostring(PropertyIsEqualTo(propertyname="FLSTNR", literal="102").toXML()).decode()
    body = wfs.getfeature(typename=["Flurstueck"], filter="<Filter>%s</Filter>" % one).read()
    root, n = members(body)
    assert n == 1 and b"<tvl:FLSTNR>102</tvl:FLSTNR>" in body, (n, body[:1500])
    # GDAL's WFS driver with a spatial filter counts what OWSLib got for the box.
    out = subprocess.run(["ogrinfo", "-ro", "-so", "-spat", *map(str, BOX), "WFS:" + base, "Gebaeude"],
                         capture_output=True, text=True, timeout=60)
    assert "Feature Count: %d" % in_box in out.stdout, out.stdout + out.stderr
    out = subprocess.run(["ogrinfo", "-ro", "-so", "WFS:" + base, "Gebaeude"], capture_output=True, text=True,
                         timeout=60)
    assert "Feature Count: 32" in out.stdout, out.stdout + out.stderr

    # Parameter names in any case: the same features (the time stamp aside).
    def plain(body):
        return re.sub(rb'timeStamp="[^"]*"', b"", body)
    upper = get(base + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Gebaeude&MAXFEATURES=3&BBOX=%d,%d,%d,%d"
                % BOX)
    lower = get(base + "?service=wfs&version=1.1.0&request=getfeature&typename=Gebaeude&maxfeatures=3&bbox=%d,%d,%d,%d"
                % BOX)
    assert upper[0] == lower[0] == 200 and plain(upper[2]) == plain(lower[2]) and members(upper[2])[1] == 3
    # PROPERTYNAME as GDAL writes it, a list in parentheses per type, may name the geometry.
    body = get(base + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Gebaeude&MAXFEATURES=1"
               "&PROPERTYNAME=%28FUNKTION,Umring%29")[2]
    assert b"<tvl:FUNKTION>" in body and b"<tvl:Umring><gml:MultiPolygon>" in body and b"ADRESSE" not in body, body
    status, media, body = get(base + "?service=WFS&request=describefeaturetype&version=1.1.0&typename=Gebaeude")
    assert status == 200 and lint(body)[0] and b'name="Gebaeude"' in body, (status, body[:300])

    # Refusals: the OWS exception report with its code and locator.
    cases = [
        ("REQUEST=GetFeature", ("MissingParameterValue", "TypeName")),
        ("REQUEST=GetFeature&TYPENAME=Nirgends", ("InvalidParameterValue", "typeName")),
        ("REQUEST=DescribeFeatureType&TYPENAME=Nirgends", ("InvalidParameterValue", "typeName")),
        ("REQUEST=GetFeature&TYPENAME=Gebaeude&BBOX=a,b", ("InvalidParameterValue", None)),
        ("REQUEST=GetFeature&TYPENAME=Gebaeude&MAXFEATURES=viele", ("InvalidParameterValue", None)),
        # the locator of OperationNotSupported names the operation
        ("REQUEST=Unsinn", ("OperationNotSupported", "Unsinn")),
        ("REQUEST=Transaction", ("OperationNotSupported", "Transaction")),
        ("TYPENAME=Gebaeude", ("MissingParameterValue", "REQUEST")),
        ("REQUEST=GetFeature&TYPENAME=Gebaeude&SRSNAME=EPSG:4326", ("InvalidParameterValue", "srsName")),
        # a spatial operator not evaluated, and a property the type lacks, would answer all or nothing
        ("REQUEST=GetFeature&TYPENAME=Gebaeude&FILTER=%3CFilter%3E%3CIntersects%3E%3CPropertyName%3EUmring"
         "%3C/PropertyName%3E%3C/Intersects%3E%3C/Filter%3E", ("OperationNotSupported", "Filter")),
        ("REQUEST=GetFeature&TYPENAME=Gebaeude&FILTER=%3CFilter%3E%3CPropertyIsEqualTo%3E%3CPropertyName%3EGIBTES"
         "%3C/PropertyName%3E%3CLiteral%3E1%3C/Literal%3E%3C/PropertyIsEqualTo%3E%3C/Filter%3E",
         ("InvalidParameterValue", "Filter")),
    ]
    # Where MapServer answers otherwise: it calls an unknown REQUEST an invalid value (OWS names it
    # OperationNotSupported), passes over a MAXFEATURES that is no number and evaluates Intersects (the
    # operator without a geometry is an invalid filter to it) and refuses a property the type lacks too, with
    # NoApplicableCode.
    other = {"REQUEST=Unsinn": ("InvalidParameterValue", "request"),
             "REQUEST=GetFeature&TYPENAME=Gebaeude&MAXFEATURES=viele": "features",
             cases[9][0]: ("InvalidParameterValue", "filter"),
             cases[10][0]: ("NoApplicableCode", "mapserv")}
    for query, want in cases:
        status, media, body = get(base + "?SERVICE=WFS&VERSION=1.1.0&" + query)
        assert exception(status, media, body) == want, (query, body)
        peer = mapserver(work, "SERVICE=WFS&VERSION=1.1.0&" + query)
        expected = other.get(query, (want[0], (want[1] or "").lower()))
        if isinstance(peer, tuple) and not want[1]:
            peer = (peer[0], "")  # no locator of ours to compare
        elif not isinstance(peer, tuple):
            peer = "features"
        assert peer == expected, (query, "MapServer says", peer, "we say", want)
    # MapServer counts hits within maxFeatures too.
    query = "SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Gebaeude&MAXFEATURES=3&RESULTTYPE=hits"
    root, n = members(get(base + "?" + query)[2])
    assert root.get("numberOfFeatures") == mapserver(work, query) == "3", (root.get("numberOfFeatures"),
                                                                          mapserver(work, query))
    # The map's own CRS in any of its spellings (QGIS writes the URN).
    for name in ("EPSG:25832", "urn:ogc:def:crs:EPSG::25832", "http://www.opengis.net/gml/srs/epsg.xml%2325832"):
        status, media, body = get(base + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Gebaeude"
                                  "&MAXFEATURES=2&SRSNAME=" + name)
        assert status == 200 and members(body)[1] == 2, (name, status, body[:300])
    # Of two names one known: the known one is answered.
    root, n = members(get(base + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Nirgends,Gebaeude")[2])
    assert n == everything, n

    # Type names as clients write them: with the capabilities' own prefix (OWSLib sends it as given), with a
    # prefix the request binds to the types' namespace (NAMESPACE of a GET, xmlns of a POST); a prefix bound
    # elsewhere names no type.
    assert members(wfs.getfeature(typename=["tvl:Gebaeude"]).read())[1] == everything
    ours = "NAMESPACE=xmlns(x=urn:x-tervalo:dorvelian)"
    for query, want in (("TYPENAME=tvl:Gebaeude", everything), ("TYPENAME=x:Gebaeude&" + ours, everything),
                        ("TYPENAME=x:Gebaeude,tvl:Grenzpunkt&" + ours, everything + 71)):
        status, media, body = get(base + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&" + query)
        assert status == 200 and members(body)[1] == want, (query, status, body[:300])
    for query in ("TYPENAME=x:Gebaeude", "TYPENAME=tvl:Gebaeude&NAMESPACE=xmlns(tvl=urn:x-anderswo)"):
        status, media, body = get(base + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&" + query)
        assert exception(status, media, body) == ("InvalidParameterValue", "typeName"), (query, body)
    post = urllib.request.Request(base, data=b'<wfs:GetFeature service="WFS" version="1.1.0" '
                                  b'xmlns:wfs="http://www.opengis.net/wfs" xmlns:d="urn:x-tervalo:dorvelian">'
                                  b'<wfs:Query typeName="d:Grenzpunkt"/></wfs:GetFeature>',
                                  headers={"Content-Type": "text/xml"})
    with urllib.request.urlopen(post, timeout=60) as r:
        assert members(r.read())[1] == 71
    # DescribeFeatureType without TYPENAME describes every type; OWSLib reads a prefixed one's schema.
    status, media, body = get(base + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=DescribeFeatureType")
    assert status == 200 and all(b'name="%s"' % t in body for t in (b"Flurstueck", b"Gebaeude", b"Grenzpunkt")), \
        body[:500]
    assert "Umring" in wfs.get_schema("tvl:Gebaeude")["properties"] or \
        "Umring" == wfs.get_schema("tvl:Gebaeude")["geometry_column"], wfs.get_schema("tvl:Gebaeude")
    # GetFeature by FEATUREID alone: the identifiers name their types.
    ids = [m[0].get(GML + "id") for m in ET.fromstring(get(
        base + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Gebaeude,Grenzpunkt&MAXFEATURES=40")[2]
    ).findall(GML + "featureMember")]
    picked = [ids[0], ids[-1]]
    assert picked[0].startswith("Gebaeude.") and picked[1].startswith("Grenzpunkt."), picked
    status, media, body = get(base + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&FEATUREID=" + ",".join(picked))
    root, n = members(body)
    assert status == 200 and n == 2, (status, body[:500])
    assert [m[0].get(GML + "id") for m in root.findall(GML + "featureMember")] == picked
    # The collection's envelope is its features': of all buildings the shapefile's extent as GDAL reads it, of
    # one feature the box of its coordinates, of none there is none.
    def envelope(body):
        found = ET.fromstring(body).find(GML + "boundedBy/" + GML + "Envelope")
        if found is None:
            return None
        return [float(v) for c in ("lowerCorner", "upperCorner") for v in found.find(GML + c).text.split()]
    out = subprocess.run(["ogrinfo", "-ro", "-so", "-al", os.path.join(work, "gebaeude.shp")], capture_output=True,
                         text=True, timeout=60).stdout
    x1, y1, x2, y2 = map(float, re.search(r"Extent: \(([-\d.]+), ([-\d.]+)\) - \(([-\d.]+), ([-\d.]+)\)", out).groups())
    got = envelope(get(base + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Gebaeude")[2])
    assert max(abs(a - b) for a, b in zip(got, (x1, y1, x2, y2))) < 1e-6, (got, out)
    body = get(base + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&FEATUREID=" + picked[0])[2]
    xy = [float(v) for p in ET.fromstring(body).iter(GML + "posList") for v in p.text.split()]
    assert envelope(body) == [min(xy[0::2]), min(xy[1::2]), max(xy[0::2]), max(xy[1::2])], (envelope(body), body[:800])
    box = envelope(get(base + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Gebaeude&BBOX=%d,%d,%d,%d" % BOX)[2])
    assert box[0] >= x1 and box[2] <= x2 and box != got, (box, got)
    assert envelope(get(base + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Gebaeude&MAXFEATURES=0")[2]) is None
    status, media, body = get(base + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&FEATUREID=Nirgends.1")
    assert exception(status, media, body) == ("InvalidParameterValue", "typeName"), body


run_against_demo('tervalo-wfs-protocol.', 'Objekte:', check)
