"""OWSLib's WPS 1.0.0 client on the server: the capabilities with the offered process and operations, and an
Execute that OWSLib builds, run by OWSLib with a login (the response document) and posted without one or
without the right (the OWS exception report); every answer valid against the official schemas.

wps_client.py <url of /ogc_wps> <OGC schema folder>"""
import contextlib
import io
import sys
import xml.etree.ElementTree as ET

import requests
from owslib.etree import etree
from owslib.wps import WPSExecution, WebProcessingService

from ogc_lint import Schemas

url, schemas = sys.argv[1], Schemas(sys.argv[2])
OWS = "{http://www.opengis.net/ows/1.1}"
REPORT = "ows/1.1.0/owsExceptionReport.xsd"

caps = requests.get(url + "?SERVICE=WPS&REQUEST=GetCapabilities", timeout=20)
assert caps.status_code == 200, caps.status_code
schemas.check("capabilities", caps.content, "wps/1.0.0/wpsGetCapabilities_response.xsd")
wps = WebProcessingService(url, version="1.0.0", skip_caps=False)
assert wps.identification.type == "WPS", wps.identification.type
assert [p.identifier for p in wps.processes] == ["Echo"], [p.identifier for p in wps.processes]
# The operations the service serves, each at the WPS: Execute by POST only.
offered = {op.name: sorted((m["type"], m["url"].split("?")[0]) for m in op.methods) for op in wps.operations}
assert offered == {"GetCapabilities": [("Get", url), ("Post", url)], "Execute": [("Post", url)]}, offered

# With a login and the right: OWSLib reads the response document.
run = WebProcessingService(url, version="1.0.0", skip_caps=True, username="anna", password="anna-pw")
execution = run.execute("Echo", [("Text", 'von "OWSLib"')])
assert execution.status == "ProcessSucceeded" and not execution.errors, (execution.status, execution.errors)
assert execution.process.identifier == "Echo"
request = etree.tostring(WPSExecution(version="1.0.0").buildRequest("Echo", [("Text", 'von "OWSLib"')]))
answer = requests.post(url, data=request, auth=("anna", "anna-pw"), timeout=20)
assert answer.status_code == 200, answer.status_code
schemas.check("Execute response", answer.content, "wps/1.0.0/wpsExecute_response.xsd")


def refused(status, code, locator, text, **request):
    answer = requests.request(timeout=20, **request)
    assert answer.status_code == status, (request, answer.status_code, answer.text)
    schemas.check("exception report", answer.content, REPORT)
    found = ET.fromstring(answer.content).find(OWS + "Exception")
    said = found.find(OWS + "ExceptionText").text
    assert (found.get("exceptionCode"), found.get("locator"), said) == (code, locator, text), answer.text
    # OWSLib reads the report as the execution's errors.
    execution = WPSExecution(version="1.0.0")
    with contextlib.redirect_stdout(io.StringIO()):  # OWSLib prints every error it reads
        execution.parseResponse(etree.fromstring(answer.content))
    assert execution.status == "Exception" and execution.errors[0].code == code, execution.status
    return answer


# Without a login, without the right, without a process: the report, never a success.
# Without a login the challenge that makes a client ask for one, and requests sends the credentials it
# is given only after it.
challenged = refused(401, "NoApplicableCode", "Echo", "Execute fehlgeschlagen: nicht angemeldet",
                     method="POST", url=url, data=request, headers={"Content-Type": "text/xml"})
assert challenged.headers.get("WWW-Authenticate") == 'Basic realm="Tervalo WPS"', challenged.headers
refused(401, "NoApplicableCode", "Echo", "Execute fehlgeschlagen: nicht angemeldet",
        method="POST", url=url, data=request, auth=("anna", "falsch"))
refused(403, "NoApplicableCode", "Echo", "Execute fehlgeschlagen: kein Recht auf Echo",
        method="POST", url=url, data=request, auth=("carl", "carl-pw"))
refused(500, "MissingParameterValue", "Identifier", "Execute fehlgeschlagen: kein Prozess", method="POST", url=url,
        data=request.replace(b"Echo", b""), auth=("anna", "anna-pw"))
# What the service does not offer.
refused(400, "OperationNotSupported", "DescribeProcess", "Error: Request not recognized (DescribeProcess)",
        method="GET", url=url + "?SERVICE=WPS&VERSION=1.0.0&REQUEST=DescribeProcess&IDENTIFIER=Echo")
refused(501, "OperationNotSupported", "POST", "Error: Request not recognized (POST)", method="POST", url=url,
        data=b'<wps:DescribeProcess service="WPS" version="1.0.0" xmlns:wps="http://www.opengis.net/wps/1.0.0" '
             b'xmlns:ows="http://www.opengis.net/ows/1.1"><ows:Identifier>Echo</ows:Identifier></wps:DescribeProcess>')
print("ok")
