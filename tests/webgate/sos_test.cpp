// The SOS: the observation reader fills the "Observations" tables from O&M documents (document values bound,
// stored values kept), and the service answers OWSLib's SOS client and curl: capabilities with two offerings
// per place, the latest record for anyone, the time series only with a login.
#include <filesystem>

#include "sos_service.h"
#include "web_users.h"

using namespace webusers;

namespace {

std::vector<std::vector<std::string>> rows(const std::string& statement) {
    char*** r = nullptr;
    int n = 0, k = 0;
    std::vector<std::vector<std::string>> out;
    if (EXTDBexternQueryString(nullptr, EXTDBgetConnection("Observations"), statement.c_str(), 0, 0, &r, &n, &k) != 0)
        return out;
    for (int i = 0; i < n; ++i) {
        std::vector<std::string> row;
        for (int j = 0; j < k; ++j) row.emplace_back(r[i][j] ? r[i][j] : "");
        out.push_back(row);
    }
    EXTDBfreeResults(r, n, k);
    return out;
}

std::string document(const std::string& place, const std::vector<std::string>& fields, const std::string& block,
                     const std::string& values) {
    std::string d = "<?xml version=\"1.0\"?><om:ObservationCollection xmlns:om=\"http://www.opengis.net/om/1.0\" "
                    "xmlns:swe=\"http://www.opengis.net/swe/1.0.1\"><om:member><om:Observation>"
                    "<om:procedure name=\"" + place + "\"/><om:result><swe:DataArray><swe:elementType name=\"Probe\">"
                    "<swe:DataRecord><swe:field name=\"Zeit\"><swe:Time/></swe:field>";
    for (const std::string& f : fields)
        d += "<swe:field name=\"" + f + "\"><swe:Quantity definition=\"urn:" + f + "\"><swe:uom code=\"u" + f +
             "\"/></swe:Quantity></swe:field>";
    return d + "</swe:DataRecord></swe:elementType><swe:encoding><swe:TextBlock decimalSeparator=\",\" "
               "tokenSeparator=\";\" blockSeparator=\"" + block + "\"/></swe:encoding><swe:values>" + values +
           "</swe:values></swe:DataArray></om:result></om:Observation></om:member></om:ObservationCollection>";
}

class Sos : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setUp(webusers::kRights);
        std::string user = testdb::backend().user.empty() ? "" : " USER/" + testdb::backend().user;
        ASSERT_EQ(run("SQLconnect TervaloTest ALIAS/Observations" + user), "#0") << takeOutput();
        ExtdbConnection* c = EXTDBgetConnection("Observations");
        for (const char* t : {"Orte", "Beobachtungen", "Waterprobe", "WaterAnalysis"})
            EXTDBexternDbExec(nullptr, c, (std::string("DROP TABLE \"") + t + "\"").c_str());
        for (const char* create :
             {"CREATE TABLE \"Orte\" (\"Index\" INTEGER, \"Fundortangabe\" VARCHAR(60))",
              "CREATE TABLE \"Beobachtungen\" (\"Index\" INTEGER, \"Ort\" INTEGER, \"Jahr\" INTEGER, \"Monat\" INTEGER, "
              "\"Tag\" INTEGER, \"Stunde\" INTEGER, \"Minute\" INTEGER)",
              "CREATE TABLE \"Waterprobe\" (\"Beobachtung\" INTEGER, \"Parameter\" VARCHAR(40), \"Value\" VARCHAR(40))",
              "CREATE TABLE \"WaterAnalysis\" (\"Name\" VARCHAR(40), \"Description\" VARCHAR(60), \"Unit\" VARCHAR(20))"})
            ASSERT_EQ(exec(create, {}, "Observations"), 0) << create;
        for (auto row : {std::vector<const char*>{"PH", "pH-Wert", "pH"}, {"NO3", "Nitrat", "mg/l"},
                         {"LF", "Leitfaehigkeit", ""}})
            ASSERT_EQ(exec("INSERT INTO \"WaterAnalysis\" VALUES (?, ?, ?)", {row[0], row[1], row[2]}, "Observations"), 0);
        CoreLock lock;
        WorkFile* ctx = testdb::ctx();
        // The installation's address is its map service's: the SOS names its own path on that server.
        DBsetVariableText(ctx, "WMS.Adress", (base() + "/ogc_wms?").c_str(), 8);
        DBsetVariableText(ctx, "WMS.SRS", "EPSG:25832", 8);
        // The measuring places as objects of a class: the one whose "ID" begins with "1" gives place 1 its
        // box (a line from its north-west to its south-east corner).
        DBSegment* classes = DBsegmentFromID(ctx, SEG_CLASSES);
        if (!classes) classes = DBaddSegment(ctx, SEG_CLASSES);
        DBPlan* cp = DBaddPlan(classes, "Messstellen", 1, 0, 0, 1000, 1, 1, testdb::backend().dir.c_str(), 1, 0, 0, 0,
                               "DBB", 0);
        int16_t key = 41;
        DBObject* cls = DBaddObject(cp, &key, 1);
        DBaddInfo(cls, "NAM", "Messstelle", 11);
        DBPlan* plan = DBaddPlan(DBaddSegment(ctx, 160), "proben", 1, 0, 0, 1000, 100, 100,
                                 testdb::backend().dir.c_str(), 1, 0, 0, 0, "DBB", 0);
        DBObject* station = DBaddObject(plan, &key, 1);
        DBaddInfo(station, "ID", "1", 2);
        const double corners[6] = {477310.5, 5578420.25, 477330.75, 5578401.5, 0, 0};
        DBaddPointsExisting(reinterpret_cast<DBItem*>(DBaddString(reinterpret_cast<DBItem*>(station), 0, 0, 0)), 2,
                            corners, nullptr, 0);
    }
    static int read(const std::string& xml) { return sos_readObservationDocument(testdb::ctx(), xml); }
};

} // namespace

