// WFS transactions on the demo's data model: inserts through the core's GML import, updates and deletions by
// identifier, all or nothing, and what the next GetFeature sees.
#include <cstdio>

#include "wfs_fixture.h"
#include "wfs_getfeature.h"
#include "wfs_transaction.h"

using namespace webgate::ogc;
using namespace wfs_test;

namespace {

// Binds the four prefixes the sections use and leaves the root element open; transact appends the
// closing tag. A section given on its own is therefore not a complete document.
const char* kHead = "<wfs:Transaction service=\"WFS\" version=\"1.1.0\" xmlns:wfs=\"http://www.opengis.net/wfs\" "
                    "xmlns:gml=\"http://www.opengis.net/gml\" xmlns:ogc=\"http://www.opengis.net/ogc\" "
                    "xmlns:tvl=\"urn:x-tervalo:dorvelian\">";

// One parcel as an insert takes it. The default line returns to its first point after three
// corners; the refusal cases pass coordinates of their own that cannot be read. The ampersand is
// written as an entity, so a value escaped twice or not at all on the way back would be noticed.
std::string parcel(const std::string& number, const std::string& coordinates = "477600 5578400 477620 5578400 "
                                                                               "477620 5578420 477600 5578400") {
    return "<tvl:Flurstueck><tvl:FLSTNR>" + number + "</tvl:FLSTNR><tvl:NUTZUNG>Acker &amp; Wiese</tvl:NUTZUNG>"
           "<tvl:Grenze><gml:LineString><gml:posList>" + coordinates + "</gml:posList></gml:LineString></tvl:Grenze>"
           "</tvl:Flurstueck>";
}

// What a command prints (GDAL's tools read the files the saves wrote).
std::string shell(const std::string& command) {
    std::string out;
    // If the command cannot be started the result is empty, and the counts made on it fail.
    // Standard error is not collected.
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

class Transactions : public WfsDemo {
  protected:
    // Asks GetFeature directly, without HTTP, and blanks the time in the answer, so two results
    // can be compared as whole strings.
    std::string features(const std::string& type = "Flurstueck") {
        WfsTextAnswer out;
        wfs_getFeature(ctx, get({{"TYPENAME", type}}), out);
        // The answer's own time is no part of what the work file holds: two answers a second apart compare
        // equal when their features do.
        const std::string stamp = "timeStamp=\"";
        for (std::size_t at = out.body.find(stamp); at != std::string::npos; at = out.body.find(stamp, at + 1)) {
            // Both quotes stay and only the text between them goes: timeStamp="12:00" becomes
            // timeStamp="". The search goes on one character further, so the emptied attribute is
            // not found again. An attribute without a closing quote ends the loop.
            std::size_t end = out.body.find('"', at + stamp.size());
            if (end == std::string::npos) break;
            out.body.erase(at + stamp.size(), end - at - stamp.size());
        }
        return out.body;
    }
    // Calls the transaction handler directly with the sections between kHead and the closing tag;
    // status and body come back together in the answer.
    WfsTextAnswer transact(const std::string& sections) {
        WfsTextAnswer out;
        wfs_transaction(ctx, kHead + sections + "</wfs:Transaction>", out);
        return out;
    }
    // The search text gml:id=" has 8 characters, so the value starts at + 8 and runs to the next
    // quote. Without any identifier the result is empty, which callers check before they build a
    // filter with it.
    std::string firstId(const std::string& doc) {
        std::size_t at = doc.find("gml:id=\"");
        return at == std::string::npos ? "" : doc.substr(at + 8, doc.find('"', at + 8) - at - 8);
    }
};

TEST_F(Transactions, InsertsAreSeenByTheNextGetFeature) {
    WfsTextAnswer out = transact("<wfs:Insert>" + parcel("901") + parcel("902") + "</wfs:Insert>");
    ASSERT_EQ(out.status, 200) << out.body;
    EXPECT_EQ(xmllint(out.body), "ok");
    EXPECT_NE(out.body.find("<wfs:totalInserted>2</wfs:totalInserted>"), std::string::npos) << out.body;
    EXPECT_EQ(count(out.body, "<ogc:FeatureId fid=\"Flurstueck."), 2);
    std::string doc = features();
    // The demo holds 35 parcels; two more make 37.
    EXPECT_EQ(count(doc, "<gml:featureMember>"), 37);
    // The checks below search from this position on, so the values of parcels listed before 902
    // cannot satisfy them.
    std::size_t at = doc.find("<tvl:FLSTNR>902</tvl:FLSTNR>");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(doc.find("<tvl:NUTZUNG>Acker &amp; Wiese</tvl:NUTZUNG>", at), std::string::npos);
    // The answer writes a blank after every coordinate, the last one too, hence the blank before
    // the closing tag.
    EXPECT_NE(doc.find("<gml:posList>477600 5578400 477620 5578400 477620 5578420 477600 5578400 </gml:posList>", at),
              std::string::npos);
    // Goes back to the start of the member that holds 902, because the plan's name may stand
    // before the number within the feature.
    EXPECT_NE(doc.find("<tvl:Plan>flurstuecke.shp</tvl:Plan>", doc.rfind("<gml:featureMember>", at)), std::string::npos);
}

TEST_F(Transactions, UpdatesAndDeletionsByIdentifier) {
    std::string doc = features("Gebaeude");
    std::string first = firstId(doc);
    // The search starts behind the first identifier, so it yields the next one in the document.
    std::string second = firstId(doc.substr(doc.find(first) + first.size()));
    ASSERT_FALSE(second.empty());
    // The literal is split after \x9f because a hex escape takes every hex digit that follows, and
    // the e of the street name is one. The two identifiers are quoted differently, one with double
    // and one with single quotes; XML allows both.
    WfsTextAnswer out = transact(
        "<wfs:Update typeName=\"tvl:Gebaeude\"><wfs:Property><wfs:Name>ADRESSE</wfs:Name><wfs:Value>Dorfstra\xc3\x9f"
        "e 99</wfs:Value></wfs:Property><ogc:Filter><ogc:GmlObjectId gml:id=\"" + first + "\"/></ogc:Filter></wfs:Update>"
        "<wfs:Delete typeName=\"tvl:Gebaeude\"><ogc:Filter><ogc:GmlObjectId gml:id='" + second + "'/></ogc:Filter>"
        "</wfs:Delete>");
    ASSERT_EQ(out.status, 200) << out.body;
    EXPECT_NE(out.body.find("<wfs:totalUpdated>1</wfs:totalUpdated>"), std::string::npos) << out.body;
    EXPECT_NE(out.body.find("<wfs:totalDeleted>1</wfs:totalDeleted>"), std::string::npos);
    std::string after = features("Gebaeude");
    // 32 buildings less the deleted one. The update must not change the number.
    EXPECT_EQ(count(after, "<gml:featureMember>"), 31);
    EXPECT_EQ(after.find(second), std::string::npos);
    std::size_t at = after.find(first);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(after.find("<tvl:ADRESSE>Dorfstra\xc3\x9f" "e 99</tvl:ADRESSE>", at), std::string::npos);
}

// A polygon with a hole and a multipolygon of two parts are kept whole: every ring comes back, the hole as
// the polygon's interior, and the answer validates against the WFS schema.
TEST_F(Transactions, PolygonsKeepEveryRingAndHole) {
    auto ring = [](const char* points) {
        return std::string("<gml:LinearRing><gml:posList>") + points + "</gml:posList></gml:LinearRing>";
    };
    // A square of side 40 with a square hole of side 10 well inside it, and a triangle apart from
    // both. The hole runs in the opposite direction to the outer ring, and its points are expected
    // back in just this order.
    std::string outer = ring("477600 5578400 477640 5578400 477640 5578440 477600 5578440 477600 5578400");
    std::string hole = ring("477610 5578410 477610 5578420 477620 5578420 477620 5578410 477610 5578410");
    std::string second = ring("477700 5578400 477710 5578400 477710 5578410 477700 5578400");
    std::string polygon = "<gml:Polygon><gml:exterior>" + outer + "</gml:exterior><gml:interior>" + hole +
                          "</gml:interior></gml:Polygon>";
    // Parcel 911 has the polygon alone, 912 has the same polygon and the triangle as a second
    // part. The triangle's ring stands in outerBoundaryIs, the GML 2 name for exterior, so both
    // spellings are covered by one transaction.
    WfsTextAnswer out = transact(
        "<wfs:Insert><tvl:Flurstueck><tvl:FLSTNR>911</tvl:FLSTNR><tvl:Grenze>" + polygon +
        "</tvl:Grenze></tvl:Flurstueck><tvl:Flurstueck><tvl:FLSTNR>912</"
        "tvl:FLSTNR><tvl:Grenze><gml:MultiPolygon>"
        "<gml:polygonMember>" +
        polygon + "</gml:polygonMember><gml:polygonMember><gml:Polygon><gml:outerBoundaryIs>" + second +
        "</gml:outerBoundaryIs></gml:Polygon></gml:polygonMember></gml:MultiPolygon></tvl:Grenze>"
        "</tvl:Flurstueck></wfs:Insert>");
    ASSERT_EQ(out.status, 200) << out.body;
    EXPECT_EQ(xmllint(out.body, OGC_SCHEMA_DIR "/schemas.opengis.net/wfs/1.1.0/wfs.xsd"), "ok") << out.body;
    EXPECT_NE(out.body.find("<wfs:totalInserted>2</wfs:totalInserted>"), std::string::npos) << out.body;
    std::string doc = features();
    for (const char* number : {"911", "912"}) {
        std::size_t at = doc.find(std::string("<tvl:FLSTNR>") + number + "</tvl:FLSTNR>");
        ASSERT_NE(at, std::string::npos) << number;
        // Cut at the end of its own member, so the counts below do not take in rings of the next
        // parcel.
        std::string feature = doc.substr(at, doc.find("</gml:featureMember>", at) - at);
        // The last digit tells the cases apart: 911 expects one polygonMember, since a single
        // polygon also comes back as a member, and 912 expects two.
        EXPECT_EQ(count(feature, "<gml:polygonMember>"), number[2] == '1' ? 1 : 2) << feature;
        // One in both cases, since the triangle of 912 has no hole.
        EXPECT_EQ(count(feature, "<gml:interior>"), 1) << feature;
        EXPECT_NE(
            feature.find("<gml:interior><gml:LinearRing><gml:posList>477610 5578410 477610 5578420 477620 "
                         "5578420 477620 5578410 477610 5578410 </gml:posList>"),
            std::string::npos)
            << feature;
    }
    // A ring that does not close bounds nothing: refused, nothing stored.
    WfsTextAnswer open =
        transact("<wfs:Insert><tvl:Flurstueck><tvl:FLSTNR>913</tvl:FLSTNR><tvl:Grenze><gml:Polygon>"
                 "<gml:exterior>" +
                 ring("477600 5578400 477640 5578400 477640 5578440 477600 5578440") +
                 "</gml:exterior></gml:Polygon></tvl:Grenze></tvl:Flurstueck></wfs:Insert>");
    // The ring ends at 477600 5578440 but began at 477600 5578400. The answer has to be a refusal;
    // a ring closed silently would be stored with an outline the client never sent.
    EXPECT_EQ(open.status, 400) << open.body;
    EXPECT_EQ(features().find("<tvl:FLSTNR>913</tvl:FLSTNR>"), std::string::npos);
}

// Update and Delete by a comparison on an attribute change the objects it selects, and say so.
TEST_F(Transactions, UpdateAndDeleteByPropertyFilter) {
    // Builds an equality filter. The value goes in unescaped, so it must not hold characters with
    // a meaning in XML.
    auto filter = [](const char* property, const char* value) {
        return std::string("<ogc:Filter><ogc:PropertyIsEqualTo><ogc:PropertyName>") + property +
               "</ogc:PropertyName><ogc:Literal>" + value +
               "</ogc:Literal></ogc:PropertyIsEqualTo></ogc:Filter>";
    };
    WfsTextAnswer out =
        transact("<wfs:Update typeName=\"tvl:Flurstueck\"><wfs:Property><wfs:Name>NUTZUNG</wfs:Name>"
                 "<wfs:Value>Acker</wfs:Value></wfs:Property>" +
                 filter("FLSTNR", "102") + "</wfs:Update><wfs:Delete typeName=\"tvl:Flurstueck\">" +
                 filter("FLSTNR", "103") + "</wfs:Delete>");
    ASSERT_EQ(out.status, 200) << out.body;
    EXPECT_NE(out.body.find("<wfs:totalUpdated>1</wfs:totalUpdated>"), std::string::npos) << out.body;
    EXPECT_NE(out.body.find("<wfs:totalDeleted>1</wfs:totalDeleted>"), std::string::npos) << out.body;
    std::string doc = features();
    // 35 parcels less number 103; the update of 102 leaves the number alone.
    EXPECT_EQ(count(doc, "<gml:featureMember>"), 34);
    EXPECT_EQ(doc.find("<tvl:FLSTNR>103</tvl:FLSTNR>"), std::string::npos);
    std::size_t at = doc.find("<tvl:FLSTNR>102</tvl:FLSTNR>");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(doc.find("<tvl:NUTZUNG>Acker</tvl:NUTZUNG>", at), std::string::npos);
    // A filter that cannot select (no condition, an operator or a property not known here) is refused.
    for (const std::string& f :
         {std::string("<ogc:Filter></ogc:Filter>"),
          std::string("<ogc:Filter><ogc:Intersects><ogc:PropertyName>Grenze</ogc:PropertyName>"
                      "</ogc:Intersects></ogc:Filter>"),
          filter("GIBTESNICHT", "1")}) {
        WfsTextAnswer refused = transact("<wfs:Delete typeName=\"tvl:Flurstueck\">" + f + "</wfs:Delete>");
        EXPECT_EQ(refused.status, 400) << f << refused.body;
    }
    // Still 34, so none of the refused deletions removed anything. Had the empty filter been taken
    // as "select everything", no parcel would be left.
    EXPECT_EQ(count(features(), "<gml:featureMember>"), 34);
}

// One refusal case. The name becomes part of the test's name, so it must be unique and made of
// letters, digits and underscores. The sections may hold @ID@ where an identifier is needed, as
// identifiers are known only once the demo is open.
struct Refused {
    const char* name;
    std::string sections;
};

class AllOrNothing : public Transactions, public ::testing::WithParamInterface<Refused> {};

TEST_P(AllOrNothing, ARefusedSectionLeavesTheWorkFileAsItWas) {
    std::string before = features();
    std::string id = firstId(before);
    std::string sections = GetParam().sections;
    // Puts the first parcel's identifier in place of each @ID@, which is 4 characters long. The
    // first case has two, so its update and its deletion meet the same parcel. The loop ends
    // because an identifier does not itself contain the mark.
    for (std::size_t at; (at = sections.find("@ID@")) != std::string::npos;)
        sections.replace(at, 4, id);
    WfsTextAnswer out = transact(sections);
    EXPECT_EQ(out.status, 400) << out.body;
    EXPECT_NE(out.body.find("ExceptionReport"), std::string::npos);
    std::string after = features();
    EXPECT_EQ(count(after, "<gml:featureMember>"), 35);
    // The count above is not enough: in laterInsertRefused a kept insert and a kept deletion would
    // cancel out at 35. The numbers of the inserted parcels start with 90, so this search finds
    // any that stayed.
    EXPECT_EQ(after.find("<tvl:FLSTNR>90"), std::string::npos);
    // The value kUpdate writes; finding it would mean that an update survived the refusal.
    EXPECT_EQ(after.find("geändert"), std::string::npos);
}

// A save that fails (here the buildings' table cannot be replaced: a folder stands in its name) takes the
// whole transaction back: the answer is the exception report, the work file holds what it held, the other
// plan that the save wrote is written back as it was, and the next transaction goes through.
TEST_F(Transactions, AFailedSaveLeavesEverythingAsItWas) {
    // Full answers of both types, taken before anything changes. As features blanks the time, they
    // can be compared character by character after the failed save.
    std::string parcels = features();
    std::string buildings = features("Gebaeude");
    std::string building = firstId(buildings);
    std::string gone = firstId(buildings.substr(buildings.find(building) + building.size()));
    std::string parcel0 = firstId(parcels);
    ASSERT_FALSE(gone.empty());
    std::filesystem::path demo = plans / "demo";
    std::string shpBefore = readFile((demo / "gebaeude.shp").string());
    // A file cannot replace a folder, so writing the table fails whatever rights the user running
    // the tests has; taking away write permission would not stop root. The real table is kept
    // aside for the second half.
    std::filesystem::rename(demo / "gebaeude.dbf", demo / "gebaeude.dbf.aside");
    std::filesystem::create_directory(demo / "gebaeude.dbf");
    // Every section is valid and uses identifiers just read, so only the save can fail. Both plans
    // are changed: an insert and an update for the parcels, an update and a deletion for the
    // buildings.
    std::string sections =
        "<wfs:Insert>" + parcel("907") +
        "</wfs:Insert>"
        "<wfs:Update typeName=\"Flurstueck\"><wfs:Property><wfs:Name>NUTZUNG</wfs:Name><wfs:Value>geändert"
        "</wfs:Value></wfs:Property><ogc:Filter><ogc:GmlObjectId gml:id=\"" +
        parcel0 +
        "\"/></ogc:Filter>"
        "</wfs:Update><wfs:Update typeName=\"Gebaeude\"><wfs:Property><wfs:Name>ADRESSE</wfs:Name><wfs:Value>"
        "Neuweg 1</wfs:Value></wfs:Property><ogc:Filter><ogc:GmlObjectId gml:id=\"" +
        building +
        "\"/>"
        "</ogc:Filter></wfs:Update><wfs:Delete typeName=\"Gebaeude\"><ogc:Filter><ogc:GmlObjectId gml:id=\"" +
        gone + "\"/></ogc:Filter></wfs:Delete>";
    WfsTextAnswer out = transact(sections);
    EXPECT_EQ(out.status, 400) << out.body;
    EXPECT_NE(out.body.find("ExceptionReport"), std::string::npos) << out.body;
    // No counts of success may appear in the report, or a client could take part of the work as
    // done.
    EXPECT_EQ(out.body.find("totalInserted"), std::string::npos) << out.body;
    EXPECT_EQ(features(), parcels);
    EXPECT_EQ(features("Gebaeude"), buildings);
    EXPECT_EQ(readFile((demo / "gebaeude.shp").string()), shpBefore);
    // The parcels' file, written by the failed save, holds the parcels as they were.
    std::string info = shell("ogrinfo -ro -al -q '" + (demo / "flurstuecke.shp").string() + "'");
    // GDAL reads the shapefile from disk, independently of the work file, and prints one
    // OGRFeature line for each object. The message is cut to 2000 characters to keep a failure
    // readable.
    EXPECT_EQ(count(info, "OGRFeature(flurstuecke)"), 35) << info.substr(0, 2000);
    EXPECT_EQ(info.find("907"), std::string::npos);
    EXPECT_EQ(info.find("geändert"), std::string::npos);

    // The folder has to go first, since a file cannot be renamed onto it. This remove takes only
    // an empty folder, so nothing may have been written into it.
    std::filesystem::remove(demo / "gebaeude.dbf");
    std::filesystem::rename(demo / "gebaeude.dbf.aside", demo / "gebaeude.dbf");
    // The very same sections again: the identifiers read before the failure must still name the
    // same objects after the work was taken back.
    out = transact(sections);
    ASSERT_EQ(out.status, 200) << out.body;
    std::string after = features("Gebaeude");
    EXPECT_EQ(count(after, "<gml:featureMember>"), 31);
    EXPECT_EQ(after.find(gone), std::string::npos);
    // The first check asked the work file; this one asks the saved file, which must hold the same
    // 31 buildings and the new address.
    info = shell("ogrinfo -ro -al -q '" + (demo / "gebaeude.shp").string() + "'");
    EXPECT_EQ(count(info, "OGRFeature(gebaeude)"), 31) << info.substr(0, 2000);
    EXPECT_NE(info.find("Neuweg 1"), std::string::npos);
}

// Sets a value that does not occur in the demo, so AllOrNothing can recognise an update that was
// kept.
const std::string kUpdate = "<wfs:Update typeName=\"Flurstueck\"><wfs:Property><wfs:Name>NUTZUNG</wfs:Name><wfs:Value>"
                            "geändert</wfs:Value></wfs:Property><ogc:Filter><ogc:GmlObjectId gml:id=\"@ID@\"/>"
                            "</ogc:Filter></wfs:Update>";
const std::string kDelete = "<wfs:Delete typeName=\"Flurstueck\"><ogc:Filter><ogc:GmlObjectId gml:id=\"@ID@\"/>"
                            "</ogc:Filter></wfs:Delete>";

// Each case joins the fault with sections that would succeed alone, so there is something to take
// back. The faults are of different kinds: an unknown property or type, a coordinate that is no
// number, three numbers that do not form pairs, and a parcel element that is never closed. In
// laterInsertRefused an insert and a deletion come before the faulty section.
INSTANTIATE_TEST_SUITE_P(
    Refusals, AllOrNothing,
    ::testing::Values(
        Refused{"unknownProperty", kUpdate + kDelete + "<wfs:Insert>" + parcel("901") +
                                       "<tvl:Flurstueck><tvl:GIBTESNICHT>1</tvl:GIBTESNICHT></tvl:Flurstueck></wfs:Insert>"},
        Refused{"unknownType", kDelete + "<wfs:Insert>" + parcel("901") + "<tvl:Acker/></wfs:Insert>"},
        Refused{"coordinateNoNumber", kUpdate + "<wfs:Insert>" + parcel("902", "477600 5578400 x 5578400") + "</wfs:Insert>"},
        Refused{"laterInsertRefused", "<wfs:Insert>" + parcel("903") + "</wfs:Insert>" + kDelete + "<wfs:Insert>" +
                                          parcel("904", "1 2 3") + "</wfs:Insert>"},
        Refused{"updateOfUnknownProperty",
                "<wfs:Insert>" + parcel("905") + "</wfs:Insert><wfs:Update typeName=\"Flurstueck\"><wfs:Property>"
                "<wfs:Name>$keys</wfs:Name><wfs:Value>7</wfs:Value></wfs:Property><ogc:Filter><ogc:GmlObjectId "
                "gml:id=\"@ID@\"/></ogc:Filter></wfs:Update>"},
        Refused{"notXml", kDelete + "<wfs:Insert>" + parcel("906") + "<tvl:Flurstueck></wfs:Insert>"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
