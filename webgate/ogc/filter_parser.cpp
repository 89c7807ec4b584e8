// The OGC filter parser on Expat. Namespace processing is off on purpose: filters arrive as GET parameters
// with prefixes that no element declares ("ogc:Filter" alone), and such texts must still be read; the prefix
// is dropped from every name instead. The parser keeps one state record per call:
//
//   outside a BBOX --BBOX start--> in BBOX --Envelope start--> envelope --lower/upperCorner--> corner text
//                                          --Box start--> box (GML 2) --coordinates--> "x1,y1 x2,y2"
//   any element ---PropertyName/Literal start---> collecting text ---end---> appended to its list
//
// A corner's text is read when its element ends (text may come in pieces).
#include "filter_parser.h"

#include <expat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace webgate::ogc {

namespace {

// The table holds names without prefix. They are compared whole, so "PropertyIsLessThan" does not
// catch "PropertyIsLessThanOrEqualTo" and the order of the rows does not matter.
struct OperatorName {
    const char* name;
    int code;
};
constexpr OperatorName kOperators[] = {
    {"PropertyIsEqualTo", FILTER_EQUAL},
    {"PropertyIsNotEqualTo", FILTER_NOT_EQUAL},
    {"PropertyIsLessThan", FILTER_LESS},
    {"PropertyIsGreaterThan", FILTER_GREATER},
    {"PropertyIsLessThanOrEqualTo", FILTER_LESS_OR_EQUAL},
    {"PropertyIsGreaterThanOrEqualTo", FILTER_GREATER_OR_EQUAL},
    {"PropertyIsLike", FILTER_LIKE},
    {"PropertyIsNull", FILTER_NULL},
    {"PropertyIsBetween", FILTER_BETWEEN},
};

enum class Collect { None, Property, Literal, Lower, Upper, Coordinates };

// Lives on the stack of ogc_parseFilter for one call; Expat hands its address to each handler,
// which is how the three share what they know.
struct State {
    XML_Parser parser = nullptr;
    FilterResult* out = nullptr;
    // Gathered apart from the result, because a later operator can still change the code and then
    // the identifiers are not handed out.
    std::string ids;
    // Depth of the open BBOX element, 0 outside one; the root element has depth 1, so 0 is free to
    // mean "none".
    int boxDepth = 0;
    Collect collect = Collect::None;
    // Depth of the element whose text is collected; only the end tag at this depth closes the
    // collection.
    int collectDepth = 0;
    int depth = 0;
    std::string text;
    bool failed = false;
    int corners = 0; // corners read in BBOX: 2 for a whole box
};

const char* localName(const char* name) {
    // The last colon counts: "ogc:Filter" gives "Filter". The answer points into the name passed
    // in, so it lives no longer than that.
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool is(const char* name, const char* wanted) { return strcasecmp(localName(name), wanted) == 0; }

void append(std::string& list, std::string_view item) {
    if (!list.empty())
        list += ',';
    list += item;
}

// "  ab \n" gives a = 2 and b = 3, hence two characters, "ab"; a text of white space alone gives
// an empty string.
std::string trimmed(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return {};
    std::size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Only the first reason is kept, as Expat may still call a handler after the stop. The stop is
// final and makes XML_Parse report an error.
void fail(State* st, const std::string& why) {
    if (st->failed)
        return;
    st->failed = true;
    st->out->error = why;
    XML_StopParser(st->parser, XML_FALSE);
}

// Two numbers separated by white space ("10 20"); anything else is refused.
bool readCorner(State* st, double& x, double& y) {
    std::string t = trimmed(st->text);
    const char* p = t.c_str();
    char* end = nullptr;
    errno = 0;
    // strtod skips leading white space itself, so the gap between the numbers needs no step of its
    // own. An end that has not moved means no number was there: "10,20" fails at the comma.
    double a = std::strtod(p, &end);
    if (end == p)
        return false;
    p = end;
    double b = std::strtod(p, &end);
    if (end == p)
        return false;
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
        ++end;
    // Text left after the second number, as in "10 20 30", refuses the corner; x and y are written
    // only after this test, so a refused corner leaves them alone.
    if (*end)
        return false;
    x = a;
    y = b;
    return true;
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attrs) {
    auto* st = static_cast<State*>(data);
    // Counted before the early returns below, because onEnd counts down for every element.
    ++st->depth;
    if (st->collect != Collect::None)
        return; // markup inside a literal: its text still counts, its names do not
    for (const OperatorName& op : kOperators)
        if (is(name, op.name)) {
            // Each operator overwrites the one before, so the last in document order stays. The
            // element's own text is not collected; its PropertyName and Literal children start
            // that themselves.
            st->out->code = op.code;
            return;
        }
    if (is(name, "PropertyName") || is(name, "ValueReference")) {
        st->collect = Collect::Property;
    } else if (is(name, "Literal")) {
        st->collect = Collect::Literal;
    } else if (is(name, "BBOX")) {
        // While this is set, the corner and envelope names are recognised; the same names outside
        // a BBOX are passed over.
        st->boxDepth = st->depth;
        st->out->box = 1;
    } else if (st->boxDepth && (is(name, "Envelope") || is(name, "Box"))) {
        st->out->envelope = 1;
        // Expat lists attributes as name, value, name, value and a closing null, hence the step of
        // two.
        for (const XML_Char** a = attrs; a && *a; a += 2)
            if (is(a[0], "srsName"))
                st->out->srsName = a[1];
        return;
    } else if (st->boxDepth && is(name, "lowerCorner")) {
        st->collect = Collect::Lower;
    } else if (st->boxDepth && is(name, "upperCorner")) {
        st->collect = Collect::Upper;
    } else if (st->boxDepth && is(name, "coordinates")) {
        st->collect = Collect::Coordinates;
    } else if (is(name, "GmlObjectId") || is(name, "FeatureId") || is(name, "ResourceId")) {
        for (const XML_Char** a = attrs; a && *a; a += 2)
            if (is(a[0], "id") || is(a[0], "fid") || is(a[0], "rid")) {
                append(st->ids, a[1]);
                break;
            }
        // Set even when no identifier attribute was found; the list of identifiers is then simply
        // not extended.
        st->out->code = FILTER_OBJECT_ID;
        return;
    } else {
        return;
    }
    // Reached only by the branches that began a collection. For a Literal at depth 3 holding "a",
    // an element b with "c", the end of b comes at depth 4 and does not close it; the literal
    // becomes "ac".
    st->collectDepth = st->depth;
    st->text.clear();
}

void XMLCALL onEnd(void* data, const XML_Char*) {
    auto* st = static_cast<State*>(data);
    if (st->collect != Collect::None && st->depth == st->collectDepth) {
        FilterResult& r = *st->out;
        switch (st->collect) {
        case Collect::Property:
            append(r.properties, trimmed(st->text));
            break;
        case Collect::Literal:
            append(r.literals, trimmed(st->text));
            break;
        case Collect::Lower:
            if (!readCorner(st, r.lowerX, r.lowerY))
                fail(st, "lowerCorner \"" + trimmed(st->text) + "\" sind nicht zwei Zahlen");
            ++st->corners;
            break;
        case Collect::Upper:
            if (!readCorner(st, r.upperX, r.upperY))
                fail(st, "upperCorner \"" + trimmed(st->text) + "\" sind nicht zwei Zahlen");
            ++st->corners;
            break;
        case Collect::Coordinates: {
            // GML 2: "x1,y1 x2,y2", the pairs by blanks, the numbers of a pair by commas.
            std::string t = trimmed(st->text);
            // With the commas blanked, one loop reads all four numbers: "1,2 3,4" becomes "1 2 3
            // 4".
            for (char& c : t)
                if (c == ',')
                    c = ' ';
            st->text = t;
            double v[4];
            int n = 0;
            const char* p = t.c_str();
            // p moves on only after a number was read, so after a break it still stands at the
            // unreadable place and n tells how many numbers came before it.
            for (char* end = nullptr; n < 4; ++n, p = end) {
                v[n] = std::strtod(p, &end);
                if (end == p)
                    break;
            }
            while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
                ++p;
            // Fewer than four numbers, or anything after the fourth, is refused.
            if (n != 4 || *p)
                fail(st, "coordinates \"" + trimmed(st->text) + "\" sind nicht zwei Punkte");
            r.lowerX = v[0], r.lowerY = v[1], r.upperX = v[2], r.upperY = v[3];
            // One coordinates element brings both corners, so it alone satisfies the check for a
            // box without corners.
            st->corners += 2;
            break;
        }
        case Collect::None:
            break;
        }
        st->collect = Collect::None;
    }
    if (st->boxDepth == st->depth)
        st->boxDepth = 0;
    --st->depth;
}

// The piece is not null-terminated, so its length must be used. One text can come in several
// calls, for instance around an entity, and is therefore appended.
void XMLCALL onText(void* data, const XML_Char* s, int len) {
    auto* st = static_cast<State*>(data);
    if (st->collect != Collect::None)
        st->text.append(s, static_cast<std::size_t>(len));
}

} // namespace

int ogc_parseFilter(std::string_view text, FilterResult& result) {
    // The identifiers and corner numbers are not reset here. A caller that reuses a result must
    // look at `code` and `box` before using them.
    result.properties.clear();
    result.literals.clear();
    result.srsName.clear();
    result.envelope = 0;
    result.box = 0;
    result.code = FILTER_NONE;
    result.error.clear();
    // Caught before Expat sees it, which would report a text without any element as an error.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return 0;

    State st;
    st.out = &result;
    // The encoding given here overrides the one named in the text's own XML declaration.
    st.parser = XML_ParserCreate("UTF-8");
    if (!st.parser) {
        result.error = "kein Speicher für den Filter";
        return 1;
    }
    XML_SetUserData(st.parser, &st);
    XML_SetElementHandler(st.parser, onStart, onEnd);
    XML_SetCharacterDataHandler(st.parser, onText);
    // The whole text goes in as the final piece, so an element left open is reported as an error
    // at once.
    XML_Status status = XML_Parse(st.parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
    // A stop by fail() ends here with an error status too; without the second test its message
    // would be replaced by Expat's general one.
    if (status != XML_STATUS_OK && !st.failed) {
        char b[200];
        std::snprintf(b, sizeof b, "Filter ist kein gültiges XML: %s (Zeile %lu, Spalte %lu)",
                      XML_ErrorString(XML_GetErrorCode(st.parser)),
                      static_cast<unsigned long>(XML_GetCurrentLineNumber(st.parser)),
                      static_cast<unsigned long>(XML_GetCurrentColumnNumber(st.parser)));
        result.error = b;
        st.failed = true;
    }
    // Freed only now, since the error code, line and column above are read from the parser.
    XML_ParserFree(st.parser);
    // A box without its corners would select the point 0,0.
    if (!st.failed && result.box && st.corners < 2) {
        result.error = "BBOX ohne Ecken";
        st.failed = true;
    }
    if (st.failed)
        return 1;
    // A FeatureId followed by a PropertyIsEqualTo ends with FILTER_EQUAL, and the caller's `ids`
    // stay untouched.
    if (result.code == FILTER_OBJECT_ID)
        result.ids = st.ids;
    return 0;
}

int ogc_listHasItem(std::string_view list, std::string_view item) {
    std::size_t start = 0;
    // The "<=" lets an empty last piece be looked at: in "a," the second piece starts at 2, the
    // size of the list. An empty list thus counts as one empty item, and an item holding a comma
    // is never found.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        std::string_view piece = list.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                     : comma - start);
        if (piece == item)
            return 1;
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return 0;
}

} // namespace webgate::ogc
