// Reading and checking design files (see dgn_file.h). Offsets below are bytes from an element's start.
#include "dgn_file.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "dgn_numbers.h"

namespace tervalo::converters::dgnconv::format {

namespace {

// Lists the types parse hands to decodeBody; its switch must have a case for each of them. Other
// types are kept with just the fields of their first two words.
bool isConvertedKind(int type) {
    switch (type) {
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 12:
    case 14:
    case 15:
    case 16:
    case 17:
    case 34:
    case 35:
        return true;
    default:
        return false;
    }
}

// Bodies whose fields end where the reader stops; the complex headers, text nodes and shared cells are read
// up to a fixed number of words whatever they hold.
bool hasExactBody(int type) {
    // Matters for the attribute check in decodeBody: for an exact body, attributes that begin
    // before the end of the fields are a fault, while for the others the start is moved up
    // instead.
    return type != 7 && type != 12 && type != 14 && type != 34 && type != 35;
}

// Takes the place and type from the element, so both must be set before a fault is raised.
DgnError fault(DgnErrorCode code, const DgnElement& e, std::string detail) {
    return DgnError{code, e.offset, e.type, std::move(detail)};
}

// Stops at the first zero byte or at end, whichever comes first. When from is already at or past
// end nothing is read and the result is empty, which covers shared cells too short to hold a name.
std::string zeroTerminated(const uint8_t* p, std::size_t from, std::size_t end) {
    std::string s;
    for (std::size_t i = from; i < end && p[i]; ++i)
        s.push_back(static_cast<char>(p[i]));
    return s;
}

} // namespace

std::string DgnError::text() const {
    // Indexed by the numeric value of the code, so the order here must follow the enum. A value
    // outside the table prints as, for example, "fault (type 3 at offset 2048): 20 words, 26
    // needed".
    static const char* const names[] = {"no fault",
                                        "file cannot be read",
                                        "element runs past the end of the file",
                                        "element too short for its body",
                                        "VAX double without a value",
                                        "attribute area claims more words than the element has",
                                        "graphic element before the design file header",
                                        "design file header too short"};
    int c = static_cast<int>(code);
    char b[64];
    std::snprintf(b, sizeof b, " (type %d at offset %zu)", type, offset);
    return std::string(c >= 0 && c < 8 ? names[c] : "fault") + b + (detail.empty() ? "" : ": " + detail);
}

// Reads the whole file into memory before parsing. A failure to open or read returns before parse,
// so a design loaded earlier into this object stays as it was.
DgnError DgnDesign::load(const std::string& path, bool force2d) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return DgnError{DgnErrorCode::OpenFailed, 0, 0, path};
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return DgnError{DgnErrorCode::OpenFailed, 0, 0, path};
    return parse(std::move(bytes), force2d);
}

