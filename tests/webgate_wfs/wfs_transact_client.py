"""WFS-T through the server of the test session: Python's requests with Basic logins, GDAL's WFS driver in
update mode, OWSLib to see the result.

wfs_transact_client.py <port> <out dir>"""
import os
import subprocess
import sys

import requests
from owslib.wfs import WebFeatureService

port, out = int(sys.argv[1]), sys.argv[2]
base = "http://127.0.0.1:%d/ogc_wfs" % port
HEAD = ('<wfs:Transaction service="WFS" version="1.1.0" xmlns:wfs="http://www.opengis.net/wfs" '
        'xmlns:gml="http://www.opengis.net/gml" xmlns:ogc="http://www.opengis.net/ogc" '
        'xmlns:tvl="urn:x-tervalo:dorvelian">')
INSERT = (HEAD + '<wfs:Insert><tvl:Gebaeude><tvl:FUNKTION>Scheune</tvl:FUNKTION><tvl:ADRESSE>Feldweg 1</tvl:ADRESSE>'
          '<tvl:Umring><gml:LineString><gml:posList>477600 5578400 477610 5578400 477610 5578410 477600 5578400'
          '</gml:posList></gml:LineString></tvl:Umring></tvl:Gebaeude></wfs:Insert></wfs:Transaction>')


def post(body, auth=None):
    return requests.post(base, data=body.encode(), headers={"Content-Type": "text/xml"}, auth=auth, timeout=30)


def buildings():
    wfs = WebFeatureService(base, version="1.1.0", timeout=30)
    return wfs.getfeature(typename=["Gebaeude"]).read().decode()


# Nobody, and a user without the right, are refused, and nothing changes.
r = post(INSERT)
assert r.status_code == 401 and "WWW-Authenticate" in r.headers, (r.status_code, r.text)
r = post(INSERT, ("bert", "bert"))
assert r.status_code == 403, (r.status_code, r.text)
r = post(INSERT, ("anna", "falsch"))
assert r.status_code == 401, (r.status_code, r.text)
assert buildings().count("<gml:featureMember>") == 32

# Insert, then Update and Delete by the identifiers the answer and the collection give.
r = post(INSERT, ("anna", "geheim"))
assert r.status_code == 200 and "<wfs:totalInserted>1</wfs:totalInserted>" in r.text, (r.status_code, r.text)
new = r.text.split('fid="')[1].split('"')[0]
doc = buildings()
assert doc.count("<gml:featureMember>") == 33 and "Feldweg 1" in doc
old = doc.split('gml:id="')[1].split('"')[0]
r = post(HEAD + '<wfs:Update typeName="tvl:Gebaeude"><wfs:Property><wfs:Name>tvl:ADRESSE</wfs:Name><wfs:Value>Feldweg 2'
         '</wfs:Value></wfs:Property><ogc:Filter><ogc:GmlObjectId gml:id="%s"/></ogc:Filter></wfs:Update>'
         '<wfs:Delete typeName="tvl:Gebaeude"><ogc:Filter><ogc:GmlObjectId gml:id="%s"/></ogc:Filter></wfs:Delete>'
         '</wfs:Transaction>' % (new, old), ("anna", "geheim"))
assert r.status_code == 200 and "<wfs:totalDeleted>1</wfs:totalDeleted>" in r.text, r.text
doc = buildings()
assert doc.count("<gml:featureMember>") == 32 and "Feldweg 2" in doc and old not in doc, doc[:300]

# GDAL's WFS driver appends features of another file.
src = out + "/neu.geojson"
with open(src, "w") as f:
    f.write('{"type":"FeatureCollection","features":[{"type":"Feature","properties":{"FUNKTION":"Stall",'
            '"ADRESSE":"Feldweg 3"},"geometry":{"type":"LineString","coordinates":[[477620,5578400],[477630,5578400],'
            '[477630,5578410],[477620,5578400]]}}]}')
env = dict(os.environ, GDAL_HTTP_USERPWD="anna:geheim", GDAL_HTTP_AUTH="BASIC")
done = subprocess.run(["ogr2ogr", "-update", "-append", "-a_srs", "EPSG:25832", "-nln", "Gebaeude", "WFS:" + base, src],
                      env=env, capture_output=True, text=True)
assert done.returncode == 0, done.stderr
doc = buildings()
assert doc.count("<gml:featureMember>") == 33 and "Feldweg 3" in doc and "477620 5578400 477630 5578400" in doc, doc[-800:]
print("OK")
