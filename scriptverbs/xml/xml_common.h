// What the XML commands share: where a document comes from, the start and error messages, attribute reading,
// and the geometry builder's work-file side.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core.h"
#include "read/gml_geometry.h"
#include "read/xml_expat.h"

namespace tervalo::xml {

// True when the arguments ask for the help text ("HELP", "/h", "-h").
bool xml_helpAsked(int argc, char** argv);

// Prints the parse's Expat error (message 32 of "Scriptverbs") when there was one; true when there was.
bool xml_reportError(WorkFile* ctx, const XmlParser& parser);

// A document given as argument 1: a file that opens (then `file` is set), else a text that begins with
// "<" (xml_isDocumentText), else the text answer of a command line run by text (a number answer gives an empty document).
struct XmlSource {
    std::FILE* file = nullptr;
    std::string text;
    ~XmlSource() {
        if (file) std::fclose(file);
    }
};
void xml_openSource(WorkFile* ctx, const char* argument, const char* mode, bool tryFile, XmlSource& source);
// Whether an argument is a document itself rather than a command line that answers one: it begins with
// "<" (after a byte-order mark and blanks). No command begins so, and a document run as a command line
// would have the calls in its text evaluated.
bool xml_isDocumentText(const char* argument);
// Parses the source (a file or a text in pieces of XmlParser::kPiece bytes).
bool xml_parseSource(XmlParser& parser, XmlSource& source, bool fromFirstTag = false);
// Lets a user's break (Ctrl-C) or the end of the session (SIGTERM) end the parse between two pieces.
void xml_stopOnBreak(XmlParser& parser, WorkFile* ctx);

// The text of an object's information element, false when it has none.
bool xml_infoText(DBObject* object, const char* name, std::string& value);
// Sets an information element, or appends the value after "\r\n" to the one there, cut to `limit` bytes.
void xml_addOrAppendInfo(DBObject* object, const std::string& name, const std::string& value, std::size_t limit);

// The geometry builder on an object of the work file: 0, or 1 after an error that it printed.
int addObjGeo(WorkFile* ctx, DBObject* object, const std::vector<GeometryRecord>& records, int count,
              const char* objectId, const char* className);

} // namespace tervalo::xml