TEST(SosRequest, OfferingAndPropertiesComeFromSingleQuotes) {
    std::string offering, properties;
    webgate::ogc::sos_readRequest("<sos:GetObservation service='SOS'><sos:offering>'Ort-12-2'</sos:offering>"
                                  "<sos:observedProperty>'Nitrat'</sos:observedProperty>"
                                  "<sos:observedProperty>'pH-Wert'</sos:observedProperty>"
                                  "<sos:observedProperty>Leitfaehigkeit</sos:observedProperty>",
                                  offering, properties);
    EXPECT_EQ(offering, "Ort-12-2");
    EXPECT_EQ(properties, "Nitrat,pH-Wert,Leitfaehigkeit");
    int place = 0, mode = 0;
    EXPECT_TRUE(webgate::ogc::sos_offeringPlace(offering, place, mode));
    EXPECT_EQ(place, 12);
    EXPECT_EQ(mode, 2);
    for (const char* bad : {"Ort", "Ort-12", "Ort--1", "Ort-x-1", "Ort-1-"})
        EXPECT_FALSE(webgate::ogc::sos_offeringPlace(bad, place, mode)) << bad;
}

TEST(SosRequest, OfferingAndPropertiesAsClientsWriteThem)  {
    std::string offering, properties;
    // Element content as the schema writes it, an attribute, and the form-encoded body OWSLib posts.
    struct Case {
        const char* body;
        const char* offering;
        const char* properties;
    } cases[] = {
        {"<sos:GetObservation>\n  <sos:offering> Ort-3-1 </sos:offering>\n  <sos:observedProperty>urn:x:pH"
         "</sos:observedProperty><sos:observedProperty/></sos:GetObservation>", "Ort-3-1", "urn:x:pH"},
        {"<GetObservation offering='Ort-4-2' observedProperty='a'/>", "Ort-4-2", "a"},
        {"<GetObservation offering=\"Ort-6-1\" observedProperty = \"b\"/>", "Ort-6-1", "b"},
        {"service=SOS&request=GetObservation&offering=Ort-5-1&observedProperty=pH-Wert%2CNitrat&responseFormat="
         "text%2Fxml", "Ort-5-1", "pH-Wert,Nitrat"},
        {"<sos:GetObservation><sos:offering></sos:offering></sos:GetObservation>", "", ""},
    };
    for (const Case& c : cases) {
        webgate::ogc::sos_readRequest(c.body, offering, properties);
        EXPECT_EQ(offering, c.offering) << c.body;
        EXPECT_EQ(properties, c.properties) << c.body;
    }
}

