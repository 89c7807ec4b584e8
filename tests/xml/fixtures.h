// NAS documents the tests write: the head GDAL's NAS reader recognises (the GML namespace and the
// "NAS-Operationen" schema location) around the features a test gives.
#pragma once

#include <fstream>
#include <string>

namespace xmltest {

// The default namespace covers the unprefixed names, so the features can write AX_Flurstueck or
// position without a prefix; gml and xlink are bound here as well. The features go in unchanged:
// they must be well formed and already wrapped by member.
inline std::string nasDocument(const std::string& features) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<AX_Bestandsdatenauszug xmlns=\"http://www.adv-online.de/namespaces/adv/gid/6.0\" "
           "xmlns:gml=\"http://www.opengis.net/gml/3.2\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "xmlns:wfs=\"http://www.adv-online.de/namespaces/adv/gid/wfs\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:schemaLocation=\"http://www.adv-online.de/namespaces/adv/gid/6.0 NAS-Operationen.xsd\">\n"
           "<enthaelt>\n<wfs:FeatureCollection gml:id=\"fc\">\n" +
           features + "</wfs:FeatureCollection>\n</enthaelt>\n</AX_Bestandsdatenauszug>\n";
}

// Wraps one object as a member of the collection; results can be joined with + and passed to
// nasDocument.
inline std::string member(const std::string& feature) { return "<gml:featureMember>\n" + feature + "\n</gml:featureMember>\n"; }

// A ring of line-string segments: each posList one segment.
inline std::string ringOfSegments(const char* boundary, std::initializer_list<const char*> segments) {
    // The boundary is "exterior" or "interior" and names both the opening and the closing element.
    // The segments are not checked: each must start where the one before ended, and the last must
    // end where the first began.
    std::string s = std::string("<gml:") + boundary + "><gml:Ring><gml:curveMember><gml:Curve><gml:segments>";
    for (const char* p : segments) {
        std::string t = p;
        // rfind with position 0 matches only at the start of the text. A leading word picks the
        // element and is cut off with its blank, 4 characters for "ARC " and 7 for "CIRCLE "; "ARC
        // 120 200 125 205 120 210" leaves three points for a gml:Arc. Text without such a word
        // becomes a straight segment.
        if (t.rfind("ARC ", 0) == 0)
            s += "<gml:Arc><gml:posList>" + t.substr(4) + "</gml:posList></gml:Arc>";
        else if (t.rfind("CIRCLE ", 0) == 0)
            s += "<gml:Circle><gml:posList>" + t.substr(7) + "</gml:posList></gml:Circle>";
        else
            s += "<gml:LineStringSegment><gml:posList>" + t + "</gml:posList></gml:LineStringSegment>";
    }
    return s + "</gml:segments></gml:Curve></gml:curveMember></gml:Ring></gml:" + boundary + ">";
}

// Takes the joined rings of one patch, the exterior first and then any interiors, as the GML patch
// expects them.
inline std::string surface(const std::string& rings) {
    return "<position><gml:Surface><gml:patches><gml:PolygonPatch>" + rings +
           "</gml:PolygonPatch></gml:patches></gml:Surface></position>";
}

// Binary mode keeps line ends as given. The stream is a temporary, so the file is flushed and
// closed when the statement ends and can be read at once.
inline void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Parcels, buildings, boundary points and a text presentation, with their object numbers, references and a
// repeated property.
inline std::string cadastreFeatures() {
    // The second parcel is a square of side 10 with a half circle of radius 5 on its right side:
    // 100 + 39.27 gives its area of 139.27. The round building has three different points on its
    // circle, so a reader must close it itself. References are "urn:adv:oid:" and a gml:id: the
    // point leads to the Grenzpunkt, the text to the first parcel, while istGebucht names an
    // object that is not in the document. The double blank in the first building's posList and its
    // two name elements are deliberate input for readers.
    return member("<AX_Flurstueck gml:id=\"DENW36AL10000AbC\">"
                  "<lebenszeitintervall><AA_Lebenszeitintervall><beginnt>2019-01-01T12:00:00Z</beginnt>"
                  "</AA_Lebenszeitintervall></lebenszeitintervall>"
                  "<modellart><AA_Modellart><advStandardModell>DLKM</advStandardModell></AA_Modellart></modellart>" +
                  surface(ringOfSegments("exterior", {"100 200 110 200 110 210", "110 210 100 210 100 200"}) +
                          ringOfSegments("interior", {"102 202 104 202 104 204 102 202"})) +
                  "<amtlicheFlaeche uom=\"m2\">96.0</amtlicheFlaeche>"
                  "<flurstueckskennzeichen>05123400100001______</flurstueckskennzeichen>"
                  "<istGebucht xlink:href=\"urn:adv:oid:DENW36AL10000Bst\"/>"
                  "</AX_Flurstueck>") +
           member("<AX_Flurstueck gml:id=\"DENW36AL10000Def\">" +
                  surface(ringOfSegments("exterior", {"110 200 120 200", "ARC 120 200 125 205 120 210",
                                                      "120 210 110 210 110 200"})) +
                  "<amtlicheFlaeche uom=\"m2\">139.27</amtlicheFlaeche>"
                  "<flurstueckskennzeichen>05123400100002______</flurstueckskennzeichen>"
                  "</AX_Flurstueck>") +
           member("<AX_Gebaeude gml:id=\"DENW36AL20000Geb\">"
                  "<position><gml:Polygon><gml:exterior><gml:LinearRing><gml:posList>120 200  130 200 130 208 "
                  "120 208 120 200</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon></position>"
                  "<gebaeudefunktion>2000</gebaeudefunktion><name>Haus A</name><name>Haus B</name>"
                  "</AX_Gebaeude>") +
           member("<AX_Gebaeude gml:id=\"DENW36AL20000Tur\">" +
                  surface(ringOfSegments("exterior", {"CIRCLE 150 140 153 144 155 140"})) +
                  "<gebaeudefunktion>1000</gebaeudefunktion></AX_Gebaeude>") +
           member("<AX_PunktortAU gml:id=\"DENW36AL30000Pkt\">"
                  "<position><gml:Point><gml:pos>100.5 200.25</gml:pos></gml:Point></position>"
                  "<genauigkeitsstufe>2100</genauigkeitsstufe>"
                  "<istTeilVon xlink:href=\"urn:adv:oid:DENW36AL30000Gpk\"/></AX_PunktortAU>") +
           member("<AX_Grenzpunkt gml:id=\"DENW36AL30000Gpk\"><punktkennung>323580000001</punktkennung>"
                  "<abmarkung_Marke>1100</abmarkung_Marke></AX_Grenzpunkt>") +
           member("<AP_PTO gml:id=\"DENW36AL40000Pto\">"
                  "<position><gml:Point><gml:pos>105 205</gml:pos></gml:Point></position>"
                  "<art>ZAE_NEN</art><schriftinhalt>17/3</schriftinhalt>"
                  "<drehwinkel uom=\"urn:adv:uom:grad\">30</drehwinkel>"
                  "<horizontaleAusrichtung>zentrisch</horizontaleAusrichtung>"
                  "<vertikaleAusrichtung>Mitte</vertikaleAusrichtung>"
                  "<dientZurDarstellungVon xlink:href=\"urn:adv:oid:DENW36AL10000AbC\"/></AP_PTO>");
}

} // namespace xmltest
