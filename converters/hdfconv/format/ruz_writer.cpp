/*
 * Renders a plan as RUZ text in memory and puts it in place of a file. renderPlan creates one Out,
 * which carries the growing text, the options and the number of position decimals through the
 * helpers: header first, then information records, then each object with its elements in stored
 * order. Names and text values turn from UTF-8 into escaped Windows-1252 as they are appended.
 * writePlanFile renders everything before it opens a temporary file next to the target, and
 * renames that file over the target only after a complete write.
 */
#include "ruz_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cinttypes>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ruz_text.h"

namespace ruz {
namespace {

// The output state shared by the helpers. The options are held by reference and must outlive it;
// `lost` may be null and otherwise counts characters the code page lacks.
struct Out {
    std::string s;
    const WriteOptions& o;
    int d;  // position decimals
    int* lost;

    void put(const char* t) { s += t; }
    void put(const std::string& t) { s += t; }
    void fmt(const char* f, ...) __attribute__((format(printf, 2, 3))) {
        char buf[512];
        va_list ap;
        va_start(ap, f);
        int n = std::vsnprintf(buf, sizeof buf, f, ap);
        va_end(ap);
        if (n >= 0 && static_cast<std::size_t>(n) < sizeof buf) {
            s.append(buf, static_cast<std::size_t>(n));
            return;
        }
        // Longer than the buffer: format again at the exact size, with one extra character for the
        // terminating null that pop_back removes. The argument list must be restarted because the
        // first pass used it up.
        std::string big(static_cast<std::size_t>(n) + 1, '\0');
        va_start(ap, f);
        std::vsnprintf(big.data(), big.size(), f, ap);
        va_end(ap);
        big.pop_back();
        s += big;
    }
    // A quoted value, split into quoted pieces on continuation lines after 200 characters.
    // Only values of the kind "strings" (Wert, Text) are split: the reader joins nothing else.
    void quoted(const std::string& escaped, bool split = true) {
        s += '"';
        std::size_t run = 0;
        for (char c : escaped) {
            // Tested before the character is added, so exactly 200 characters leave no empty piece
            // behind. The count is of escaped characters; a byte value takes four each, so its
            // pieces hold 50 whole escapes.
            if (split && run >= 200) {
                s += "\"\n\t\t\"";
                run = 0;
            }
            s += c;
            ++run;
        }
        s += '"';
    }
    void quotedText(const std::string& utf8, bool split = true) {
        std::string e;
        // Conversion must come before escaping: U+00FF becomes the single byte 0xFF, which is then
        // written as \377.
        appendEscapedText(e, utf8ToCp1252(utf8, lost));
        quoted(e, split);
    }
    void quotedName(const std::string& utf8) { quotedText(utf8, false); }
    // Two halves of eight hex digits, padded with zeros: 0x40000001 and 0x2A give
    // 400000010000002a.
    void id(const char* label, Id v) { fmt("%s=%08" PRIx32 "%08" PRIx32 "\n", label, v.first, v.second); }
};

// An ID counts as set only when bit 0x40000000 of its first half is on; the noIds option
// suppresses it even then.
bool idWritten(const Out& o, Id v) { return !o.o.noIds && (v.first & 0x40000000u); }

void infos(Out& o, const InfoList& list) {
    for (const InfoRecord& r : list) {
        // Without this, a stored .ElementColors record would appear next to the one that colours()
        // makes from the element's fields.
        if (!r.name.empty() && r.name[0] == '.') continue; // reserved names are the writer's own
        o.put("Begin InfoRecord\nName=");
        o.quotedName(r.name);
        o.put("\nWert=");
        if (r.text) {
            o.quotedText(r.value);
        } else {
            std::string e;
            appendEscapedBytes(e, r.value);
            o.quoted(e);
        }
        o.put("\nEnd InfoRecord\n");
    }
}

void colours(Out& o, const Colours& line, const Colours& area) {
    if (o.o.revision < 4) return;
    const Colours* sets[2] = {&line, &area};
    const char* names[2] = {".ElementColors", ".ElementAColors"};
    for (int i = 0; i < 2; ++i) {
        if (!sets[i]->present) continue;
        o.fmt("Begin InfoRecord\n Name=\"%s\"\n Wert=\"TOI/%d LT/%d SIZ/%d PEN/%d\"\nEnd InfoRecord\n", names[i],
              sets[i]->toi, sets[i]->lt, sets[i]->siz, sets[i]->pen);
    }
}

// "%.*f" without the cost of printf: to_chars gives the same digits.
void fixed(Out& o, double v, int decimals) {
    // Large enough for the longest double: 309 digits before the point, a sign, the point and the
    // at most 12 decimals that positionDecimals allows.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec == std::errc())
        o.s.append(buf, static_cast<std::size_t>(r.ptr - buf));
    else
        o.fmt("%.*f", decimals, v);
}

// Optional parts are left out when zero, so x 1.5, y 2 and link 2 at three decimals give
// "Position=(1.500,2.000,LINK=R)". A link outside 1 to 4 writes nothing.
void position(Out& o, const Point& p, bool withInfos) {
    o.put(o.o.compact ? "K=(" : "Position=(");
    fixed(o, p.x, o.d);
    o.s += ',';
    fixed(o, p.y, o.d);
    if (p.z != 0) {
        o.s += ',';
        fixed(o, p.z, o.d);
    }
    static const char* links = "LRPC";
    if (p.link >= 1 && p.link <= 4) o.fmt(",LINK=%c", links[p.link - 1]);
    if (p.symbol) o.fmt(",SYM=%d", p.symbol);
    if (p.pointClass) o.fmt(",CLASS=%d", p.pointClass);
    o.put(")\n");
    (void)withInfos;
}

void points(Out& o, const std::vector<Point>& pts) {
    for (const Point& p : pts) {
        if (p.infos.empty()) {
            position(o, p, false);
        } else {
            // Records can only be tied to a point inside a block of its own; points without them
            // stay single lines.
            o.put("Begin Position\n ");
            position(o, p, true);
            infos(o, p.infos);
            o.put("End Position\n");
        }
    }
}

// `count` belongs to the caller and runs through the whole data block, which puts a line break
// before the 17th, 33rd and later such entries.
void hexEntry(Out& o, uint32_t v, int& count) {
    if (count > 0 && count % 16 == 0) o.put("\n");
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    // Makes each entry start with a digit: 0xff is written "0ff", 0x1f stays "1f".
    o.put(buf[0] >= 'a' ? " 0" : " ");
    o.put(buf);
    ++count;
}

void attribute(Out& o, const Attribute& a) {
    if (o.o.compact) {
        o.put("B A N=");
        o.quotedName(a.name);
        o.put(" ");
        o.fmt("T=%d ", a.type);
    } else {
        o.put("Begin Attribut\nName=");
        o.quotedName(a.name);
        o.fmt("\nTyp=%d\n", a.type);
    }
    const char* sep = o.o.compact ? " " : "\n";
    const char* wert = o.o.compact ? "W=" : "Wert=";
    // The mask drops bit 0x10 but keeps 0x20, so type 0x13 is written as a number like type 3,
    // while 0x23 is not.
    int masked = a.type & 0x2F;
    if (a.type == 1) {
        o.put(wert);
        o.quotedText(a.value);
        o.put(sep);
    } else if (masked >= 3 && masked <= 7) {
        o.put(wert);
        // The stored digits are parsed and printed again, so trailing characters vanish ("12abc"
        // gives 12) and a value without leading digits gives 0.
        o.fmt("\"%lld\"", std::strtoll(a.value.c_str(), nullptr, 10));
        o.put(sep);
    } else {
        // Len counts the raw bytes, not the longer escaped text that follows.
        o.fmt("Len=%zu%s", a.value.size(), sep);
        o.put(wert);
        o.put("\"");
        std::size_t n = 0;
        for (unsigned char b : a.value) {
            // Pieces are counted in raw bytes and broken between them, so an escape is not cut in
            // two.
            if (n > 0 && n % 81 == 0) o.put("\"\n\t\t\"");
            // The limit 0x21 takes in the space, which leaves as \040.
            if (b == '"' || b < 0x21) {
                char e[8];
                std::snprintf(e, sizeof e, "\\%03o", b);
                o.put(e);
            } else if (b == '\\') {
                o.put("\\\\");
            } else {
                o.s += static_cast<char>(b);
            }
            ++n;
        }
        o.put("\"");
        o.put(sep);
    }
    o.put(o.o.compact ? "E A\n" : "End Attribut\n");
}

// Writes one element as its block. `kind` must name the type held in `body`, otherwise std::get
// throws; a kind without a case writes nothing.
void element(Out& o, const Element& e) {
    switch (e.kind) {
    case K_STRING: {
        const auto& s = std::get<StringElement>(e.body);
        o.put("Begin String\n");
        if (idWritten(o, s.id)) o.id("ID", s.id);
        o.fmt("DKY=%d\nDKA=%d\n", s.dky, s.dka);
        // Of the flags only bit 0x40 is written, hence the fixed 64.
        if (s.flags & 0x40) o.put("Flags=64\n");
        infos(o, s.infos);
        colours(o, s.line, s.area);
        points(o, s.points);
        o.put("End String\n");
        break;
    }
    case K_ATTRIBUTE:
        attribute(o, std::get<Attribute>(e.body));
        break;
    case K_TEXT: {
        const auto& t = std::get<TextElement>(e.body);
        o.put("Begin Text\n");
        o.fmt("DKY=%d\n", t.dky);
        if (t.dka) o.fmt("DKA=%d\n", t.dka);
        if (t.flags & 0x40) o.put("Flags=64\n");
        if (t.fit != 0) o.fmt("Passung=%f\n", t.fit);
        if (t.baseline.first & 0x40000000u) o.id("StandlinienID", t.baseline);
        if (t.attributeText) o.put("ATTRIBUTTEXT\n");
        o.fmt("Hoehe=%d\nText=", t.height);
        o.quotedText(t.text.substr(0, 1000));
        o.put("\n");
        if (t.mode != 1) o.fmt("Mode=%d\n", t.mode);
        if (t.font != 1) o.fmt("Art=%d\n", t.font);
        if (t.beta != 0)
            o.fmt("Winkel=(%f,%f)\n", t.angle, t.beta);
        else if (t.angle != 0)
            o.fmt("Winkel=(%f)\n", t.angle);
        infos(o, t.infos);
        colours(o, t.line, t.area);
        for (const Point& p : t.points)
            position(o, p, false);
        o.put("End Text\n");
        break;
    }
    case K_SYMBOL: {
        const auto& s = std::get<SymbolElement>(e.body);
        o.fmt("Begin Symbol\nSymbol=%d\nWinkel=(%f)\n", s.number, s.angle);
        if (s.flags & 0x40) o.put("Flags=64\n");
        // A scale of 1.0 is written too: a missing line reads back as "not given".
        if (s.scale != 0) o.fmt("Scale= %f\n", s.scale);
        if (s.hasPosition) position(o, s.position, false);
        infos(o, s.infos);
        o.put("End Symbol\n");
        break;
    }
    case K_POINTELEMENT: {
        const auto& p = std::get<PointElement>(e.body);
        o.fmt("Begin PointElement\nSYM=%d\nCLASS=%d\n", p.icon, p.sizeAndReference);
        // Unlike position(), this writes z even when it is 0.
        o.fmt("%s%.*f,%.*f,%.*f)\n", o.o.compact ? "K=(" : "Position=(", o.d, p.x, o.d, p.y, o.d, p.z);
        o.put("End PointElement\n");
        break;
    }
    case K_MASTER:
    case K_MEMBER: {
        const auto& s = std::get<SetEntry>(e.body);
        const char* w = e.kind == K_MASTER ? "Master" : "Member";
        // The set's ID goes on the Begin line from revision 4 on, and only if either half is
        // non-zero.
        if (o.o.revision >= 4 && (s.set.first || s.set.second))
            o.fmt("Begin %s %08" PRIx32 "%08" PRIx32 "\n", w, s.set.first, s.set.second);
        else
            o.fmt("Begin %s\n", w);
        o.fmt("End %s\n", w);
        break;
    }
    case K_RASTER: {
        const auto& r = std::get<RasterElement>(e.body);
        o.fmt("Begin Raster\nTyp=%d\n", r.type);
        if (!r.fileFormat.empty()) {
            o.put("Fileformat=");
            o.quotedName(r.fileFormat);
            o.put("\n");
        }
        o.fmt("Flags=%d\nSize=(%d,%d)\n", r.flags, r.width, r.height);
        if (r.dky) o.fmt("DKY=%d\n", r.dky);
        if (!r.colourTable.empty()) {
            o.fmt("ColorTableLen=%zu\nColorTable=(", r.colourTable.size());
            for (std::size_t i = 0; i < r.colourTable.size(); ++i) {
                o.fmt(" 0%" PRIx32, r.colourTable[i]);
                if (i % 8 == 7) o.put("\n");
            }
            o.put(")\n");
        }
        if (!r.file.empty()) {
            o.put("File=");
            o.quotedName(r.file);
            o.put("\n");
        }
        o.put("Begin Origin\n");
        for (const Point& p : r.origin)
            position(o, p, false);
        o.put("End Origin\nBegin Clip\n");
        for (const Point& p : r.clip)
            position(o, p, false);
        o.put("End Clip\n");
        o.fmt("Datalen=%zu\n", r.data.size());
        if (!r.data.empty()) {
            o.put("Data =(");
            int count = 0;
            const auto* b = reinterpret_cast<const unsigned char*>(r.data.data());
            // The first byte stands alone as a plain entry; the runs start at the second byte,
            // even if it has the same value.
            hexEntry(o, b[0], count);
            for (std::size_t i = 1; i < r.data.size();) {
                std::size_t j = i;
                // The cap keeps the run length within the 24 bits above the byte value, so the
                // entry cannot overflow 32 bits.
                while (j < r.data.size() && b[j] == b[i] && j - i < 0xFFFFFF)
                    ++j;
                // Low eight bits: the byte; above them: the run length less one. Bytes 05 05 05 05
                // 07 give 5, then 205 for the three further 05, then 7.
                hexEntry(o, static_cast<uint32_t>(b[i]) + 256u * static_cast<uint32_t>(j - i - 1), count);
                i = j;
            }
            o.put(" )\n");
        }
        infos(o, r.infos);
        o.put("End Raster\n");
        break;
    }
    case K_SET: {
        const auto& s = std::get<SetElement>(e.body);
        o.put("Begin Set\n");
        if (!s.name.empty()) {
            o.put("Name ");
            o.quotedName(s.name);
            o.put("\n");
        }
        const std::vector<Id>* lists[2] = {&s.members, &s.masters};
        const char* words[2] = {"Members", "Masters"};
        for (int k = 0; k < 2; ++k) {
            o.fmt("%s\n", words[k]);
            int n = 0;
            for (const Id& id : *lists[k]) {
                // Empty IDs are skipped before counting, so the limit of 1000 applies to IDs
                // really written, for each list separately.
                if (!id.first && !id.second) continue;
                if (++n > 1000) break;
                o.fmt(" %08" PRIx32 "%08" PRIx32 "\n", id.first, id.second);
            }
        }
        o.put("End Set\n");
        break;
    }
    default:
        break;
    }
}

} // namespace

// Derives the decimals from the resolution: 0.001 gives log10(1000.1), rounded down to 3. The
// added 0.1 keeps a quotient just below a power of ten from losing a decimal. Resolutions of 1 and
// above give 0; zero, negative and NaN give 3.
int positionDecimals(double resolution) {
    if (!(resolution > 0)) return 3;
    double d = std::floor(std::log10(1.0 / resolution + 0.1));
    return d < 0 ? 0 : d > 12 ? 12 : static_cast<int>(d);
}

std::string renderPlan(const Plan& plan, const WriteOptions& options, int* lost) {
    Out o{std::string(), options, positionDecimals(plan.header.resolution), lost};
    o.s.reserve(1 << 16);
    const Header& h = plan.header;
    // Enough decimals to reach the first significant digit: 0.002 has a logarithm of about -2.7,
    // which gives 2 + 1 = 3.
    int rd = h.resolution > 0 ? static_cast<int>(std::fabs(std::log10(h.resolution))) + 1 : 4;
    o.fmt("Begin Plan\n Resolution=%.*f\n", rd, h.resolution);
    o.fmt(" Xlow=%f\n Ylow=%f\n Xhigh=%f\n Yhigh=%f\n Textscale=%f\n ID=0\n", h.xlow, h.ylow, h.xhigh, h.yhigh,
          h.textscale);
    o.fmt(" Typ=%d\n Segment=%d\n Version=%d\n Name=", h.segment, h.segment, h.version);
    o.quotedName(h.name);
    o.put("\n");
    infos(o, plan.infos);
    o.fmt("Begin InfoRecord\nName=\"%s\"\nWert=\"%d\"\nEnd InfoRecord\n", kLimitVersion, h.version);
    for (const Object& ob : plan.objects) {
        o.put("Begin Object\n");
        // A negative value is written as 0; otherwise the low 13 bits are kept, so 0x2001 becomes
        // 1.
        if (options.objectFlags) o.fmt("Flags=%d\n", ob.flags < 0 ? 0 : ob.flags & 0x1FFF);
        if (idWritten(o, ob.id)) o.id("ID", ob.id);
        o.put("Keys=(");
        std::size_t n = 0;
        for (int16_t k : ob.keys) {
            // Keys after the 200th are not written.
            if (++n > 200) break;
            o.fmt(" %d", k);
        }
        o.put(")\n");
        for (const Element& e : ob.elements)
            element(o, e);
        o.put("End Object\n");
    }
    o.put("End Plan\n");
    // A member of a local is not moved on return by itself; without std::move the whole text would
    // be copied.
    return std::move(o.s);
}

// Returns false with `error` set on failure, after removing the temporary file; the target keeps
// its old content until the rename.
bool writePlanFile(const std::string& path, const Plan& plan, const WriteOptions& options, std::string& error,
                   void (*beforeReplace)(const std::string&, void*), void* user) {
    std::string text = renderPlan(plan, options);
    // Same directory as the target, because rename cannot cross file systems; the process ID keeps
    // writers in different processes apart.
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = true;
    if (options.compress) {
        // On success the stream owns the descriptor and gzclose closes it; on failure it is still
        // ours to close.
        gzFile gz = gzdopen(fd, "wb");
        if (!gz) {
            ::close(fd);
            ok = false;
        } else {
            const char* p = text.data();
            std::size_t left = text.size();
            while (ok && left > 0) {
                // gzwrite takes an unsigned length and returns an int, so the text goes out in
                // pieces of at most 1 MiB.
                unsigned chunk = left > (1u << 20) ? (1u << 20) : static_cast<unsigned>(left);
                int w = gzwrite(gz, p, chunk);
                if (w <= 0) ok = false;
                p += chunk;
                left -= chunk;
            }
            // The compressor still holds data at this point; it must be flushed to the descriptor
            // before fsync can cover it.
            if (ok && options.commitToDisk) ok = gzflush(gz, Z_FINISH) == Z_OK && ::fsync(fd) == 0;
            // Runs after a failure too, since it frees the stream. Its result counts because
            // closing can still write.
            if (gzclose(gz) != Z_OK) ok = false;
        }
    } else {
        const char* p = text.data();
        std::size_t left = text.size();
        while (ok && left > 0) {
            ssize_t w = ::write(fd, p, left);
            // An interrupted write is repeated; a short one continues with the rest.
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) ok = false;
            else {
                p += w;
                left -= static_cast<std::size_t>(w);
            }
        }
        if (ok && options.commitToDisk) ok = ::fsync(fd) == 0;
        // Some file systems report a failed write only at close, so this result decides as well.
        if (::close(fd) != 0) ok = false;
    }
    if (!ok) {
        error = errno ? std::strerror(errno) : "write error";
        ::unlink(tmp.c_str());
        return false;
    }
    // Called with the target's path while the old file is still there and the new one is
    // completely written.
    if (beforeReplace) beforeReplace(path, user);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        // Taken before unlink, which may change errno.
        error = std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace ruz