// Places, observations and values from documents; a second document adds only what is not stored yet.
TEST_F(Sos, TheReaderStoresPlacesObservationsAndOnlyNewValues) {
    for (const char* t : {"Orte", "Beobachtungen", "Waterprobe"})
        ASSERT_EQ(exec(std::string("DELETE FROM \"") + t + "\"", {}, "Observations"), 0);
    // A block separator of two characters splits at each; the first record needs no separator before it.
    ASSERT_EQ(read(document("Brunnen", {"PH", "NO3"}, "@|",
                            "2008-01-05T09:05;7,2;12@2008-02-01T10:00;7,4;11|2008-03-01T08:30; ;10")),
              0)
        << takeOutput();
    EXPECT_EQ(rows("SELECT \"Index\", \"Fundortangabe\" FROM \"Orte\""),
              (std::vector<std::vector<std::string>>{{"1", "Brunnen"}}));
    EXPECT_EQ(rows("SELECT \"Index\", \"Ort\", \"Jahr\", \"Monat\", \"Tag\", \"Stunde\", \"Minute\" FROM "
                   "\"Beobachtungen\" ORDER BY \"Index\""),
              (std::vector<std::vector<std::string>>{{"1", "1", "2008", "1", "5", "9", "5"},
                                                     {"2", "1", "2008", "2", "1", "10", "0"},
                                                     {"3", "1", "2008", "3", "1", "8", "30"}}));
    // A single blank is no value.
    EXPECT_EQ(rows("SELECT \"Beobachtung\", \"Parameter\", \"Value\" FROM \"Waterprobe\" ORDER BY \"Beobachtung\", "
                   "\"Parameter\""),
              (std::vector<std::vector<std::string>>{{"1", "NO3", "12"},
                                                     {"1", "PH", "7,2"},
                                                     {"2", "NO3", "11"},
                                                     {"2", "PH", "7,4"},
                                                     {"3", "NO3", "10"}}));
    // The same place and minute: the stored pH stays, the new parameter is added. Written unpadded, the time
    // is another observation. A second place gets the next index; a quote in a value is only a value.
    ASSERT_EQ(read(document("Brunnen", {"PH", "LF"}, "@", "2008-01-05T09:05;9,9;350@2008-1-5T9:5;8,0;1")), 0);
    ASSERT_EQ(read(document("Quelle", {"PH"}, "@", "2009-06-01T12:00;6'5\"")), 0);
    EXPECT_EQ(rows("SELECT \"Index\", \"Fundortangabe\" FROM \"Orte\" ORDER BY \"Index\""),
              (std::vector<std::vector<std::string>>{{"1", "Brunnen"}, {"2", "Quelle"}}));
    EXPECT_EQ(rows("SELECT \"Beobachtung\", \"Parameter\", \"Value\" FROM \"Waterprobe\" WHERE \"Beobachtung\" = 1 "
                   "OR \"Beobachtung\" > 3 ORDER BY \"Beobachtung\", \"Parameter\""),
              (std::vector<std::vector<std::string>>{{"1", "LF", "350"},
                                                     {"1", "NO3", "12"},
                                                     {"1", "PH", "7,2"},
                                                     {"4", "LF", "1"},
                                                     {"4", "PH", "8,0"},
                                                     {"5", "PH", "6'5\""}}));
    EXPECT_EQ(read("<om:procedure name=\"x\">"), 1);
}

