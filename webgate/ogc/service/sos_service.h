// The SOS 1.0.0 service of "/ogc_sos": water-quality observations of the external connection "Observations"
// (tables Orte, Beobachtungen, Waterprobe, WaterAnalysis). GetCapabilities lists two offerings per place
// ("Ort-<place>-1" its latest record, "Ort-<place>-2" its time series); GetObservation (a POST body) answers
// the record or, for a logged-in request, the series. Both are assembled from the templates "SOS_CAP_1_0_0"
// and "SOS_Get".
//
// Every statement reads plain columns with the place and parameter as bound parameters: the times are joined,
// padded and ordered here, so that any SQL database behind the connection answers the same.
//
// The observation reader fills the tables from observation documents (om:procedure, swe:field, swe:uom,
// swe:Quantity, swe:TextBlock, swe:DataArray/swe:values) through Expat callbacks.
#pragma once

#include <string>
#include <vector>

#include "core.h"
#include "http.h"

namespace webgate::ogc {

void ogc_sosHandler(HttpConnection* connection, HttpRequest* request);
void sos_serve100(HttpConnection* connection, HttpRequest* request, const std::string* body);

// The offering and the observed properties of a GetObservation body: the texts in single quotes after the
// words "offering" and "observedProperty" (several properties joined with ",").
void sos_readRequest(const std::string& body, std::string& offering, std::string& properties);
// The place and mode of an offering "<name>-<place>-<mode>"; false without both.
bool sos_offeringPlace(const std::string& offering, int& place, int& mode);

} // namespace webgate::ogc

// The reader's state, the user data of the Expat parser (one per document).
struct ObservationReaderState {
    int32_t depth;
    WorkFile* ctx;
    char names[20][300];
    char text[10000];
    int32_t textFlag;
    int32_t store;
    int32_t place;
    char fields[100][100];
    char units[100][100];
    char definitions[100][100];
    int32_t fieldCount;
    char blockSeparator[10];
    char tokenSeparator[10];
    char decimalSeparator[30];
    int32_t observation;
    int32_t valueField;
    char year[12], month[8], day[8], hour[8], minute[8];
};

extern "C" {
TERVALO_EXPORT void startElement(void* userData, const char* name, const char** attributes);
TERVALO_EXPORT void endElement(void* userData, const char* name);
TERVALO_EXPORT void CharacterData(void* userData, const char* text, int length);
}

// The rows of a statement on a connection with bound parameters, as texts; none when it fails.
std::vector<std::vector<std::string>> sos_rows(ExtdbConnection* connection, const std::string& statement,
                                               const std::vector<std::string>& params = {});
// Stores what one event line says; 1 while the "Observations" connection exists, else 0.
int sos_storeObservationLine(const char* line, ObservationReaderState* state);
// A fresh state for a document of the session.
void sos_initReaderState(ObservationReaderState* state, WorkFile* ctx);
// Reads an observation document into the "Observations" tables; 0, or 1 when it is no well-formed XML.
int sos_readObservationDocument(WorkFile* ctx, const std::string& xml);