// Clears the results of an earlier call, then walks the elements from the start of the buffer. A
// live header must come before the first graphic element, since the dimension it sets decides the
// body layouts. The walk stops at an end marker, at the first fault or when fewer than 4 bytes are
// left; a missing end marker is no fault.
DgnError DgnDesign::parse(std::vector<uint8_t> bytes, bool force2d) {
    bytes_ = std::move(bytes);
    elements_.clear();
    units_ = DgnUnits{};
    dimension_ = 2;
    hasHeader_ = false;
    const std::size_t n = bytes_.size();
    std::size_t pos = 0;
    DgnError err;
    while (pos + 4 <= n) {
        const uint8_t* p = bytes_.data() + pos;
        uint16_t w0 = dgn_word(p);
        if (w0 == 0xFFFF) break;
        DgnElement e;
        e.offset = pos;
        e.level = w0 & 0x3F;
        e.complexBit = (w0 & 0x80) != 0;
        e.type = (w0 >> 8) & 0x7F;
        e.deleted = (w0 & 0x8000) != 0;
        e.wordsToFollow = dgn_word(p + 2);
        // Type 127 has all seven type bits set and ends the walk like 0xFFFF, even if other bits
        // of the word differ.
        if (e.type == 127) break;
        std::size_t size = e.words() * 2;
        // The loop condition keeps pos below n, so the subtraction cannot wrap. This check is also
        // what lets decodeBody read anywhere within size.
        if (size > n - pos) {
            err = fault(DgnErrorCode::PastEnd, e,
                        std::to_string(size) + " bytes, " + std::to_string(n - pos) + " left");
            break;
        }
        // A deleted element is recorded without decoding its body, and a deleted header does not
        // count as the design's header.
        if (!e.deleted) {
            // The first live type 9 element supplies the units; later ones are recorded without
            // being read.
            if (e.type == 9 && !hasHeader_) {
                // Three origin doubles of 8 bytes start at byte 1240, so the last one read ends at
                // 1264.
                if (size < 1264) {
                    err = fault(DgnErrorCode::ShortHeader, e, std::to_string(size) + " bytes");
                    break;
                }
                units_.subunitsPerMaster = dgn_int32(p + 1112);
                units_.uorPerSubunit = dgn_int32(p + 1116);
                units_.masterName[0] = static_cast<char>(p[1120]);
                units_.masterName[1] = static_cast<char>(p[1121]);
                units_.subunitName[0] = static_cast<char>(p[1122]);
                units_.subunitName[1] = static_cast<char>(p[1123]);
                units_.threeD = (p[1214] & 0x40) != 0;
                for (int k = 0; k < 3; ++k) {
                    if (dgn_vaxIsReserved(p + 1240 + 8 * k)) {
                        err = fault(DgnErrorCode::BadDouble, e, "global origin");
                        break;
                    }
                    units_.origin[k] = dgn_vaxToIeee(p + 1240 + 8 * k);
                }
                // The break above leaves just the loop over the axes; this one leaves the walk
                // over the elements.
                if (err) break;
                // With force2d the bodies are read with the 2D layouts even if the header has the
                // 3D bit, while units_.threeD still tells what the header says.
                dimension_ = units_.threeD && !force2d ? 3 : 2;
                hasHeader_ = true;
            } else if (isConvertedKind(e.type)) {
                if (!hasHeader_) {
                    err = fault(DgnErrorCode::NoHeader, e, {});
                    break;
                }
                err = decodeBody(e, p, size);
                if (err) break;
            }
        }
        elements_.push_back(std::move(e));
        pos += size;
    }
    // A fault found during the walk takes precedence. An empty file or one with nothing but an end
    // marker ends up here.
    if (!err && !hasHeader_) err = DgnError{DgnErrorCode::NoHeader, 0, 0, "no design file header"};
    // A failed parse leaves no partial list of elements, though units and dimension keep what was
    // read up to then.
    if (err) elements_.clear();
    return err;
}

