// Linkage decoding (see dgn_linkage.h).
#include "dgn_linkage.h"

#include <cstdio>

namespace tervalo::converters::dgnconv::format {

namespace {

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// Plain little-endian, unlike dgn_int32, which takes the high word first: the bytes 01 00 02 00
// are 0x00020001 here and 0x00010002 there.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Tells the linkages of one element apart: none at byte 0, else the character 48 + offset / 8.
std::string offsetSuffix(std::size_t offset) {
    if (offset == 0) return {};
    // The walk moves in steps of 8 or 16 bytes, so offset / 8 differs for each linkage: offset 16
    // gives '2', offset 80 gives ':'. The last single character is '~' at 624; 632 gives "79",
    // whose two characters cannot clash with it.
    std::size_t code = 48 + offset / 8;
    if (code < 127) return std::string(1, static_cast<char>(code));
    return std::to_string(offset / 8); // far beyond any real area: a plain number keeps the name a text
}

// Prints 16 bytes as eight words, high byte first, so p must have that many readable bytes. Eight
// groups of four digits and seven blanks make 39 characters, 40 with the end, which is the length
// passed to add for dumps.
std::string dump(const uint8_t* p) {
    char b[48];
    std::snprintf(b, sizeof b, "%02X%02X %02X%02X %02X%02X %02X%02X %02X%02X %02X%02X %02X%02X %02X%02X",
                  p[1], p[0], p[3], p[2], p[5], p[4], p[7], p[6], p[9], p[8], p[11], p[10], p[13], p[12],
                  p[15], p[14]);
    return b;
}

void add(DgnLinkages& out, std::string name, std::string value, bool onElement = false, int length = -1) {
    // A negative length stands for the text plus its terminator, so "DMRS" counts 5. The size has
    // to be taken before value is moved from.
    int n = length < 0 ? static_cast<int>(value.size()) + 1 : length;
    out.values.push_back(DgnLinkageValue{std::move(name), std::move(value), n, onElement});
}

// The three values share one suffix, so that an EntityId can be matched with its mslink when an
// element has several database linkages.
void addDatabase(DgnLinkages& out, const char* kind, std::size_t offset, int entity, uint32_t mslink) {
    std::string s = offsetSuffix(offset);
    add(out, "Linkart" + s, kind);
    add(out, "EntityId" + s, std::to_string(entity));
    add(out, "mslink" + s, std::to_string(mslink));
}

} // namespace

DgnLinkages dgn_decodeLinkageArea(const uint8_t* area, std::size_t size) {
    DgnLinkages out;
    int oracleCount = 0;
    std::size_t at = 0;
    // size is unsigned, so size >= 8 must be tested first: for a smaller area size - 8 would wrap
    // to a huge number and the loop would read past the end.
    while (size >= 8 && at <= size - 8) {
        const uint8_t* p = area + at;
        int kind = p[0] & 7;
        if (kind == 0) {
            addDatabase(out, "DMRS", at, le16(p + 2), le32(p + 4));
            out.anyKnown = true;
            at += 8;
        } else if (kind == 3) {
            add(out, "ID", std::to_string(le32(p + 4)), true);
            out.anyKnown = true;
            at += 8;
        } else if (kind == 7) {
            if (size - at < 16) break; // a user data linkage cut short by the area's end
            // Set before the user identifier is looked at, so a linkage that ends up as
            // "Other_Linkage" counts as known too.
            out.anyKnown = true;
            uint16_t user = le16(p + 2);
            int entity = le16(p + 6);
            uint32_t mslink = le32(p + 8);
            switch (user) {
            case 0x1971:
                addDatabase(out, "dBASE", at, entity, mslink);
                break;
            case 0x3848:
                addDatabase(out, "Informix", at, entity, mslink);
                break;
            case 0x3A77:
                addDatabase(out, "Ingres", at, entity, mslink);
                break;
            case 0x4F58:
                addDatabase(out, "Sybase", at, entity, mslink);
                break;
            case 0x5E62:
                addDatabase(out, "ODBC", at, entity, mslink);
                break;
            case 0x71FB:
                addDatabase(out, "RIS", at, entity, mslink);
                break;
            case 0x7D2F:
                addDatabase(out, "AssocID", at, entity, mslink);
                break;
            case 0x6091: {
                // Oracle linkages are numbered by their own count instead of by offset:
                // OracleTable, OracleTable1, OracleTable2.
                std::string s = oracleCount ? std::to_string(oracleCount) : std::string();
                ++oracleCount;
                add(out, "OracleTable" + s, std::to_string(entity));
                add(out, "OracleId" + s, std::to_string(mslink));
                break;
            }
            case 0x0041: {
                char b[8];
                std::snprintf(b, sizeof b, "%02X", p[8]);
                add(out, "Fillcolor", b, false, 40);
                out.fillColourSet = true;
                out.fillColour = p[4];
                break;
            }
            case 0x79F9:
                add(out, "Linestyle", dump(p), false, 40);
                break;
            case 0x51A9:
                add(out, "Frame", dump(p), false, 40);
                break;
            default:
                add(out, "Other_Linkage", dump(p), false, 40);
                break;
            }
            at += 16;
        } else {
            // The length of any other kind is not known, so there is no next start to go to; the
            // values found so far are still returned.
            break;
        }
    }
    return out;
}

} // namespace tervalo::converters::dgnconv::format
