"""Every kind of answer of the demo's OGC services, validated by xmllint (no network) against the official OGC
schemas: the WMS and WFS capabilities of each version, the WMS exception reports of 1.3.0 and 1.1.1, the
WFS-G capabilities, DescribeFeatureType (compiled as the schema of the features), GetFeature of every type
in both result types, the WFS exception reports of 1.1.0 and 1.0.0, and a transaction's response.

ogc_schemas_test.py --bin <launcher> --plugins <dirs> --data <dir> --demo <demo folder> --schemas <ogc-schemas>
Without the schema folder the test is skipped (exit 77) and says why."""
import os
import subprocess
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_server import assert_valid as valid, get, run_against_demo, schemas_or_skip  # noqa: E402

ROOT = schemas_or_skip()
S = os.path.join(ROOT, "schemas.opengis.net")


def post(url, body, auth=None):
    request = urllib.request.Request(url, data=body, headers={"Content-Type": "text/xml"})
    if auth:
        import base64
        request.add_header("Authorization", "Basic " + base64.b64encode(auth.encode()).decode())
    try:
        with urllib.request.urlopen(request, timeout=60) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def check(port, work, args):
    base = "http://127.0.0.1:%d" % port
    wms = base + "/ogc_wms?SERVICE=WMS&"
    box = "BBOX=477300,5578398,477564,5578628&WIDTH=200&HEIGHT=170"
    # WMS: capabilities and exception reports of both versions.
    valid("WMS 1.3.0 capabilities", get(wms + "VERSION=1.3.0&REQUEST=GetCapabilities")[2],
          "--schema", S + "/wms/1.3.0/capabilities_1_3_0.xsd")
    status, media, caps111 = get(wms + "VERSION=1.1.1&REQUEST=GetCapabilities")
    valid("WMS 1.1.1 capabilities", caps111, "--dtdvalid", S + "/wms/1.1.1/WMS_MS_Capabilities.dtd")
    # 1.1.1 names its own media types for the capabilities and the exceptions, and sends them so.
    assert media == "application/vnd.ogc.wms_xml", media
    assert b"<GetCapabilities><Format>application/vnd.ogc.wms_xml</Format>" in caps111, caps111[:1500]
    assert b"<Exception><Format>application/vnd.ogc.se_xml</Format></Exception>" in caps111, caps111[:1500]
    for query in ("REQUEST=GetMap&CRS=EPSG:25832&FORMAT=image/png&STYLES=&" + box,
                  "REQUEST=GetMap&LAYERS=nirgends&CRS=EPSG:25832&FORMAT=image/png&STYLES=&" + box,
                  "REQUEST=GetFeatureInfo&LAYERS=musterdorf&QUERY_LAYERS=nirgends&CRS=EPSG:25832&STYLES=&I=9"
                  "&J=5&INFO_FORMAT=text/html&" + box):
        status, media, body = get(wms + "VERSION=1.3.0&" + query)
        assert status == 400, (query, status, body[:300])
        valid("WMS 1.3.0 exception (%s)" % query, body, "--schema", S + "/wms/1.3.0/exceptions_1_3_0.xsd")
        status, media, body = get(wms + "VERSION=1.1.1&" + query.replace("CRS=", "SRS="))
        assert status == 400, (query, status, body[:300])
        valid("WMS 1.1.1 exception (%s)" % query, body, "--dtdvalid", S + "/wms/1.1.1/exception_1_1_1.dtd")

    # A WMS request posted to /ogc goes to the WMS.
    status, body = post(base + "/ogc", b"<GetCapabilities service='WMS' version='1.3.0'/>")
    assert status == 200, (status, body[:300])
    valid("WMS 1.3.0 capabilities posted to /ogc", body, "--schema", S + "/wms/1.3.0/capabilities_1_3_0.xsd")

    # WFS and WFS-G capabilities.
    wfs = base + "/ogc_wfs?SERVICE=WFS&"
    valid("WFS 1.1.0 capabilities", get(wfs + "VERSION=1.1.0&REQUEST=GetCapabilities")[2],
          "--schema", S + "/wfs/1.1.0/wfs.xsd")
    valid("WFS 1.0.0 capabilities", get(wfs + "VERSION=1.0.0&REQUEST=GetCapabilities")[2],
          "--schema", S + "/wfs/1.0.0/WFS-capabilities.xsd")
    valid("WFS-G capabilities", get(base + "/ogc_wfs_g?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetCapabilities")[2],
          "--schema", S + "/wfs/1.1.0/wfs.xsd")

    # DescribeFeatureType is the schema of the features: the collections are validated against it together
    # with the WFS schema, which compiles the description too.
    types = ("Flurstueck", "Gebaeude", "Grenzpunkt")
    # Without TYPENAME every type is described.
    described = get(wfs + "VERSION=1.1.0&REQUEST=DescribeFeatureType")[2]
    assert described == get(wfs + "VERSION=1.1.0&REQUEST=DescribeFeatureType&TYPENAME=" + ",".join(types))[2]
    folder = tempfile.mkdtemp(prefix="tervalo-schemas.", dir=work)
    with open(os.path.join(folder, "features.xsd"), "wb") as f:
        f.write(described)
    with open(os.path.join(folder, "answer.xsd"), "w") as f:
        f.write('<xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:x-tervalo:check">'
                '<xsd:import namespace="http://www.opengis.net/wfs" schemaLocation="%s/wfs/1.1.0/wfs.xsd"/>'
                '<xsd:import namespace="urn:x-tervalo:dorvelian" schemaLocation="%s/features.xsd"/>'
                '</xsd:schema>' % (S, folder))
    answer = os.path.join(folder, "answer.xsd")
    for name in types:
        for kind in ("results", "hits"):
            status, media, body = get(wfs + "VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=%s&RESULTTYPE=%s" % (name, kind))
            assert status == 200 and b"featureMember" in body or kind == "hits", (name, status, body[:300])
            valid("GetFeature %s (%s)" % (name, kind), body, "--schema", answer)
    status, media, body = get(wfs + "VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Gebaeude&BBOX=477300,5578398,477400,5578628")
    valid("GetFeature in a box", body, "--schema", answer)
    # By FEATUREID alone, and with the capabilities' prefix.
    first = body[body.find(b'gml:id="') + 8:]
    first = first[:first.find(b'"')].decode()
    status, media, body = get(wfs + "VERSION=1.1.0&REQUEST=GetFeature&FEATUREID=" + first)
    assert status == 200 and body.count(b"<gml:featureMember>") == 1, (first, status, body[:300])
    valid("GetFeature by FEATUREID", body, "--schema", answer)
    status, media, body = get(wfs + "VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=tvl:Grenzpunkt&MAXFEATURES=2")
    valid("GetFeature of tvl:Grenzpunkt", body, "--schema", answer)

    # GetFeatureInfo in GML is the features' collection, valid as GetFeature is; GDAL's GML driver reads it.
    for version, crs in (("1.3.0", "CRS"), ("1.1.1", "SRS")):
        ij = "I=100&J=85" if version == "1.3.0" else "X=100&Y=85"
        status, media, body = get(wms + "VERSION=%s&REQUEST=GetFeatureInfo&LAYERS=musterdorf&QUERY_LAYERS=musterdorf"
                                  "&%s=EPSG:25832&STYLES=&%s&INFO_FORMAT=application/vnd.ogc.gml&%s" % (version, crs, ij, box))
        assert status == 200 and media.startswith("application/vnd.ogc.gml"), (status, media, body[:300])
        assert body.count(b"<gml:featureMember>") >= 1, body[:1500]
        valid("GetFeatureInfo GML %s" % version, body, "--schema", answer)
    gml = os.path.join(folder, "info.gml")
    with open(gml, "wb") as f:
        f.write(body)
    out = subprocess.run(["ogrinfo", "-ro", "-al", "-so", gml], capture_output=True, text=True, timeout=60)
    assert "Feature Count: " in out.stdout, out.stdout + out.stderr
    # An INFO_FORMAT the capabilities do not announce is refused as the version names it.
    for version, crs, ij, schema in (("1.3.0", "CRS", "I=9&J=5", ("--schema", S + "/wms/1.3.0/exceptions_1_3_0.xsd")),
                                     ("1.1.1", "SRS", "X=9&Y=5", ("--dtdvalid", S + "/wms/1.1.1/exception_1_1_1.dtd"))):
        status, media, body = get(wms + "VERSION=%s&REQUEST=GetFeatureInfo&LAYERS=musterdorf&QUERY_LAYERS=musterdorf"
                                  "&%s=EPSG:25832&STYLES=&%s&INFO_FORMAT=image/png&%s" % (version, crs, ij, box))
        assert status == 400 and b'code="InvalidFormat"' in body, (version, status, body[:300])
        valid("WMS %s InvalidFormat" % version, body, *schema)

    # WFS exception reports: OWS 1.0.0 for 1.1.0, the OGC service exception of 1.0.0.
    for query in ("REQUEST=GetFeature", "REQUEST=GetFeature&TYPENAME=Nirgends", "REQUEST=Unsinn",
                  "REQUEST=DescribeFeatureType&TYPENAME=Nirgends"):
        status, media, body = get(wfs + "VERSION=1.1.0&" + query)
        assert status == 400, (query, status)
        valid("WFS 1.1.0 exception (%s)" % query, body, "--schema", S + "/ows/1.0.0/owsExceptionReport.xsd")
    for query in ("REQUEST=GetFeature&TYPENAME=Gebaeude", "REQUEST=DescribeFeatureType&TYPENAME=Gebaeude"):
        status, media, body = get(wfs + "VERSION=1.0.0&" + query)
        assert status == 400, (query, status)
        valid("WFS 1.0.0 exception (%s)" % query, body, "--schema", S + "/wfs/1.0.0/OGC-exception.xsd")

    # A transaction without the right is refused with the OWS report.
    insert = (b'<wfs:Transaction service="WFS" version="1.1.0" xmlns:wfs="http://www.opengis.net/wfs" '
              b'xmlns:gml="http://www.opengis.net/gml" xmlns:tvl="urn:x-tervalo:dorvelian"><wfs:Insert>'
              b'<tvl:Grenzpunkt><tvl:PUNKTNR>9999</tvl:PUNKTNR><tvl:Punkt><gml:Point><gml:pos>477310 5578410</gml:pos>'
              b'</gml:Point></tvl:Punkt></tvl:Grenzpunkt></wfs:Insert></wfs:Transaction>')
    status, body = post(base + "/ogc_wfs", insert)
    assert status in (401, 403), (status, body[:300])
    valid("refused transaction", body, "--schema", S + "/ows/1.0.0/owsExceptionReport.xsd")


run_against_demo("tervalo-ogc-schemas.", "Objekte:", check)