// Fills e from the element at p, whose type, offset and word count parse has already set. Each
// case checks the word count before it reads its fields and sets readEnd to the end of what it
// took, which the attribute check at the bottom uses. On a fault e may be half filled; parse then
// drops it.
DgnError DgnDesign::decodeBody(DgnElement& e, const uint8_t* p, std::size_t size) {
    const bool d3 = dimension_ == 3;
    const std::size_t words = e.words();
    auto need = [&](std::size_t w) { return words >= w; };
    auto tooShort = [&](std::size_t w) {
        return fault(DgnErrorCode::BadWordCount, e,
                     std::to_string(words) + " words, " + std::to_string(w) + " needed");
    };
    if (!need(18)) return tooShort(18);
    e.graphicGroup = dgn_word(p + 28);
    e.attributeIndex = dgn_word(p + 30);
    e.properties = dgn_word(p + 32);
    // Undoes the packing of the writer's header(): 0x041A gives style 2, weight 3 and colour 4.
    uint16_t sym = dgn_word(p + 34);
    e.style = sym & 7;
    e.weight = (sym >> 3) & 0x1F;
    e.colour = sym >> 8;
    // Tests for the reserved pattern, which has no numeric value, before converting; on a fault
    // the target is left unchanged.
    auto vax = [&](std::size_t at, double* out, const char* what) {
        if (dgn_vaxIsReserved(p + at)) return fault(DgnErrorCode::BadDouble, e, what);
        *out = dgn_vaxToIeee(p + at);
        return DgnError{};
    };
    auto point2 = [&](std::size_t at) {
        return DgnVertex{double(dgn_int32(p + at)), double(dgn_int32(p + at + 4)), 0};
    };
    auto point3 = [&](std::size_t at) {
        return DgnVertex{double(dgn_int32(p + at)), double(dgn_int32(p + at + 4)),
                         double(dgn_int32(p + at + 8))};
    };
    std::size_t readEnd = 0; // bytes of the body the reader takes
    DgnError err;
    switch (e.type) {
    case 2: { // cell header
        // The last field is the origin: at byte 112 with three coordinates it ends at 124, or 62
        // words; at byte 84 with two it ends at 92, or 46 words. The transform before it has nine
        // coefficients in 3D and four in 2D.
        std::size_t fixed = d3 ? 62 : 46;
        if (!need(fixed)) return tooShort(fixed);
        e.count = dgn_word(p + 36);
        e.cellName[0] = dgn_word(p + 38);
        e.cellName[1] = dgn_word(p + 40);
        int coefficients = d3 ? 9 : 4;
        std::size_t at = d3 ? 76 : 68;
        for (int k = 0; k < coefficients; ++k)
            e.transform[k] = dgn_int32(p + at + 4 * k);
        e.vertices.push_back(d3 ? point3(112) : point2(84));
        readEnd = fixed * 2;
        break;
    }
    case 3: { // line
        // The same sizes and offsets as dgn_appendLine writes.
        std::size_t fixed = d3 ? 30 : 26;
        if (!need(fixed)) return tooShort(fixed);
        if (d3) {
            e.vertices.push_back(point3(36));
            e.vertices.push_back(point3(48));
        } else {
            e.vertices.push_back(point2(36));
            e.vertices.push_back(point2(44));
        }
        readEnd = fixed * 2;
        break;
    }
    case 4:
    case 6: { // line string, shape
        // The check comes in two steps: 19 words to be able to read the vertex count, then the
        // full size that count implies. Five 2D vertices need 19 + 20 = 39 words. The writer's
        // limit kDgnMaxVertices is not applied to what is read.
        if (!need(19)) return tooShort(19);
        std::size_t count = dgn_word(p + 36);
        std::size_t per = d3 ? 6 : 4;
        std::size_t fixed = 19 + count * per;
        if (!need(fixed)) return tooShort(fixed);
        e.vertices.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            e.vertices.push_back(d3 ? point3(38 + 12 * i) : point2(38 + 8 * i));
        e.count = static_cast<int32_t>(count);
        readEnd = fixed * 2;
        break;
    }
    case 7:
    case 12:
    case 14: { // text node, complex chain and shape headers
        // Just the component count at byte 38 is taken, so 20 words are enough.
        if (!need(20)) return tooShort(20);
        e.count = dgn_word(p + 38);
        // Capped at the element's own length, so a chain header of 22 words is accepted with
        // readEnd 44 instead of 48. This keeps readEnd within size.
        readEnd = std::min<std::size_t>(e.type == 7 ? 35 : 24, words) * 2;
        break;
    }
    case 15: { // ellipse
        std::size_t fixed = d3 ? 46 : 36;
        if (!need(fixed)) return tooShort(fixed);
        // Each step assigns err and the chain stops at the first double without a value, so the
        // fault names that field.
        if ((err = vax(36, &e.primary, "primary axis")) || (err = vax(44, &e.secondary, "secondary axis")))
            return err;
        DgnVertex c;
        if (d3) {
            for (int k = 0; k < 4; ++k)
                e.quaternion[k] = dgn_int32(p + 52 + 4 * k);
            if ((err = vax(68, &c.x, "origin")) || (err = vax(76, &c.y, "origin")) ||
                (err = vax(84, &c.z, "origin")))
                return err;
        } else {
            e.rotation = dgn_int32(p + 52);
            if ((err = vax(56, &c.x, "origin")) || (err = vax(64, &c.y, "origin"))) return err;
        }
        e.vertices.push_back(c);
        readEnd = fixed * 2;
        break;
    }
    case 16: { // arc
        // Start and sweep come first, which puts the axes 8 bytes later than in an ellipse. The
        // last origin coordinate ends at byte 100 in 3D and 80 in 2D.
        std::size_t fixed = d3 ? 50 : 40;
        if (!need(fixed)) return tooShort(fixed);
        e.start = dgn_int32(p + 36);
        // Must stay the counterpart of dgn_putSignMagnitude in dgn_appendArc; read as a plain
        // integer, a negative sweep would come out wrong.
        e.sweep = dgn_signMagnitude(p + 40);
        if ((err = vax(44, &e.primary, "primary axis")) || (err = vax(52, &e.secondary, "secondary axis")))
            return err;
        DgnVertex c;
        if (d3) {
            for (int k = 0; k < 4; ++k)
                e.quaternion[k] = dgn_int32(p + 60 + 4 * k);
            if ((err = vax(76, &c.x, "origin")) || (err = vax(84, &c.y, "origin")) ||
                (err = vax(92, &c.z, "origin")))
                return err;
        } else {
            e.rotation = dgn_int32(p + 60);
            if ((err = vax(64, &c.x, "origin")) || (err = vax(72, &c.y, "origin"))) return err;
        }
        e.vertices.push_back(c);
        readEnd = fixed * 2;
        break;
    }
    case 17: { // text
        std::size_t fixed = d3 ? 38 : 30;
        // Covers the fields before the characters; whether the text itself fits can be tested only
        // after its length byte is read.
        if (!need(fixed)) return tooShort(fixed);
        e.font = p[36];
        e.justification = p[37];
        e.lengthMultiplier = dgn_int32(p + 38);
        e.heightMultiplier = dgn_int32(p + 42);
        std::size_t chars;
        if (d3) {
            for (int k = 0; k < 4; ++k)
                e.quaternion[k] = dgn_int32(p + 46 + 4 * k);
            e.vertices.push_back(point3(62));
            chars = p[74];
        } else {
            e.rotation = dgn_int32(p + 46);
            e.vertices.push_back(point2(50));
            chars = p[58];
        }
        std::size_t textAt = fixed * 2;
        // An odd length is rounded up to a whole word: 3 characters in 2D end at 60 + 4 = 64. The
        // padding byte counts toward readEnd but not toward the text.
        std::size_t end = textAt + chars + (chars & 1);
        if (end > size) return tooShort((end + 1) / 2);
        // The length is given explicitly, so zero bytes inside the text are kept. The bytes stay
        // in the file's encoding; dgn_textToUtf8 converts them.
        e.text.assign(reinterpret_cast<const char*>(p + textAt), chars);
        readEnd = end;
        break;
    }
    case 34: { // shared cell definition
        if (!need(20)) return tooShort(20);
        // Assembled with the lowest byte first instead of through dgn_int32, which the coordinates
        // use.
        e.count =
            static_cast<int32_t>(static_cast<uint32_t>(p[36]) | (static_cast<uint32_t>(p[37]) << 8) |
                                 (static_cast<uint32_t>(p[38]) << 16) | (static_cast<uint32_t>(p[39]) << 24));
        readEnd = std::min<std::size_t>(90, words) * 2;
        // The name lies between byte 164 and at most byte 180, the end of word 90. An element that
        // stops earlier gives an empty name.
        e.text = zeroTerminated(p, 164, readEnd);
        break;
    }
    case 35: { // shared cell instance
        // The transform and origin sit at different offsets in the two layouts, and the 2D one is
        // the longer: its origin ends at byte 158, the 3D one at 154.
        std::size_t fixed = d3 ? 77 : 79;
        if (!need(fixed)) return tooShort(fixed);
        int coefficients = d3 ? 9 : 4;
        std::size_t at = d3 ? 74 : 82;
        for (int k = 0; k < coefficients; ++k)
            e.transform[k] = dgn_int32(p + at + 4 * k);
        e.vertices.push_back(point2(d3 ? 146 : 150));
        readEnd = std::min<std::size_t>(86, words) * 2;
        e.text = zeroTerminated(p, 166, readEnd);
        break;
    }
    // Not reached for the types isConvertedKind lists. A type added there without a case here
    // would leave before its attributes are looked at.
    default:
        return {};
    }
    if (e.properties & 0x0800) {
        // The index counts words from word 16. A 2D line with index 10 has its attributes at (16 +
        // 10) * 2 = 52, right behind its 26 words.
        std::size_t areaAt = (16 + static_cast<std::size_t>(e.attributeIndex)) * 2;
        if (areaAt > size || (hasExactBody(e.type) && areaAt < readEnd))
            return fault(DgnErrorCode::BadLinkage, e,
                         "attribute index " + std::to_string(e.attributeIndex) + ", " +
                             std::to_string(words) + " words");
        // Relative to the element's start, not to the file. Neither areaAt nor readEnd exceeds
        // size here, so the subtraction below cannot wrap.
        e.attrStart = std::max(areaAt, readEnd);
        e.attrSize = size - e.attrStart;
        // An area of no bytes is reported like an element without attributes, with start and size
        // both 0.
        if (e.attrSize == 0) e.attrStart = 0;
    }
    return {};
}

