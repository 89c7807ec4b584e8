"""OWSLib's SOS 1.0.0 client and plain POSTs on the server: the offerings of the capabilities, the latest
record of a place for anyone and its time series only with a login (the values are the test's documents),
every answer valid against the official schemas.

sos_client.py <url of /ogc_sos> <OGC schema folder>"""
import sys
import xml.etree.ElementTree as ET

import requests
from owslib.sos import SensorObservationService
from owslib.util import ServiceException

from ogc_lint import Schemas

url, schemas = sys.argv[1], Schemas(sys.argv[2])
NS = {"om": "http://www.opengis.net/om/1.0", "swe": "http://www.opengis.net/swe/1.0.1",
      "gml": "http://www.opengis.net/gml", "xlink": "http://www.w3.org/1999/xlink",
      "ows": "http://www.opengis.net/ows/1.1"}
CAPABILITIES, OBSERVATION = "sos/1.0.0/sosGetCapabilities.xsd", "om/1.0.0/om.xsd"
REPORT = "ows/1.1.0/owsExceptionReport.xsd"

caps = requests.get(url + "?SERVICE=SOS&REQUEST=GetCapabilities", timeout=20)
assert caps.status_code == 200, caps.status_code
schemas.check("capabilities", caps.content, CAPABILITIES)
sos = SensorObservationService(url, version="1.0.0")
assert sos.identification.type == "OGC:SOS", sos.identification.type
# Place 1 has samples; place 7 has none yet and offers nothing.
assert [o.id for o in sos.offerings] == ["Ort-1-1", "Ort-1-2"], [o.id for o in sos.offerings]
# Every operation is served at the SOS, whatever address the WMS has.
for op in sos.operations:
    for m in op.methods:
        assert m["url"].split("?")[0] == url, (op.name, m)
assert any(op.name == "GetObservation" for op in sos.operations)
latest, series = sos.contents["Ort-1-1"], sos.contents["Ort-1-2"]
assert latest.observed_properties == ["pH-Wert"], latest.observed_properties
assert sorted(series.observed_properties) == ["Nitrat", "pH-Wert"], series.observed_properties
assert (series.begin_position.year, series.begin_position.month, series.begin_position.day) == (2008, 1, 5)
assert (series.end_position.month, series.end_position.hour) == (2, 10), series.end_position
# The envelope: the lower corner holds the smaller values.
envelope = ET.fromstring(caps.content).find(".//gml:Envelope", NS)
lower = [float(v) for v in envelope.find("gml:lowerCorner", NS).text.split()]
upper = [float(v) for v in envelope.find("gml:upperCorner", NS).text.split()]
assert lower[0] < upper[0] and lower[1] < upper[1], (lower, upper)
assert envelope.get("srsName") == "EPSG:25832", envelope.get("srsName")


def observe(offering, auth=None, body=None):
    body = body or ("<sos:GetObservation service='SOS' version='1.0.0' xmlns:sos='http://www.opengis.net/sos/1.0'>"
                    "<sos:offering>'%s'</sos:offering><sos:observedProperty>'pH-Wert'</sos:observedProperty>"
                    "<sos:responseFormat>text/xml</sos:responseFormat></sos:GetObservation>" % offering)
    answer = requests.post(url, data=body, headers={"Content-Type": "text/xml"}, auth=auth, timeout=20)
    assert answer.status_code == 200, (answer.status_code, answer.text)
    return read(answer.content)


def read(content):
    schemas.check("observation", content, OBSERVATION)
    root = ET.fromstring(content)
    values = root.find(".//swe:values", NS).text.replace("\n", "")
    count = root.find(".//swe:elementCount/swe:Count/swe:value", NS).text.strip()
    fields = [f.get("name") for f in root.findall(".//swe:DataRecord/swe:field", NS)]
    prop = root.find(".//om:observedProperty", NS).get("{http://www.w3.org/1999/xlink}href")
    return values, count, fields, prop