// OWSLib reads the capabilities; GetObservation gives the latest record to anyone and the series to a
// login; GET GetObservation and unknown requests are not recognized.
TEST_F(Sos, OwsLibAndCurlReadTheOfferingsAndObservations) {
    for (const char* t : {"Orte", "Beobachtungen", "Waterprobe"})
        ASSERT_EQ(exec(std::string("DELETE FROM \"") + t + "\"", {}, "Observations"), 0);
    ASSERT_EQ(read(document("Brunnen", {"PH", "NO3"}, "@", "2008-01-05T09:05;7,2;12@2008-02-01T10:00;7,4; ")), 0);
    // A place without samples yet.
    ASSERT_EQ(exec("INSERT INTO \"Orte\" (\"Index\", \"Fundortangabe\") VALUES (7, 'Quelle')", {}, "Observations"), 0);
    if (!std::filesystem::exists(OGC_SCHEMA_DIR "/catalog.xml")) GTEST_SKIP() << "no OGC schemas at " OGC_SCHEMA_DIR;
    std::string out = shell("/usr/bin/python3 " TERVALO_TEST_SOURCE "/sos_client.py " + base() + "/ogc_sos " +
                            OGC_SCHEMA_DIR " 2>&1");
    EXPECT_EQ(out, "ok\n");
    // GetObservation comes as a POST only; what the service does not serve gets the OWS exception report.
    // The locator of OperationNotSupported is the operation, of MissingParameterValue the parameter.
    auto report = [](const char* code, const std::string& locator, const std::string& text) {
        return std::string("<ows:ExceptionReport xmlns:ows=\"http://www.opengis.net/ows/1.1\" version=\"1.0.0\">"
                           "<ows:Exception exceptionCode=\"") + code + "\" locator=\"" + locator +
               "\"><ows:ExceptionText>Error: Request not recognized " + text +
               "</ows:ExceptionText></ows:Exception></ows:ExceptionReport>";
    };
    std::string got = curl("", "/ogc_sos?SERVICE=SOS&REQUEST=GetObservation&offering=Ort-1-1");
    EXPECT_EQ(statusOf(got), "400");
    EXPECT_NE(bodyOf(got).find(report("OperationNotSupported", "GetObservation", "(GetObservation)")), std::string::npos) << got;
    got = curl("--data-binary '<Describe/>'", "/ogc_sos");
    EXPECT_EQ(statusOf(got), "400");
    EXPECT_NE(bodyOf(got).find(report("OperationNotSupported", "POST", "(POST)")), std::string::npos) << got;
    got = curl("", "/ogc_sos?SERVICE=SOS");
    EXPECT_EQ(statusOf(got), "400");
    EXPECT_NE(bodyOf(got).find(report("MissingParameterValue", "REQUEST", "(no REQUEST)")), std::string::npos) << got;
    // Without "WMS.Adress" the capabilities name the address the request came to.
    {
        CoreLock lock;
        DBsetVariableText(testdb::ctx(), "WMS.Adress", "", 8);
    }
    got = curl("", "/ogc_sos?SERVICE=SOS&REQUEST=GetCapabilities");
    EXPECT_EQ(statusOf(got), "200");
    EXPECT_NE(bodyOf(got).find("<ows:Post xlink:href=\"" + base() + "/ogc_sos?\"/>"), std::string::npos) << got;
    {
        CoreLock lock;
        DBsetVariableText(testdb::ctx(), "WMS.Adress", (base() + "/ogc_wms?").c_str(), 8);
    }
    // Without the connection: no places in the capabilities, and a GetObservation of any place is an
    // exception report (503), never an empty observation that would read as "nothing measured".
    ExtdbConnection* c = EXTDBgetConnection("Observations");
    EXTDBsetConnection("Observations", nullptr);
    // xmllint's verdict on an answer with a schema of the OGC folder.
    auto valid = [](const std::string& body, const std::string& schema) {
        std::string file = testdb::backend().dir + "/sos_answer.xml";
        std::FILE* f = std::fopen(file.c_str(), "w");
        std::fputs(body.c_str(), f);
        std::fclose(f);
        return shell("XML_CATALOG_FILES=" OGC_SCHEMA_DIR "/catalog.xml xmllint --noout --nonet --schema " OGC_SCHEMA_DIR
                     "/schemas.opengis.net/" + schema + " " + file +
                     " 2>&1 | grep -v 'parser warning\\|^ \\|^\\^'") == file + " validates\n";
    };
    for (const char* offering : {"Ort-1-1", "Ort-1-2", "Ort-99-1"}) {
        got =
            curl(std::string("--data-binary \"<GetObservation offering='") + offering + "'/>\"", "/ogc_sos");
        EXPECT_EQ(statusOf(got), "503") << offering;
        EXPECT_EQ(bodyOf(got).find("swe:values"), std::string::npos) << got;
        EXPECT_NE(bodyOf(got).find("exceptionCode=\"NoApplicableCode\""), std::string::npos) << got;
        EXPECT_NE(bodyOf(got).find("Observations not connected"), std::string::npos) << got;
        EXPECT_TRUE(valid(bodyOf(got), "ows/1.1.0/owsExceptionReport.xsd")) << got;
    }
    got = curl("", "/ogc_sos?REQUEST=GetCapabilities");
    EXPECT_EQ(bodyOf(got).find("ObservationOffering "), std::string::npos) << got;
    // Without offerings the document has no contents, which need one: it stays valid.
    EXPECT_TRUE(valid(bodyOf(got), "sos/1.0.0/sosGetCapabilities.xsd")) << got;
    EXTDBsetConnection("Observations", c);
}
