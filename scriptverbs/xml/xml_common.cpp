/*
 * Brings an XML document into the work file: an argument is turned into a source, the source is
 * fed to the parser, and geometry records become elements of one object. The break test has to be
 * set on the parser before the parse starts, and the error is asked for after it. Geometry passes
 * through a sink that remembers what it made, so that a failed build can be withdrawn.
 */
#include "xml_common.h"

#include <cstring>

namespace tervalo::xml {

namespace {
class WorkFileGeometry : public GeometrySink {
  public:
    WorkFileGeometry(WorkFile* ctx, DBObject* object) : ctx_(ctx), object_(object) {}
    bool symbol(double x, double y) override { return keep(DBaddSymbol(object_, 1, x, y, 0, 0, 1.0f)); }
    bool beginString(bool area) override {
        // string_ is the target of point() until the next beginString(). A failed call leaves it
        // null, so that point() answers false instead of adding to the string before.
        string_ = DBaddString(object_, 0, 1, area ? 1 : 0);
        return keep(string_);
    }
    bool point(double x, double y, int linkCode) override {
        double xyz[3] = {x, y, 0};
        return string_ && DBaddPointExisting(string_, xyz, linkCode, 0, 0, 0, 0, 0) != nullptr;
    }
    bool text(double x, double y, double angle, int size, const std::string& content, int mode) override {
        return keep(DBaddText(object_, 1, x, y, 0, static_cast<float>(angle), 0.0f, 0, 1, size, 0, content.c_str(),
                              nullptr, 0, mode));
    }
    void discard() override {
        // The list is emptied after the deletion so that a second discard() finds nothing to
        // delete; string_ is reset because it may point to one of the deleted elements.
        for (DBElement* e : made_) DBdeleteElement(e);
        made_.clear();
        string_ = nullptr;
    }
    void print(const std::string& line) override { IOwprintf(DBgetIOpipes(ctx_), "%s", line.c_str()); }

  private:
    template <class T> bool keep(T* e) {
        if (e) made_.push_back(e);
        return e != nullptr;
    }
    WorkFile* ctx_;
    DBObject* object_;
    DBString* string_ = nullptr;
    std::vector<DBElement*> made_;
};
} // namespace

bool xml_helpAsked(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (SYSstrcasecmp(argv[i], "HELP") == 0 || SYSstrcasecmp(argv[i], "/h") == 0 ||
            SYSstrcasecmp(argv[i], "-h") == 0)
            return true;
    return false;
}

bool xml_reportError(WorkFile* ctx, const XmlParser& parser) {
    if (!parser.failed()) return false;
    SYSmessageEx(ctx, "Scriptverbs", 32, MSG_ERROR, nullptr, parser.errorText().c_str(),
                 static_cast<long>(parser.errorLine()));
    return true;
}

bool xml_isDocumentText(const char* argument) {
    if (!argument) return false;
    const char* p = argument;
    if (std::strncmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    return *p == '<';
}

void xml_openSource(WorkFile* ctx, const char* argument, const char* mode, bool tryFile, XmlSource& source) {
    if (tryFile && argument && *argument) {
        char path[CORE_PATH_MAX];
        // A name that does not resolve or does not open is no error here: the argument goes on to
        // the tests below.
        if (SYSresolvePath(argument, path, sizeof path, 0) == 0) source.file = std::fopen(path, mode);
        if (source.file) return;
    }
    if (xml_isDocumentText(argument)) {
        source.text = argument;
        return;
    }
    CommandResult r = SYSdispatchBefehl(ctx, argument ? argument : "");
    if (CR_isText(r)) source.text = CR_text(r);
    CR_free(r);
}

void xml_stopOnBreak(XmlParser& parser, WorkFile* ctx) {
    // The lambda captures nothing; ctx reaches it as the void pointer and so must stay valid for
    // as long as the parser may ask.
    parser.stopWhen(
        [](void* c) { return (DBgetBreak(static_cast<WorkFile*>(c)) & (BREAK_USER | BREAK_EXTREME)) != 0; },
        ctx);
}

bool xml_parseSource(XmlParser& parser, XmlSource& source, bool fromFirstTag) {
    if (source.file) return parser.parseFile(source.file, fromFirstTag);
    return parser.parseText(source.text.data(), source.text.size());
}

bool xml_infoText(DBObject* object, const char* name, std::string& value) {
    DBInfo* info = DBinfoElementOfObjectByName(object, name);
    if (!info) return false;
    InfoSettings r{};
    if (DBreturnInfoSettings(info, &r, 2) != 0) return false;
    // The value is copied before both texts of the settings are freed; a null value becomes an
    // empty text and still counts as found.
    value.assign(r.value ? static_cast<const char*>(r.value) : "");
    Free(r.name);
    Free(r.value);
    return true;
}

void xml_addOrAppendInfo(DBObject* object, const std::string& name, const std::string& value, std::size_t limit) {
    DBInfo* info = DBinfoElementOfObjectByName(object, name.c_str());
    std::string v = value;
    if (info) {
        std::string old;
        xml_infoText(object, name.c_str(), old);
        v = old + "\r\n" + value;
    }
    if (v.size() > limit) {
        // The cut steps back over UTF-8 continuation bytes so that no character is split. With
        // limit 5 and "abcdé" (6 bytes), v[5] is the second byte of "é", k goes to 4, and "abcd"
        // remains. As the old text stands in front, the cut takes the end of the new value first.
        std::size_t k = limit;
        while (k > 0 && (static_cast<unsigned char>(v[k]) & 0xC0) == 0x80) --k;
        v.resize(k);
    }
    if (info)
        DBchangeInfoElement(info, v.c_str(), static_cast<int>(v.size()) + 1, 1);
    else
        DBaddInfo(object, name.c_str(), v.c_str(), static_cast<int>(v.size()) + 1, 1);
}

int addObjGeo(WorkFile* ctx, DBObject* object, const std::vector<GeometryRecord>& records, int count,
              const char* objectId, const char* className) {
    WorkFileGeometry sink(ctx, object);
    TextPresentation text;
    // Presentation attributes are looked up on the object itself, and only for a text class; a
    // null pointer tells the builder that there are none.
    bool isText = className && gml_isTextClass(className);
    if (isText)
        text = gml_readTextPresentation([&](const char* name, std::string& v) { return xml_infoText(object, name, v); });
    return gml_buildGeometry(sink, records, count, objectId ? objectId : "", isText ? &text : nullptr);
}

} // namespace tervalo::xml
