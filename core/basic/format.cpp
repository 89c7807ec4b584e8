// Checked formatting of message texts: each printf conversion is matched against a typed argument.
#include <cstdio>
#include <cstring>
#include <string>

#include "basic.h"
#include "basic/format_internal.h"

namespace tervalo::basic {

// Parses one conversion starting after '%'; fills the spec and answers its length, 0 when invalid.
std::size_t parseConversion(const char* p, Conversion& c) noexcept {
    // `p` moves on while `s` keeps the start, so the length counts from behind the '%' up to and
    // including the conversion letter: 2 for "%5d". The loops test for the end of the text first
    // because strchr also finds the terminating zero.
    const char* s = p;
    c = Conversion{};
    while (*p && std::strchr("-+ #0'", *p)) ++p;
    // A star means that the number comes from an argument of its own, which the formatter must
    // take before the value.
    if (*p == '*') {
        c.starWidth = true;
        ++p;
    } else
        while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            c.starPrecision = true;
            ++p;
        } else
            while (*p >= '0' && *p <= '9') ++p;
    }
    while (*p && std::strchr("hlLqjzt", *p)) ++p;
    // The text ended inside the conversion, as in "50%".
    if (!*p) return 0;
    c.conversion = *p;
    switch (*p) {
    case 'd': case 'i': case 'c':
        c.kind = Conversion::Int;
        break;
    case 'u': case 'x': case 'X': case 'o':
        c.kind = Conversion::Int;
        break;
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        c.kind = Conversion::Float;
        break;
    case 's':
        c.kind = Conversion::String;
        break;
    case 'p':
        c.kind = Conversion::Ptr;
        break;
    case '%':
        c.kind = Conversion::Percent;
        break;
    default:
        // This also refuses 'n', which would make printf write through an argument instead of
        // printing it.
        return 0;
    }
    ++p;
    c.length = static_cast<std::size_t>(p - s);
    return c.length;
}

// Checks the syntax alone, not whether arguments match. `format` must not be null; `problem` may
// be, and otherwise receives up to 8 characters from the first bad '%'.
bool validFormat(const char* format, std::string* problem) noexcept {
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        Conversion c;
        std::size_t n = parseConversion(p + 1, c);
        if (n == 0) {
            if (problem) *problem = std::string("invalid conversion at \"") + std::string(p, std::strlen(p) > 8 ? 8 : std::strlen(p)) + "\"";
            return false;
        }
        // Stops on the conversion letter, and the loop's own step moves past it.
        p += n;
    }
    return true;
}

} // namespace tervalo::basic

using namespace tervalo::basic;

namespace {
// Rebuilds the conversion with a normalised length modifier for the argument's real type.
std::string specWithout(const char* start, std::size_t length, const char* lengthModifier) {
    // `start` points behind the '%', so the sign is put back at the end. With "ll", the text
    // "-5ld" becomes "%-5lld"; with an empty modifier "Lf" becomes "%f", which fits a double.
    std::string spec(start, length);
    char conv = spec.back();
    spec.pop_back();
    while (!spec.empty() && std::strchr("hlLqjzt", spec.back())) spec.pop_back();
    spec = "%" + spec + lengthModifier + conv;
    return spec;
}

// Takes a star's width or precision, narrowed to int because that is what printf reads there. An
// argument of another kind is not consumed, so the next conversion meets it again.
bool takeInt(const MessageArg* args, int count, int& index, int& out) {
    if (index >= count) return false;
    const MessageArg& a = args[index];
    if (a.kind == MessageArg::Signed) out = static_cast<int>(a.i);
    else if (a.kind == MessageArg::Unsigned) out = static_cast<int>(a.u);
    else return false;
    ++index;
    return true;
}
} // namespace

