// The WFS-G gazetteer through curl and OWSLib's WFS client: the list of searches, a municipality, street and
// house-number search over external tables (search values bound, never written into a statement), an object
// search over an external table, the schema, and the 1.0.0 handler that answers only its capabilities.
#include <cstring>

#include "gazetteer_service.h"
#include "web_users.h"

using namespace webusers;

namespace {

// Takes CoreLock for the one write and gives it back on return, so a run of calls is not one step:
// a request served in between could see half of a search's settings. The suite therefore writes
// its settings before the first request.
void set(const std::string& name, const std::string& value) {
    CoreLock lock;
    DBsetVariableText(testdb::ctx(), name.c_str(), value.c_str(), 8);
}

// The tables and variables are made once and shared by the tests, which leave the tables as they
// are. A test that needs a search of its own, as ObjectsOfTheWorkFile does, gives it a new name,
// so that the expectations of the others still hold.
class Gazetteer : public ::testing::Test {
  protected:
    // The order matters: the old tables are dropped before they are created, and rows go in before
    // any test asks for them. An ASSERT that fails leaves only this function, at that point, with
    // the later settings unwritten.
    static void SetUpTestSuite() {
        setUp(webusers::kRights);
        // The result is ignored because a database without these tables has nothing to drop; what
        // has to succeed is each CREATE below, which is checked.
        for (const char* t : {"GzGemeinden", "GzStrassen", "GzPositionen", "GzBaeume"})
            EXTDBexternDbExec(nullptr, EXTDBgetConnection("AccessDB"),
                              (std::string("DROP TABLE ") + t).c_str());
        // The Nr of a municipality is what GzStrassen.Gem and GzPositionen.GemNr refer to, and the
        // Nr of a street is what GzPositionen.StrNr refers to. No constraint guards this, so the
        // numbers in the rows below must be kept in step by hand.
        ASSERT_EQ(exec("CREATE TABLE GzGemeinden (Name VARCHAR(40), Nr INTEGER)"), 0);
        ASSERT_EQ(exec("CREATE TABLE GzStrassen (Name VARCHAR(40), Nr INTEGER, Gem INTEGER)"), 0);
        // Each position carries both the names and the numbers of its municipality and street, so
        // that the two forms of the address search can read the same rows and be held to the same
        // answers. Hnr is text because of house numbers like 3a.
        ASSERT_EQ(
            exec("CREATE TABLE GzPositionen (Gemeinde VARCHAR(40), Strasse VARCHAR(40), Hnr VARCHAR(10), "
                 "X DOUBLE PRECISION, Y DOUBLE PRECISION, GemNr INTEGER, StrNr INTEGER)"),
            0);
        // The object search names its rows by "rowid": SQLite's own, a column of its own on PostgreSQL.
        ASSERT_EQ(exec("CREATE TABLE GzBaeume (rowid INTEGER, Name VARCHAR(40), X1 DOUBLE PRECISION, "
                       "Y1 DOUBLE PRECISION, X2 DOUBLE PRECISION, Y2 DOUBLE PRECISION)"),
                  0);
        // The first element is spelled out as a pair because the type of the list is deduced from
        // it; the bare braces after it then convert to that type. The numbers are passed as text
        // and bound to the INTEGER column.
        for (auto [n, nr] : {std::pair{"Musterdorf", "1"}, {"Bergheim", "2"}})
            ASSERT_EQ(exec("INSERT INTO GzGemeinden VALUES (?, ?)", {n, nr}), 0);
        // The literal is split before the "e" because a hex escape takes in every hex digit that
        // follows: "\x9fe" would be read as one value too large for a char. The same split is
        // needed wherever "e" follows these bytes.
        for (auto row : {std::vector<const char*>{"Hauptstra\xc3\x9f"
                                                  "e",
                                                  "10", "1"},
                         {"Kirchweg", "11", "1"},
                         {"Talweg", "20", "2"}})
            ASSERT_EQ(exec("INSERT INTO GzStrassen VALUES (?, ?, ?)", {row[0], row[1], row[2]}), 0);
        // The numbers have to agree with the tables above: Kirchweg in Musterdorf is street 11 of
        // municipality 1. Musterdorf's three positions span X 100 to 150 and Y 200 to 250, the
        // extent the filter test relies on, and Hauptstraße is the street with two house numbers.
        for (auto row : {std::vector<const char*>{"Musterdorf",
                                                  "Hauptstra\xc3\x9f"
                                                  "e",
                                                  "1", "100", "200", "1", "10"},
                         {"Musterdorf",
                          "Hauptstra\xc3\x9f"
                          "e",
                          "3a", "110", "210", "1", "10"},
                         {"Musterdorf", "Kirchweg", "2", "150", "250", "1", "11"},
                         {"Bergheim", "Talweg", "7", "500", "600", "2", "20"}})
            ASSERT_EQ(exec("INSERT INTO GzPositionen VALUES (?, ?, ?, ?, ?, ?, ?)",
                           {row[0], row[1], row[2], row[3], row[4], row[5], row[6]}),
                      0);
        // Linde goes in first and has the lower rowid, so that an answer in the order of insertion
        // or of rowid fails the test that expects Eiche before Linde.
        ASSERT_EQ(exec("INSERT INTO GzBaeume VALUES (1, 'Linde', 1, 2, 3, 4)"), 0);
        ASSERT_EQ(exec("INSERT INTO GzBaeume VALUES (2, 'Eiche', 5, 6, 7, 8)"), 0);
        set("auskunft.planart", "Auskunft.Planarten.Gz");
        set("Auskunft.Planarten.Gz.Suchenliste", "Adresse,Stra\xc3\x9f"
                                                 "en,B\xc3\xa4ume,Thema,Versteckt");
        // This form needs no table of municipalities or streets: the street and municipality
        // columns point at the names held in the position rows themselves.
        const std::string a = "Auskunft.Planarten.Gz.Suche.Adresse.";
        for (auto [k, v] : {std::pair{"Art", "GemStrHnr"},
                            {"Database", "AccessDB"},
                            {"PositionsTabelle", "GzPositionen"},
                            {"GSHstrSpalte", "Strasse"},
                            {"GSHgemSpalte", "Gemeinde"},
                            {"GSHhnrSpalte", "Hnr"},
                            {"GSHX1Spalte", "X"},
                            {"GSHY1Spalte", "Y"}})
            set(a + k, v);
        // The street-table form: the position rows name municipality and street by number.
        const std::string s = "Auskunft.Planarten.Gz.Suche.Stra\xc3\x9f"
                              "en.";
        // Here the street and municipality columns hold numbers, to be looked up in the two name
        // tables. The row for house number 3a has GemNr 1 and StrNr 10, which lead to Musterdorf
        // and Hauptstraße; StrGemSpalte ties that street to municipality 1.
        for (auto [k, v] : {std::pair{"Art", "GemStrHnr"},
                            {"Database", "AccessDB"},
                            {"Gemeindetabelle", "GzGemeinden"},
                            {"GemNameSpalte", "Name"},
                            {"GemNummerSpalte", "Nr"},
                            {"Strassentabelle", "GzStrassen"},
                            {"StrNameSpalte", "Name"},
                            {"StrNummerSpalte", "Nr"},
                            {"StrGemSpalte", "Gem"},
                            {"PositionsTabelle", "GzPositionen"},
                            {"GSHstrSpalte", "StrNr"},
                            {"GSHgemSpalte", "GemNr"},
                            {"GSHhnrSpalte", "Hnr"},
                            {"GSHX1Spalte", "X"},
                            {"GSHY1Spalte", "Y"}})
            set(s + k, v);
        // No split is needed in this literal, as the "u" after the escape is not a hex digit.
        const std::string b = "Auskunft.Planarten.Gz.Suche.B\xc3\xa4ume.";
        // The four coordinate columns are two opposite corners, from which an object gets its
        // extent: Linde reaches from 1 2 to 3 4.
        for (auto [k, v] : {std::pair{"Art", "ObjektEinfach"},
                            {"Database", "AccessDB"},
                            {"Tabelle", "GzBaeume"},
                            {"ObjektSpalte", "Name"},
                            {"X1Spalte", "X1"},
                            {"Y1Spalte", "Y1"},
                            {"X2Spalte", "X2"},
                            {"Y2Spalte", "Y2"}})
            set(b + k, v);
        set("Auskunft.Planarten.Gz.Suche.Thema.Art", "Thema");
        set("Auskunft.Planarten.Gz.Suche.Versteckt.Art", "ObjektEinfach");
        set("Auskunft.Planarten.Gz.Suche.Versteckt.Invisible", "1");
        // These hold for the service and not for one search: the tests find WMS.SRS again as the
        // srsName of a position, and the two low values as the lower corner 0 0 in the list of
        // searches.
        for (auto [k, v] : {std::pair{"WMS.SRS", "EPSG:25832"},
                            {"WMS.xLow", "0"},
                            {"WMS.yLow", "0"},
                            {"WMS.xHigh", "1000"},
                            {"WMS.yHigh", "1000"}})
            set(k, v);
    }
    // The body travels in a file, so the quotes in the XML and in the search values never meet the
    // command line, and --data-binary sends the bytes unchanged, line breaks included. Each call
    // overwrites the same file, so requests have to follow one another.
    static std::string post(const std::string& body) {
        std::string file = testdb::backend().dir + "/gazetteer.xml";
        std::FILE* f = std::fopen(file.c_str(), "w");
        std::fputs(body.c_str(), f);
        std::fclose(f);
        return curl("-H 'Content-Type: text/xml' --data-binary @" + file, "/ogc_wfs_g");
    }
    // Both arguments are put in as they are: the type must not contain a single quote, which would
    // end the attribute, and the comparisons must be finished XML. More than one comparison has to
    // come wrapped in one ogc:And.
    static std::string filter(const std::string& type, const std::string& comparisons) {
        return "<wfs:GetFeature service='WFS' version='1.1.0' xmlns:wfs='http://www.opengis.net/wfs' "
               "xmlns:ogc='http://www.opengis.net/ogc'><wfs:Query typeName='" +
               type + "'><ogc:Filter>" + comparisons + "</ogc:Filter></wfs:Query></wfs:GetFeature>";
    }
    // The value is not escaped, so it must be free of "<" and "&". Quotes, semicolons and dashes
    // are plain characters in element text, which lets the filter test send SQL fragments through
    // here.
    static std::string equal(const std::string& p, const std::string& v) {
        return "<ogc:PropertyIsEqualTo><ogc:PropertyName>" + p + "</ogc:PropertyName><ogc:Literal>" + v +
               "</ogc:Literal></ogc:PropertyIsEqualTo>";
    }
};

TEST_F(Gazetteer, ListsTheVisiblePlaceSearches) {
    std::string out = curl("", "/ogc_wfs_g?SERVICE=WFS&REQUEST=GetFeature&TYPENAME=SI_Gazetteer");
    EXPECT_EQ(statusOf(out), "200");
    std::string body = bodyOf(out);
    EXPECT_NE(body.find("<iso:name>Adresse</iso:name><iso:scope>Gz</iso:scope>"), std::string::npos) << body;
    EXPECT_NE(body.find("<iso:name>B\xc3\xa4ume</iso:name>"), std::string::npos) << body;
    // Thema and Versteckt are both named in the Suchenliste: the first drops out by its Art, the
    // second by Invisible although its Art is the same as that of the listed Bäume.
    EXPECT_EQ(body.find("Thema"), std::string::npos);
    EXPECT_EQ(body.find("Versteckt"), std::string::npos);
    EXPECT_NE(body.find("<gml:lowerCorner>0 0</gml:lowerCorner>"), std::string::npos);
    // Only the plain name is the list: "iso:SI_Gazetteer" names a search.
    body = bodyOf(curl("", "/ogc_wfs_g?REQUEST=GetFeature&TYPENAME=iso:SI_Gazetteer"));
    EXPECT_EQ(body.find("SI_Gazetteer>"), std::string::npos) << body;
    EXPECT_NE(body.find("</wfs:FeatureCollection>"), std::string::npos) << body;
}

TEST_F(Gazetteer, MunicipalitiesStreetsAndHouseNumbers) {
    // The name search and the number search run through the same checks, since they describe the
    // same rows. The second name is the UTF-8 of Straßen in percent form, as it stands in a URL.
    for (const char* type : {"Adresse", "Stra%C3%9Fen"}) {
        std::string body = bodyOf(curl("", std::string("/ogc_wfs_g?REQUEST=GetFeature&TYPENAME=") + type));
        EXPECT_NE(body.find("<iso:geographicIdentifier>Bergheim</iso:geographicIdentifier>"),
                  std::string::npos)
            << body;
        // One unbroken stretch of the answer is matched, so number 1 has to belong to this street
        // and to X 100. It ends after "100" to leave the number's decimals open.
        EXPECT_NE(body.find("<iso:street>Hauptstra\xc3\x9f"
                            "e</iso:street><iso:houseNumber>1</iso:houseNumber>"
                            "<iso:position><gml:Point srsName=\"EPSG:25832\"><gml:pos>100"),
                  std::string::npos)
            << type << body;
        EXPECT_NE(body.find("<iso:houseNumber>3a</iso:houseNumber>"), std::string::npos) << body;
        EXPECT_NE(body.find("<iso:street>Talweg</iso:street><iso:houseNumber>7</iso:houseNumber>"),
                  std::string::npos);
    }
    // "Ort" in the property list asks for the municipalities only.
    std::string body =
        bodyOf(curl("", "/ogc_wfs_g?REQUEST=GetFeature&TYPENAME=Adresse&PROPERTYNAME=Ort,Name"));
    EXPECT_NE(body.find("Musterdorf"), std::string::npos);
    // With the municipalities alone asked for, a single street element would mean the property
    // list was ignored.
    EXPECT_EQ(body.find("<iso:street>"), std::string::npos) << body;
}

TEST_F(Gazetteer, FiltersSelectByBoundValues) {
    // One municipality: its extent from its positions, its streets without house numbers.
    std::string body = bodyOf(post(filter("Stra\xc3\x9f"
                                          "en",
                                          equal("Ort", "Musterdorf"))));
    EXPECT_NE(body.find("<iso:geographicIdentifier>Musterdorf</iso:geographicIdentifier>"), std::string::npos)
        << body;
    EXPECT_EQ(body.find("Bergheim"), std::string::npos) << body;
    // The smallest X among Musterdorf's positions 100, 110 and 150; Bergheim's lies at 500.
    EXPECT_NE(body.find("<gml:lowerCorner>100"), std::string::npos) << body;
    EXPECT_NE(body.find("<iso:street>Kirchweg</iso:street>"), std::string::npos) << body;
    // The bare word is searched, so an opening, closing or empty element of that name would be
    // found alike.
    EXPECT_EQ(body.find("houseNumber"), std::string::npos) << body;
    // A municipality and a street: that street's house numbers.
    body = bodyOf(post(filter("Stra\xc3\x9f"
                              "en",
                              "<ogc:And>" + equal("Ort", "Musterdorf") +
                                  equal("Strasse", "Hauptstra\xc3\x9f"
                                                   "e") +
                                  "</ogc:And>")));
    EXPECT_NE(body.find("<iso:houseNumber>3a</iso:houseNumber>"), std::string::npos) << body;
    // Kirchweg lies in Musterdorf too, so its absence shows that the street was compared as well
    // and not just the municipality.
    EXPECT_EQ(body.find("Kirchweg"), std::string::npos) << body;
    // A value that would change a statement if it were written into one finds nothing.
    for (const char* evil : {"x' OR '1'='1", "Musterdorf'--", "\"; DROP TABLE GzGemeinden; --"}) {
        // Written between quotes, the first value would give 'x' OR '1'='1', which is true for
        // every row, and the second would turn the rest of the statement into a comment. Bound,
        // each is just a name that no municipality has.
        std::string out = post(filter("Stra\xc3\x9f"
                                      "en",
                                      equal("Ort", evil)));
        // The status has to stay 200: a name without a match is an ordinary empty result, whereas
        // a broken statement might surface as an error.
        EXPECT_EQ(statusOf(out), "200") << evil;
        EXPECT_EQ(bodyOf(out).find("geographicIdentifier"), std::string::npos) << evil;
    }
    EXPECT_NE(bodyOf(curl("", "/ogc_wfs_g?REQUEST=GetFeature&TYPENAME=Adresse")).find("Musterdorf"),
              std::string::npos);
}

TEST_F(Gazetteer, ObjectsOfAnExternalTable) {
    std::string body = bodyOf(curl("", "/ogc_wfs_g?REQUEST=GetFeature&TYPENAME=B%C3%A4ume"));
    std::size_t eiche = body.find("<iso:geographicIdentifier>Eiche</iso:geographicIdentifier>");
    std::size_t linde = body.find("<iso:geographicIdentifier>Linde</iso:geographicIdentifier>");
    // Both names must be present before they are compared: npos is the largest size_t, so a
    // missing Linde would pass as coming after Eiche.
    ASSERT_NE(eiche, std::string::npos) << body;
    ASSERT_NE(linde, std::string::npos) << body;
    EXPECT_LT(eiche, linde) << "ordered by name";
    // The identifier is the row's rowid, here that of Eiche.
    EXPECT_NE(body.find("<iso:identifier>2</iso:identifier>"), std::string::npos) << body;
    EXPECT_NE(body.find("<gml:lowerCorner>1"), std::string::npos) << body;
    // A search no plan type configures: the frame only.
    body = bodyOf(curl("", "/ogc_wfs_g?REQUEST=GetFeature&TYPENAME=Unbekannt"));
    EXPECT_EQ(body.find("featureMember"), std::string::npos) << body;
    EXPECT_NE(body.find("</wfs:FeatureCollection>"), std::string::npos);
}

// Without a connection the search lists the work file's objects of the key in "Tabelle", named by the
// attribute in "ObjektSpalte", with their extents, once each and sorted.
TEST_F(Gazetteer, ObjectsOfTheWorkFile) {
    // The new search is not entered in the Suchenliste, so the list of searches stays as the other
    // test expects it; a request that names it is answered all the same.
    const std::string w = "Auskunft.Planarten.Gz.Suche.Brunnen.";
    for (auto [k, v] : {std::pair{"Art", "ObjektEinfach"}, {"ObjektSpalte", "Name"}, {"Tabelle", "4711"}})
        set(w + k, v);
    // Declared outside the block because the segment is needed again at the end, after the lock
    // has been given back and taken anew.
    DBSegment* seg = nullptr;
    {
        // Held while the objects are built, so that no other holder of the lock sees half of them.
        // The block ends before the request goes out: a server thread waiting for this lock could
        // not answer while the test waits for curl.
        CoreLock lock;
        WorkFile* ctx = testdb::ctx();
        seg = DBaddSegment(ctx, 4711);
        ASSERT_NE(seg, nullptr);
        DBPlan* plan = DBaddPlan(seg, "Brunnenplan", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, ".\\", 0, 0, 0, 3, "", 0.01);
        ASSERT_NE(plan, nullptr);
        DBmodifySegmentSelectability(reinterpret_cast<DBItem*>(plan), 1);
        // The number has to match the text "4711" in Tabelle, by which the search picks its
        // objects.
        int16_t key = 4711;
        struct Well {
            const char* name;
            double x1, y1, x2, y2;
        } wells[] = {{"Nordbrunnen", 10, 20, 30, 40}, {"Ostbrunnen", 50, 60, 70, 80}};
        // Inside the loop w is a well and hides the string w with the prefix of the settings.
        for (const Well& w : wells) {
            DBObject* o = DBaddObject(plan, &key, 1);
            ASSERT_NE(o, nullptr);
            // The length counts the terminating NUL: 12 for the 11 letters of Nordbrunnen, just as
            // the 6 for Fremd below.
            DBaddInfo(o, "Name", w.name, static_cast<int>(std::strlen(w.name) + 1), 1);
            DBString* line = DBaddString(reinterpret_cast<DBItem*>(o), 2, 1, 0);
            // Two points as x, y, z triples. The line between them gives the object its extent, 10
            // 20 to 30 40 for Nordbrunnen.
            const double xyz[6] = {w.x1, w.y1, 0, w.x2, w.y2, 0};
            ASSERT_NE(DBaddPointsExisting(reinterpret_cast<DBItem*>(line), 2, xyz, nullptr, 2), nullptr);
        }
        // An object of another key stays out.
        int16_t other = 4712;
        DBObject* o = DBaddObject(plan, &other, 1);
        DBaddInfo(o, "Name", "Fremd", 6, 1);
    }
    std::string body = bodyOf(curl("", "/ogc_wfs_g?REQUEST=GetFeature&TYPENAME=Brunnen"));
    std::size_t nord = body.find("<iso:geographicIdentifier>Nordbrunnen</iso:geographicIdentifier>");
    std::size_t ost = body.find("<iso:geographicIdentifier>Ostbrunnen</iso:geographicIdentifier>");
    ASSERT_NE(nord, std::string::npos) << body;
    ASSERT_NE(ost, std::string::npos) << body;
    EXPECT_LT(nord, ost) << "sorted";
    EXPECT_EQ(body.find("Fremd"), std::string::npos) << body;
    EXPECT_NE(body.find("<gml:lowerCorner>10"), std::string::npos) << body;
    EXPECT_NE(body.find("70"), std::string::npos) << body;
    // Taken again for the removal, which changes the work file; by now the answer has been read in
    // full.
    CoreLock lock;
    DBdeleteSegment(seg);
}

TEST_F(Gazetteer, SchemaCapabilitiesAndOtherRequests) {
    std::string out = curl("", "/ogc_wfs_g?REQUEST=DescribeFeatureType&TYPENAME=iso:SI_LocationInstance");
    EXPECT_EQ(statusOf(out), "200");
    std::string file = testdb::backend().dir + "/gazetteer.xsd";
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fputs(bodyOf(out).c_str(), f);
    std::fclose(f);
    // xmllint --noout prints nothing for a well-formed file and the echo runs only if it succeeds,
    // so the exact comparison also fails on a mere warning. No schema is given, so this checks the
    // form of the XML, not its meaning.
    EXPECT_EQ(shell("xmllint --noout " + file + " 2>&1 && echo wohlgeformt"), "wohlgeformt\n");
    EXPECT_NE(bodyOf(out).find("name=\"SI_LocationInstance\""), std::string::npos);
    out = curl("", "/ogc_wfs_g?REQUEST=GetFeature");
    EXPECT_EQ(statusOf(out), "400");
    EXPECT_NE(bodyOf(out).find("MissingParameterValue"), std::string::npos);
    EXPECT_NE(bodyOf(curl("", "/ogc_wfs_g?REQUEST=Unsinn")).find("Error: Request not recognized"),
              std::string::npos);
    // The exception reports of what the gazetteer does not serve, never an empty answer.
    for (const auto& [path, code] : {std::pair{"/ogc_wfs_g?REQUEST=Unsinn", "OperationNotSupported"},
                                     std::pair{"/ogc_wfs_g?SERVICE=WFS", "MissingParameterValue"},
                                     std::pair{"/ogc_wfs_g?VERSION=1.0.0&REQUEST=DescribeFeatureType",
                                               "OperationNotSupported"}}) {
        out = curl("", path);
        EXPECT_EQ(statusOf(out), "400") << path;
        // The first letter is left off so that both "code=" and "exceptionCode=" match, as the
        // reports of versions 1.0.0 and 1.1.0 name the attribute differently.
        EXPECT_NE(bodyOf(out).find(std::string("ode=\"") + code + "\""), std::string::npos) << path << bodyOf(out);
    }
    EXPECT_NE(bodyOf(curl("", "/ogc_wfs_g?SERVICE=WFS&REQUEST=GetCapabilities")).find("WFS_Capabilities"),
              std::string::npos);
    EXPECT_NE(bodyOf(curl("", "/ogc_wfs_g?VERSION=1.0.0&REQUEST=GetCapabilities")).find("version=\"1.0.0\""),
              std::string::npos);
    // Clears the output of earlier requests, so that the message found below can only come from
    // the next one.
    takeOutput();
    out = curl("", "/ogc_wfs_g?VERSION=1.0.0&REQUEST=GetFeature&TYPENAME=SI_Gazetteer");
    EXPECT_EQ(bodyOf(out).find("featureMember"), std::string::npos);
    EXPECT_NE(takeOutput().find("GetFeature not yet implemented\n"), std::string::npos);
}

TEST_F(Gazetteer, OwsLibReadsTheGazetteer) {
    // TERVALO_TEST_SOURCE has to be a string literal, since it is joined to its neighbours at
    // compile time. Error output is merged in, so a Python traceback appears in the failure
    // message.
    std::string out =
        shell("/usr/bin/python3 " TERVALO_TEST_SOURCE "/gazetteer_client.py " + base() + "/ogc_wfs_g 2>&1");
    EXPECT_NE(out.find("ok"), std::string::npos) << out;
}

TEST(GazetteerText, Utf8OfWindows1252) {
    // The two bytes have no room for a NUL: the result tells how many were written, and the
    // comparison below has to give the length itself.
    char b[2];
    EXPECT_EQ(webgate::ogc::ogc_utf8FromAnsiChar('A', b), 1);
    // 0xFC is split into its upper two and lower six bits: 0xC0 + 0x03 gives C3 and 0x80 + 0x3C
    // gives BC.
    EXPECT_EQ(webgate::ogc::ogc_utf8FromAnsiChar(0xFC, b), 2);
    EXPECT_EQ(std::string(b, 2), "\xc3\xbc");
    // In Windows-1252 the byte 0x80 is U+20AC, which takes three bytes in UTF-8 and would not fit
    // the buffer; 0 means that nothing was written.
    EXPECT_EQ(webgate::ogc::ogc_utf8FromAnsiChar(0x80, b), 0) << "the euro sign lies above 0x800";
    EXPECT_EQ(webgate::ogc::ogc_gazetteerText("Gr\xfc\xdf"
                                              "e \x80"),
              "Gr\xc3\xbc\xc3\x9f"
              "e ");
    // Text that is UTF-8 already must not be encoded a second time: ü and ß come back unchanged,
    // and the euro sign is left out as it is for the ANSI input.
    EXPECT_EQ(webgate::ogc::ogc_gazetteerText("Gr\xc3\xbc\xc3\x9f"
                                              "e \xe2\x82\xac"),
              "Gr\xc3\xbc\xc3\x9f"
              "e ");
}

} // namespace