namespace {
// Whole UTF-8 with a character beyond ASCII: well-formed sequences only (no overlong forms, no surrogates).
bool isMultiByteUtf8(const std::string& bytes) {
    bool wide = false;
    for (std::size_t i = 0; i < bytes.size();) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the sequence length. 0xC0 and 0xC1 could start only overlong forms
        // and 0xF5 upwards lies beyond Unicode, so these get 0, as does a stray continuation byte.
        std::size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                        : c >= 0xE0 && c <= 0xEF ? 3
                        : c >= 0xF0 && c <= 0xF4 ? 4
                                                 : 0;
        if (n == 0 || i + n > bytes.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        auto c1 = static_cast<unsigned char>(bytes[i + 1]);
        // The second byte is restricted further after four lead bytes: E0 and F0 would otherwise
        // allow overlong forms, ED the surrogates and F4 values above U+10FFFF.
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) ||
            (c == 0xF4 && c1 > 0x8F))
            return false;
        wide = true;
        i += n;
    }
    // Plain ASCII answers false; the caller's table path then copies it unchanged.
    return wide;
}
} // namespace

// Decides the encoding from the bytes alone: valid UTF-8 with a multi-byte character passes
// through, anything else is taken as Windows-1252. A lone 0xE9 becomes C3 A9, whereas the pair C3
// A9 is returned as it is.
std::string dgn_textToUtf8(const std::string& bytes) {
    if (isMultiByteUtf8(bytes)) return bytes;
    // Windows-1252's 0x80-0x9F block; 0 where the code page has no character (kept as a Latin-1 control).
    static const uint16_t block[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        unsigned cp = c;
        if (c >= 0x80 && c < 0xA0 && block[c - 0x80]) cp = block[c - 0x80];
        // The largest value in the table is 0x2122, so three bytes are enough. Byte 0x80 maps to
        // U+20AC and comes out as E2 82 AC.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Turns UTF-8 into Windows-1252, one byte per character, with a question mark for what the code
// page lacks. Continuation bytes are not checked, so the input must be valid UTF-8. The table has
// to stay identical to the one in dgn_textToUtf8.
std::string dgn_textFromUtf8(const std::string& text) {
    static const uint16_t block[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned cp;
        std::size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
            cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
            len = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < text.size()) {
            cp = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                 (static_cast<unsigned char>(text[i + 2]) & 0x3F);
            len = 3;
        } else {
            cp = '?';
            // A four-byte character is skipped whole and gives one question mark, not four. A
            // sequence cut off by the end of the text, or a stray byte, advances by one. The step
            // may pass the end of the text, which the loop condition allows for.
            len = (c & 0xF8) == 0xF0 ? 4 : 1;
        }
        i += len;
        // ASCII and U+00A0 to U+00FF have the same value in the code page. U+0080 to U+009F do
        // not, so they go through the table.
        if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        char mapped = '?';
        // The position in the table gives the byte: U+2019 is entry 18 and becomes 0x92. The zero
        // entries cannot match, because cp is at least 0x80 here.
        for (int k = 0; k < 32; ++k)
            if (block[k] == cp) mapped = static_cast<char>(0x80 + k);
        out.push_back(mapped);
    }
    return out;
}

} // namespace tervalo::converters::dgnconv::format