// Builds the text piece by piece and answers a fresh copy from SYSstrdup, or null when an
// exception such as lack of memory occurs. A null format gives an empty text. Mismatched or
// missing arguments leave a visible marker instead of reaching printf, and surplus arguments are
// ignored.
char* SYSformatMessage(const char* format, const MessageArg* args, int count) noexcept {
    try {
        if (!format) return SYSstrdup("");
        std::string out;
        int index = 0;
        for (const char* p = format; *p; ++p) {
            if (*p != '%') {
                out += *p;
                continue;
            }
            Conversion c;
            std::size_t n = parseConversion(p + 1, c);
            if (n == 0) {
                // Only the '%' is copied; the characters behind it then pass through as ordinary
                // text.
                out += *p;
                continue;
            }
            const char* start = p + 1;
            p += n;
            if (c.kind == Conversion::Percent) {
                out += '%';
                continue;
            }
            int width = 0, precision = 0;
            bool ok = true;
            // Same order as printf: width, precision, value. "%*d" with 5 and 42 takes the 5 as
            // width and prints 42 behind three blanks.
            if (c.starWidth) ok = takeInt(args, count, index, width);
            if (ok && c.starPrecision) ok = takeInt(args, count, index, precision);
            if (!ok || index >= count) {
                out += "<bad argument>";
                continue;
            }
            // The argument counts as used even if its kind turns out wrong, so the conversions
            // after it stay matched to their own arguments.
            const MessageArg& a = args[index++];
            std::string spec;
            int written = -1;
            // Formats twice: the first pass only measures, the second writes into a buffer with
            // one extra byte for the terminator, which the resize then removes. The type of
            // `value` must agree with `mod`, since printf cannot check it.
            auto emit = [&](auto value, const char* mod) {
                spec = specWithout(start, n, mod);
                if (c.starWidth && c.starPrecision)
                    written = std::snprintf(nullptr, 0, spec.c_str(), width, precision, value);
                else if (c.starWidth || c.starPrecision)
                    written = std::snprintf(nullptr, 0, spec.c_str(), c.starWidth ? width : precision, value);
                else
                    written = std::snprintf(nullptr, 0, spec.c_str(), value);
                // A conversion that printf rejects adds nothing to the text.
                if (written < 0) return;
                std::string piece(static_cast<std::size_t>(written) + 1, '\0');
                if (c.starWidth && c.starPrecision)
                    std::snprintf(piece.data(), piece.size(), spec.c_str(), width, precision, value);
                else if (c.starWidth || c.starPrecision)
                    std::snprintf(piece.data(), piece.size(), spec.c_str(), c.starWidth ? width : precision, value);
                else
                    std::snprintf(piece.data(), piece.size(), spec.c_str(), value);
                piece.resize(static_cast<std::size_t>(written));
                out += piece;
            };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
            switch (c.kind) {
            case Conversion::Int:
                // A character is passed as int without a modifier. Other integers go out at 64
                // bits whatever the format said, and the letter decides how the bits read: a
                // signed -1 under "%x" prints sixteen f's.
                if (c.conversion == 'c' && (a.kind == MessageArg::Signed || a.kind == MessageArg::Unsigned))
                    emit(static_cast<int>(a.kind == MessageArg::Signed ? a.i : static_cast<long long>(a.u)), "");
                else if (a.kind == MessageArg::Signed)
                    emit(a.i, "ll");
                else if (a.kind == MessageArg::Unsigned)
                    emit(a.u, "ll");
                else
                    out += "<bad argument>";
                break;
            case Conversion::Float:
                if (a.kind == MessageArg::Double)
                    emit(a.d, "");
                else
                    out += "<bad argument>";
                break;
            case Conversion::String:
                if (a.kind == MessageArg::Text)
                    emit(a.s ? a.s : "(null)", "");
                else
                    out += "<bad argument>";
                break;
            case Conversion::Ptr:
                // A text argument is accepted too and prints its address, not its characters.
                if (a.kind == MessageArg::Pointer || a.kind == MessageArg::Text)
                    emit(a.kind == MessageArg::Pointer ? a.p : static_cast<const void*>(a.s), "");
                else
                    out += "<bad argument>";
                break;
            default:
                break;
            }
#pragma GCC diagnostic pop
        }
        return SYSstrdup(out.c_str());
    } catch (...) {
        return nullptr;
    }
}
