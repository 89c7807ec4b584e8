"""OWSLib's SOS 1.0.0 client and plain POSTs on the server: the offerings of the capabilities, the latest
record of a place for anyone and its time series only with a login (the values are the test's documents)."""
import sys
import xml.etree.ElementTree as ET

import requests
from owslib.sos import SensorObservationService

url = sys.argv[1]
NS = {"om": "http://www.opengis.net/om/1.0", "swe": "http://www.opengis.net/swe/1.0.1",
      "gml": "http://www.opengis.net/gml", "xlink": "http://www.w3.org/1999/xlink"}

sos = SensorObservationService(url, version="1.0.0")
assert sos.identification.type == "OGC:SOS", sos.identification.type
assert [o.id for o in sos.offerings] == ["Ort-1-1", "Ort-1-2"], [o.id for o in sos.offerings]
assert any(op.name == "GetObservation" for op in sos.operations)
latest, series = sos.contents["Ort-1-1"], sos.contents["Ort-1-2"]
assert latest.observed_properties == ["pH-Wert"], latest.observed_properties
assert sorted(series.observed_properties) == ["Nitrat", "pH-Wert"], series.observed_properties
assert (series.begin_position.year, series.begin_position.month, series.begin_position.day) == (2008, 1, 5)
assert (series.end_position.month, series.end_position.hour) == (2, 10), series.end_position


def observe(offering, auth=None):
    body = ("<sos:GetObservation service='SOS' version='1.0.0' xmlns:sos='http://www.opengis.net/sos/1.0'>"
            "<sos:offering>'%s'</sos:offering><sos:observedProperty>'pH-Wert'</sos:observedProperty>"
            "<sos:responseFormat>text/xml</sos:responseFormat></sos:GetObservation>" % offering)
    answer = requests.post(url, data=body, headers={"Content-Type": "text/xml"}, auth=auth, timeout=20)
    assert answer.status_code == 200, answer.status_code
    root = ET.fromstring(answer.content)
    values = root.find(".//swe:values", NS).text.replace("\n", "")
    count = root.find(".//swe:elementCount/swe:Count/swe:value", NS).text.strip()
    fields = [f.get("name") for f in root.findall(".//swe:DataRecord/swe:field", NS)]
    prop = root.find(".//om:observedProperty", NS).get("{http://www.w3.org/1999/xlink}href")
    return values, count, fields, prop


# The latest record: the latest time, and the latest value of every parameter (". " for none).
values, count, fields, prop = observe("Ort-1-1")
assert fields == ["Zeit", "PH", "NO3", "LF"], fields
assert (values, count, prop) == ("2008-2-1T10:0:00.7,4.12. !", "1", "pH-Wert"), (values, count, prop)
# The series without a login is the latest record; with one every time, padded, with its own values.
assert observe("Ort-1-2")[:2] == ("2008-2-1T10:0:00.7,4.12. !", "1")
assert observe("Ort-1-2", auth=("carl", "falsch"))[1] == "1"
values, count, _, _ = observe("Ort-1-2", auth=("anna", "anna-pw"))
assert (values, count) == ("2008-01-05T09:05:00.7,2.12. !2008-02-01T10:00:00.7,4. . !", "2"), (values, count)
# A place without observations: count 0, an empty time, one ". " per parameter; no place and mode: the frame.
assert observe("Ort-7-1")[:2] == (". . . !", "0")
answer = requests.post(url, data="<GetObservation offering='Ort'/>", timeout=20)
root = ET.fromstring(answer.content)
assert root.find(".//swe:values", NS) is None and root.find(".//om:Observation", NS) is not None
# OWSLib asks GetObservation by GET (key and value pairs), which the capabilities do not offer: it gets the
# OWS exception report (status 400) and raises it.
from owslib.util import ServiceException  # noqa: E402
try:
    sos.get_observation(offerings=["Ort-1-1"], observedProperties=["pH-Wert"], responseFormat="text/xml")
    raise AssertionError("a GET GetObservation was answered")
except ServiceException as e:
    report = ET.fromstring(str(e).encode())
    found = report.find("{http://www.opengis.net/ows/1.1}Exception")
    assert found.get("exceptionCode") == "OperationNotSupported" and "GetObservation" in str(e), str(e)
print("ok")
