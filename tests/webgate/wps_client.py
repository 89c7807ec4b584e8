"""OWSLib's WPS 1.0.0 client on the server: the capabilities with the offered process, and an Execute request
that OWSLib builds, posted with and without a login (the answer is the service's text, not an XML document)."""
import sys

import requests
from owslib.etree import etree
from owslib.wps import WPSExecution, WebProcessingService

url = sys.argv[1]
wps = WebProcessingService(url, version="1.0.0", skip_caps=False)
assert wps.identification.type == "WPS", wps.identification.type
assert [p.identifier for p in wps.processes] == ["Echo"], [p.identifier for p in wps.processes]
assert any(op.name == "Execute" for op in wps.operations)
request = etree.tostring(WPSExecution(version="1.0.0").buildRequest("Echo", [("Text", 'von "OWSLib"')]))
answer = requests.post(url, data=request, headers={"Content-Type": "text/xml"}, timeout=20)
assert answer.status_code == 500 and answer.text == "Execute fehlgeschlagen", (answer.status_code, answer.text)
answer = requests.post(url, data=request, auth=("carl", "carl-pw"), timeout=20)
assert answer.status_code == 500, answer.status_code
answer = requests.post(url, data=request, auth=("anna", "anna-pw"), timeout=20)
assert answer.status_code == 200 and answer.text == "Execute erfolgreich", (answer.status_code, answer.text)
print("ok")
