// GMLparse: values of one element or attribute name from a small XML text, as a counted list.
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "xml_common.h"

using namespace tervalo::xml;

namespace {

// Past these limits input is dropped without an error: later values are ignored, a value is cut to
// 49 bytes, and element text stops growing at 65536 bytes.
constexpr std::size_t kMaxValues = 10000, kValueLength = 49, kTextRoom = 65536;

// Names are compared without case. text_ is emptied at every start tag, so an element without
// children gives just its own text when it ends.
class GmlValues : public XmlHandler {
  public:
    explicit GmlValues(std::string tag) : tag_(std::move(tag)) {}
    void startElement(const char* name, const char** attributes) override {
        bool same = SYSstrcasecmp(name, tag_.c_str()) == 0;
        // A request for BoundingBox takes every attribute value of that element, before the name
        // tests below.
        if (same && SYSstrcasecmp(tag_.c_str(), "BoundingBox") == 0)
            for (const char** a = attributes; a && a[0]; a += 2) collect(a[1]);
        for (const char** a = attributes; a && a[0]; a += 2) {
            if (SYSstrcasecmp(a[0], "type") == 0) {
                // Attributes come as name, value, name, value, so a[-1] is the value of the pair
                // before "type"; the first pair has none. Asked for String, name="Height"
                // type="String" gives Height.
                if (SYSstrcasecmp(a[1], tag_.c_str()) == 0 && a != attributes) collect(a[-1]);
            } else if (SYSstrcasecmp(a[0], tag_.c_str()) == 0) {
                collect(a[1]);
            }
        }
        ++depth_;
        text_.clear();
    }
    void endElement(const char* name) override {
        // The text of a body element is collected whatever name was asked for.
        if (SYSstrcasecmp(name, tag_.c_str()) == 0 || SYSstrcasecmp(name, "body") == 0) collect(text_);
        --depth_;
    }
    void characterData(const char* s, int n) override {
        std::size_t room = kTextRoom - text_.size();
        text_.append(s, std::min(room, static_cast<std::size_t>(n)));
    }
    const std::vector<std::string>& values() const { return values_; }

  private:
    void collect(const std::string& v) {
        if (values_.size() >= kMaxValues) return;
        // A cut must not split a UTF-8 character: if bytes 48 and 49 form one, k steps back from
        // 49 to 48.
        std::size_t k = std::min(v.size(), kValueLength);
        while (k < v.size() && k > 0 && (static_cast<unsigned char>(v[k]) & 0xC0) == 0x80) --k;
        values_.push_back(v.substr(0, k));
    }
    std::string tag_, text_;
    std::vector<std::string> values_;
    int depth_ = 0;
};

} // namespace

TERVALO_EXPORT CommandResult GMLparse(int argc, char** argv, WorkFile* ctx) {
    const char* separatorSwitch = SYShasValueSwitchText(argc, argv, "SEPARATOR");
    // LOAD is handled before the argument count is checked, and stores the command's text result
    // under "$all" without parsing it.
    if (argc >= 1 && SYShasSwitch(argc, argv, "LOAD") && !xml_helpAsked(argc, argv)) {
        CommandResult r = SYSdispatchBefehl(ctx, argv[0]);
        if (CR_isText(r)) DBmodifyAttributeValue(DBfirstSegment(ctx), "$all", CR_text(r), 1);
        CR_free(r);
        return 0;
    }
    if (!(argc == 2 || (argc == 3 && separatorSwitch)) || xml_helpAsked(argc, argv)) {
        SYSmessageEx(ctx, "GMLparse", 1, 1, nullptr);
        return 0;
    }
    // An empty separator falls back to the comma, and of a longer one just the first character
    // counts.
    char separator = separatorSwitch && *separatorSwitch ? separatorSwitch[0] : ',';
    XmlSource source;
    if (xml_isDocumentText(argv[0])) {
        source.text = argv[0];
    } else {
        CommandResult r = SYSdispatchBefehl(ctx, argv[0]);
        bool isText = CR_isText(r);
        if (isText) source.text = CR_text(r);
        CR_free(r);
        if (!isText) return 0;
    }
    std::string tag = argv[1];
    if (tag.size() > 99) tag.resize(99);
    // Four bytes per input byte plus the terminator leave the conversion in place room to grow: 99
    // bytes get 397.
    std::vector<char> converted(tag.size() * 4 + 1);
    std::memcpy(converted.data(), tag.c_str(), tag.size() + 1);
    SYSconvertCharacter(converted.data(), converted.size(), 0);
    GmlValues values(converted.data());
    XmlParser parser(values);
    xml_parseSource(parser, source);
    if (values.values().empty()) return CR_fromText(SYSstrdup(""));
    // The count comes first, as in "2,abc,def"; without values the answer is an empty text, not
    // "0".
    std::string answer = std::to_string(values.values().size());
    for (const std::string& v : values.values()) {
        answer += separator;
        answer += v;
    }
    return CR_fromText(SYSstrdup(answer.c_str()));
}
