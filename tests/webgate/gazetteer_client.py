"""OWSLib's WFS 1.1.0 client on the gazetteer: the capabilities, the list of searches and one search's places."""
import sys

from owslib.etree import etree
from owslib.wfs import WebFeatureService

url = sys.argv[1]
wfs = WebFeatureService(url, version="1.1.0")
assert wfs.identification.type.upper().startswith("WFS"), wfs.identification.type
ns = {"iso": "http://www.opengis.net/iso19112", "gml": "http://www.opengis.net/gml"}
listing = etree.fromstring(wfs.getfeature(typename=["SI_Gazetteer"]).read())
names = [e.text for e in listing.findall(".//iso:SI_Gazetteer/iso:name", ns)]
assert names == ["Adresse", "Stra\u00dfen", "B\u00e4ume"], names
places = etree.fromstring(wfs.getfeature(typename=["Adresse"]).read())
found = [e.text for e in places.findall(".//iso:SI_LocationInstance/iso:geographicIdentifier", ns)]
assert found == ["Bergheim", "Musterdorf"] or found == ["Musterdorf", "Bergheim"], found
streets = [e.text for e in places.findall(".//iso:street", ns)]
assert "Hauptstra\u00dfe" in streets and "Talweg" in streets, streets
print("ok")
