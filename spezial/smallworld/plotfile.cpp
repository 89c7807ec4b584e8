// SmallworldReadPlotfile: the graphics of a plot file written by Smallworld taken over into the open plan.
// The file is a 26-byte header ("lp", width, height) and records one after another: a code byte, a head
// (mostly three bytes: 0, a length or fixed value, 0) and a body. Polylines and polygons become strings in
// the pen's colour and width, texts of two forms become texts; every record is logged with its position, so
// that the command also serves to inspect such files. All integers are little-endian.
//
// A record whose head does not match is passed over, as plot files carry records this reader does not know.
// A file that ends inside a record keeps what was read before, the broken last record is dropped. A record
// whose numbers are out of every range, or a read error, makes the read fail: what was made from the file
// is taken back, so that no half plot stays in the plan.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core.h"

namespace {

constexpr const char* kSection = "SmallworldReadPlotfile";
constexpr std::size_t kHeaderSize = 26;
constexpr std::size_t kRecordRoom = 200000;

// ---- Number fields ----

int32_t sw_plotInt32(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

int16_t int16At(const unsigned char* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

uint16_t uint16At(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Signed 16-bit mantissa, signed 16-bit exponent: m / 32768 · 2^e.
double sw_plotShortFloat(const unsigned char* p) {
    return std::ldexp(int16At(p) / 32768.0, int16At(p + 2));
}

// Unsigned 32-bit mantissa, unsigned 16-bit exponent, with a divisor: m · 2^(e - 32) / d.
double sw_plotLongFloat(const unsigned char* p, double divisor) {
    return std::ldexp(static_cast<double>(static_cast<uint32_t>(sw_plotInt32(p))), uint16At(p + 4) - 32) /
           divisor;
}

[[maybe_unused]] double sw_plotFloat32(const unsigned char* p) {
    uint32_t bits = static_cast<uint32_t>(sw_plotInt32(p));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A text size of the plan: truncated toward zero, within what the work file stores.
int textSize(double size) {
    size = std::fabs(size);
    return size >= 65535.0 ? 65535 : static_cast<int>(size);
}

// Single-byte texts of the file are Windows-1252; the work file holds UTF-8.
std::string fileText(const unsigned char* p, std::size_t n, std::size_t step) {
    std::string raw;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = p[i * step];
        if (c == 0) break;
        raw += static_cast<char>(c);
    }
    std::vector<char> room(raw.size() * 3 + 1);
    std::memcpy(room.data(), raw.c_str(), raw.size() + 1);
    SYSconvertCharacter(room.data(), room.size(), 0);
    return room.data();
}

bool readNumber(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value);
}

class PlotReader {
  public:
    enum class End { Complete, Truncated, Corrupt, ReadError, NotMade };

    PlotReader(WorkFile* ctx, DBPlan* plan, std::FILE* f, double s, double ox, double oy)
        : plan_(plan), f_(f), out_(DBgetIOpipes(ctx)), s_(s), ox_(ox), oy_(oy), buf_(kRecordRoom) {}

    // Reads the records after the header up to the end of the file.
    End records() {
        for (;;) {
            position_ = std::ftell(f_);
            int c = std::fgetc(f_);
            if (c == EOF) return std::ferror(f_) ? End::ReadError : End::Complete;
            buf_[0] = static_cast<unsigned char>(c);
            End e = record(c);
            if (e != End::Complete) return e;
            previousCode_ = c;
        }
    }

    // Takes back every object the file gave.
    void takeBack() {
        for (DBObject* o : made_)
            DBdeleteObjectReal(o);
        made_.clear();
    }

    long position() const { return position_; }

  private:
    // ---- Reading ----

    // `n` bytes into the record buffer from `at`; false at the end of the file.
    bool take(std::size_t at, std::size_t n) { return n == 0 || std::fread(buf_.data() + at, 1, n, f_) == n; }
    End cut() const { return std::ferror(f_) ? End::ReadError : End::Truncated; }

    // A three-byte head 0, value, 0 (value checked against `fixed` unless it is negative).
    bool head3(bool& ok, int fixed = -1) {
        if (!take(1, 3)) return false;
        ok = buf_[1] == 0 && buf_[3] == 0 && (fixed < 0 || buf_[2] == fixed);
        return true;
    }

    const char* where() {
        std::snprintf(where_, sizeof where_, "0x%lx", position_);
        return where_;
    }

    // A record whose head demands a fixed length: read, logged, no effect.
    End plain(int fixed, std::size_t body, const char* log) {
        bool ok = false;
        if (!head3(ok, fixed)) return cut();
        if (!ok) return End::Complete;
        if (!take(4, body)) return cut();
        IOwprintf(out_, log, where());
        return End::Complete;
    }

    End record(int code) {
        bool ok = false;
        switch (code) {
        case 0x01:
            return plain(29, 34, "%s: (01): ?\n");
        case 0x16:
            return plain(6, 12, "%s: (16): ?\n");
        case 0x19:
            return plain(0, 0, "%s: (19): ?\n");
        case 0x1a:
            return plain(0, 0, "%s: (1a): ?\n");
        case 0x1d:
            return plain(16, 32, "%s: (1d): ?\n");
        case 0x0f:
            if (!head3(ok)) return cut();
            if (!ok) return End::Complete;
            if (!take(4, 2 * std::size_t{buf_[2]})) return cut();
            IOwprintf(out_, "%s: (0f): ?\n", where());
            return End::Complete;
        case 0x10:
            if (!head3(ok, 9)) return cut();
            if (!ok) return End::Complete;
            if (!take(4, 18)) return cut();
            width_ = sw_plotInt32(&buf_[6]) / 1000;
            colour_ = buf_[10] << 16 | buf_[12] << 8 | buf_[14];
            IOwprintf(out_, "%s: (10): %06x\n", where(), static_cast<unsigned>(colour_));
            return End::Complete;
        case 0x15:
            if (!head3(ok, 10)) return cut();
            if (!ok) return End::Complete;
            if (!take(4, 20)) return cut();
            textKey_ = buf_[4];
            IOwprintf(out_, "%s: (15): ?\n", where());
            return End::Complete;
        case 0x1c:
            if (!head3(ok)) return cut();
            if (!ok || (buf_[2] != 0 && buf_[2] != 133)) return End::Complete;
            if (!take(4, buf_[2] == 0 ? 14 : 138)) return cut();
            IOwprintf(out_, "%s: (1c): Font?\n", where());
            return End::Complete;
        case 0x28: {
            if (!take(1, 3)) return cut();
            std::size_t n = uint16At(&buf_[2]);
            if (!take(4, 2 * n)) return cut();
            IOwprintf(out_, "%s: (0x28) ??\n", where());
            return End::Complete;
        }
        case 0x3e:
            if (!head3(ok, 8)) return cut();
            if (!ok) return End::Complete;
            if (!take(4, 16)) return cut();
            IOwprintf(out_, "%s: (3e): Datenbereich (%d,%d-(%d,%d))\n", where(), sw_plotInt32(&buf_[4]),
                      sw_plotInt32(&buf_[8]), sw_plotInt32(&buf_[12]), sw_plotInt32(&buf_[16]));
            return End::Complete;
        case 0x3f:
            if (!take(1, 1)) return cut();
            if (buf_[1] == 0) IOwprintf(out_, "Ok\n");
            return End::Complete;
        case 0x41:
        case 0x42:
            return polyline(code == 0x42);
        case 0x0b:
            return textFirstForm();
        case 0x1e:
            return textSecondForm();
        default:
            IOwprintf(out_, "%s %x\n", where(), static_cast<unsigned>(code));
            return End::Complete;
        }
    }

    // ---- What the records make ----

    DBObject* newObject(int key) {
        int16_t k = static_cast<int16_t>(key);
        DBObject* o = DBaddObject(plan_, &k, 1);
        if (o) made_.push_back(o);
        return o;
    }

    double planX(double x) const { return x / s_ + ox_; }
    double planY(double y) const { return y / s_ + oy_; }

    End polyline(bool polygon) {
        bool ok = false;
        if (!head3(ok)) return cut();
        std::size_t length = buf_[2];
        if (!ok || length < 14) return End::Complete;
        if (!take(4, length)) return cut();
        int keyByte = buf_[4];
        // The object key is the code of the record before; a first record has none and takes its own.
        DBObject* o = newObject(previousCode_ < 0 ? buf_[0] : previousCode_);
        if (!o) return End::NotMade;
        IOwprintf(out_, "%s: (41/42): Polyline/Polygon %d\n", where(), keyByte);
        DBString* s = polygon ? DBaddString(o, 0, 1, keyByte) : DBaddString(o, 0, keyByte, 0);
        if (!s) return End::NotMade;
        StringSettings ss{};
        DBreturnStringSettings(s, &ss, 1);
        ColourSet& own = polygon ? ss.areaColour : ss.lineColour;
        own.active = -1;
        own.kind = 6;
        own.value = colour_;
        if (!polygon)
            own.size = static_cast<int16_t>(width_ < -32768 ? -32768 : width_ > 32767 ? 32767 : width_);
        DBmodifyStringSettings(s, STM_DISPLAY, &ss, 1);
        std::size_t increments = (length - 10) / 4;
        std::vector<double> xyz;
        std::vector<uint8_t> links;
        double x = planX(sw_plotInt32(&buf_[6])), y = planY(sw_plotInt32(&buf_[10]));
        xyz.insert(xyz.end(), {x, y, 0.0});
        links.push_back(3);
        for (std::size_t i = 0; i < increments; ++i) {
            x += int16At(&buf_[14 + 4 * i]) / s_;
            y += int16At(&buf_[16 + 4 * i]) / s_;
            xyz.insert(xyz.end(), {x, y, 0.0});
            links.push_back(1);
        }
        for (double v : xyz)
            if (!std::isfinite(v)) return End::Corrupt; // a divisor near 0 can carry points out of range
        if (!DBaddPointsExisting(s, static_cast<int>(links.size()), xyz.data(), links.data(), 0))
            return End::NotMade;
        return End::Complete;
    }

    End addText(double x, double y, double angle, double size, const std::string& text) {
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(angle) || std::fabs(angle) > FLT_MAX ||
            !std::isfinite(size))
            return End::Corrupt;
        DBObject* o = newObject(textKey_);
        if (!o) return End::NotMade;
        if (!DBaddText(o, 1, x, y, 0.0, static_cast<float>(angle), 0.0f, 0, 1, textSize(size), 0.0,
                       text.c_str(), nullptr, 0, 1))
            return End::NotMade;
        return End::Complete;
    }

    End textFirstForm() {
        if (!take(1, 5)) return cut();
        std::size_t length = buf_[2];
        if (buf_[1] != 0 || buf_[3] != 0 || length < 19 || length > 180) return End::Complete;
        if (!take(6, length + 2)) return cut();
        if (buf_[26] < 0x30 || buf_[26] > 0x7a) return End::Complete;
        double x = sw_plotInt32(&buf_[6]), y = sw_plotInt32(&buf_[10]);
        double height = std::fabs(sw_plotShortFloat(&buf_[14]));
        double angle = sw_plotShortFloat(&buf_[22]);
        std::string text = fileText(&buf_[26], length - 18, 1);
        IOwprintf(out_, "%s: (0x0b) TEXT %s %f %f %x %f\n", where(), text.c_str(), x, y,
                  static_cast<unsigned>(sw_plotInt32(&buf_[14])), angle);
        return addText(planX(x), planY(y), angle, height * 0.02 / s_, text);
    }

    End textSecondForm() {
        bool ok = false;
        if (!head3(ok)) return cut();
        std::size_t length = buf_[2];
        if (!ok || length < 19 || length > 180) return End::Complete;
        if (!take(4, 2 * length)) return cut();
        IOpprintf("Text: %02x %02x %02x %02x %02x  %02x %02x %02x %02x %02x\n", buf_[6], buf_[7], buf_[8],
                  buf_[9], buf_[10], buf_[14], buf_[15], buf_[16], buf_[17], buf_[18]);
        const unsigned char* a1 = &buf_[6];
        const unsigned char* b1 = &buf_[14];
        const unsigned char* a2 = &buf_[2 * length - 28];
        const unsigned char* b2 = &buf_[2 * length - 4];
        double angle = sw_plotShortFloat(&buf_[28]);
        std::string text = length < 39 ? std::string() : fileText(&buf_[32], length - 38, 2);
        // The parts of the position are relative to a fixed origin of the files' coordinate system.
        double x = sw_plotLongFloat(a2, 1.0) - sw_plotLongFloat(a1, 2.5) + 109693961.0 + 55000.0 - 1.5 * ox_;
        double y = sw_plotLongFloat(b2, 1.0) - sw_plotLongFloat(b1, 2.5) + 263135579.0 + 12500.0 - 1.5 * oy_;
        IOwprintf(out_, "%s: Text: (%f,%f)(%f,%f) %s\n", where(), sw_plotLongFloat(a1, 20.0),
                  sw_plotLongFloat(b1, 10.0), sw_plotLongFloat(b2, 1.0) / 20.0, sw_plotLongFloat(a2, 1.0),
                  text.c_str());
        return addText(planX(x), planY(y), angle, 100 * 0.02 / s_, text);
    }

    DBPlan* plan_;
    std::FILE* f_;
    IOPipes* out_;
    double s_, ox_, oy_;
    std::vector<unsigned char> buf_;
    std::vector<DBObject*> made_;
    long position_ = 0;
    char where_[32] = "";
    // Kept across records, set anew for every run.
    int32_t colour_ = 255;
    int32_t width_ = 0;
    int textKey_ = 1000;
    int previousCode_ = -1;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

TERVALO_EXPORT CommandResult SmallworldReadPlotfile(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || !argv || !argv[0]) {
        SYSmessageEx(ctx, "Test", 29, MSG_REPORT);
        return 1;
    }
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSerrorMessage(ctx, ERR_NO_PLAN);
        return 3;
    }
    double s = 1.0, ox = 0.0, oy = 0.0;
    if (argc >= 2 && argv[1]) {
        if (!readNumber(argv[1], s)) {
            SYSmessageEx(ctx, kSection, 4, MSG_ERROR, nullptr, argv[1]);
            return 1;
        }
        if (s == 0.0) s = 1.0;
    }
    if (argc >= 4 && argv[2] && argv[3]) {
        for (int i : {2, 3})
            if (!readNumber(argv[i], i == 2 ? ox : oy)) {
                SYSmessageEx(ctx, kSection, 4, MSG_ERROR, nullptr, argv[i]);
                return 1;
            }
    }
    const char* path = argv[0];
    std::vector<char> native(CORE_PATH_MAX);
    if (SYSresolvePath(path, native.data(), native.size(), 1) != 0)
        native.assign(path, path + std::strlen(path) + 1);
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(native.data(), "rb"));
    if (!f) {
        SYSerrorMessage(ctx, ERR_OPEN_INPUT);
        return 2;
    }
    IOPipes* out = DBgetIOpipes(ctx);
    unsigned char header[kHeaderSize] = {};
    std::size_t got = std::fread(header, 1, kHeaderSize, f.get());
    if (got < 2 || header[0] != 'l' || header[1] != 'p') {
        IOwprintf(out, "Ung\xC3\xBCltiges Format\n");
        return 1;
    }
    if (got < kHeaderSize) {
        SYSmessageEx(ctx, kSection, 1, MSG_ERROR, nullptr, path, 0L);
        return 1;
    }
    IOwprintf(out, "0: Start, Breite=%d, Hoehe=%d\n", sw_plotInt32(header + 6), sw_plotInt32(header + 10));
    PlotReader reader(ctx, plan, f.get(), s, ox, oy);
    PlotReader::End end = reader.records();
    if (end == PlotReader::End::Complete) return 0;
    // A plot file cut short loses only its broken last record: what was read before it stays.
    if (end == PlotReader::End::Truncated) {
        SYSmessageEx(ctx, kSection, 6, MSG_WARNING, nullptr, path, reader.position());
        return 0;
    }
    reader.takeBack();
    int message = end == PlotReader::End::Corrupt ? 2 : end == PlotReader::End::ReadError ? 3 : 5;
    SYSmessageEx(ctx, kSection, message, MSG_ERROR, nullptr, path, reader.position());
    return 1;
}