# The latest record: the latest time, and the latest value of every parameter (". " for none).
values, count, fields, prop = observe("Ort-1-1")
assert fields == ["Zeit", "PH", "NO3", "LF"], fields
assert (values, count, prop) == ("2008-02-01T10:00:00.7,4.12. !", "1", "pH-Wert"), (values, count, prop)
# The series without a login is the latest record; with one every time, padded, with its own values.
assert observe("Ort-1-2")[:2] == ("2008-02-01T10:00:00.7,4.12. !", "1")
assert observe("Ort-1-2", auth=("carl", "falsch"))[1] == "1"
values, count, _, _ = observe("Ort-1-2", auth=("anna", "anna-pw"))
assert (values, count) == ("2008-01-05T09:05:00.7,2.12. !2008-02-01T10:00:00.7,4. . !", "2"), (values, count)
# The offering as element content without quotes, as the schema has it, and as the attribute of the Part's form.
plain = ("<sos:GetObservation service=\"SOS\" version=\"1.0.0\" xmlns:sos=\"http://www.opengis.net/sos/1.0\">"
         "<sos:offering>Ort-1-1</sos:offering><sos:observedProperty>Nitrat</sos:observedProperty>"
         "<sos:responseFormat>text/xml;subtype=&quot;om/1.0.0&quot;</sos:responseFormat></sos:GetObservation>")
assert observe(None, body=plain)[1:] == ("1", ["Zeit", "PH", "NO3", "LF"], "Nitrat")
assert observe(None, body="<GetObservation offering='Ort-1-1'/>")[1] == "1"
# A place without samples: count 0, an unknown time, one ". " per parameter.
values, count, _, _ = observe("Ort-7-1")
assert (values, count) == (". . . !", "0"), (values, count)
# OWSLib posts its request form-encoded: the same record.
answer = sos.get_observation(offerings=["Ort-1-1"], observedProperties=["pH-Wert"], responseFormat="text/xml",
                             method="Post")
assert read(answer)[:2] == ("2008-02-01T10:00:00.7,4.12. !", "1")


def refused(status, code, locator, **request):
    answer = requests.request(timeout=20, **request)
    assert answer.status_code == status, (request, answer.status_code, answer.text)
    schemas.check("exception report", answer.content, REPORT)
    found = ET.fromstring(answer.content).find("ows:Exception", NS)
    assert (found.get("exceptionCode"), found.get("locator")) == (code, locator), answer.text


# An offering the capabilities cannot name, or none, is refused; so is what the service does not serve.
for offering in ("Ort-9-1", "Ort", "Ort-1-3"):
    refused(400, "InvalidParameterValue", "offering", method="POST", url=url,
            data="<GetObservation offering='%s'/>" % offering)
refused(400, "MissingParameterValue", "offering", method="POST", url=url, data="<sos:GetObservation/>")
refused(400, "OperationNotSupported", "POST", method="POST", url=url,
        data="<sos:DescribeSensor service=\"SOS\" version=\"1.0.0\" xmlns:sos=\"http://www.opengis.net/sos/1.0\">"
             "<procedure>urn:ogc:def:procedure:Wasserprobe</procedure></sos:DescribeSensor>")
refused(400, "OperationNotSupported", "DescribeSensor", method="GET",
        url=url + "?SERVICE=SOS&REQUEST=DescribeSensor&procedure=x")
# OWSLib asks GetObservation by GET (key and value pairs) unless told otherwise, which the capabilities do not
# offer: it gets the OWS exception report (status 400) and raises it.
try:
    sos.get_observation(offerings=["Ort-1-1"], observedProperties=["pH-Wert"], responseFormat="text/xml")
    raise AssertionError("a GET GetObservation was answered")
except ServiceException as e:
    report = ET.fromstring(str(e).encode())
    found = report.find("{http://www.opengis.net/ows/1.1}Exception")
    assert found.get("exceptionCode") == "OperationNotSupported" and "GetObservation" in str(e), str(e)
print("ok")
