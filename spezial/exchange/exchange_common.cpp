/*
 * Copies names, values and records out of the work file into std::string, so that callers hold no
 * core buffers, and answers how help is to be shown. Value texts end at their first zero byte or
 * at the length the core reports, whichever comes first.
 */
#include "exchange/exchange_common.h"

#include <vector>

namespace spezial::exchange {

InfoText ex_infoText(const DBInfo* info) {
    InfoText t;
    InfoSettings is{};
    if (!info || DBreturnInfoSettings(info, &is, 2) != 0) return t;
    if (is.name) t.name = is.name;
    if (is.value) {
        const char* v = static_cast<const char*>(is.value);
        std::size_t n = 0;
        while (n < is.valueLength && v[n])
            ++n;
        t.value.assign(v, n);
    }
    Free(is.name);
    Free(is.value);
    return t;
}

bool ex_recordText(const DBItem* item, const char* name, std::size_t room, std::string& text) {
    DBInfoRecord* r = item ? DBfindInformationRecord(item, name) : nullptr;
    if (!r) return false;
    int valueLength = 0;
    int nameLength = 0;
    // This call asks for the lengths alone; the second one fills a zeroed buffer one byte larger,
    // with vl passing in its size and bringing back the length.
    DBreturnInformationRecord(r, nullptr, &nameLength, nullptr, &valueLength);
    std::vector<char> value(static_cast<std::size_t>(valueLength > 0 ? valueLength : 0) + 1, 0);
    int vl = static_cast<int>(value.size());
    int nl = 0;
    DBreturnInformationRecord(r, nullptr, &nl, value.data(), &vl);
    std::size_t n = 0;
    while (n < value.size() && n < static_cast<std::size_t>(vl > 0 ? vl : 0) && value[n])
        ++n;
    text.assign(value.data(), n);
    // Cut by characters, not inside a UTF-8 sequence.
    std::size_t chars = 0, i = 0;
    // The loop stops at the lead byte of character room + 1, which makes i the cut position: with
    // room 2, "aéb" stops at "b", i is 3 and "aé" remains.
    for (; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == room) break;
            ++chars;
        }
    }
    text.resize(i);
    return true;
}

int ex_helpStyle(WorkFile* ctx) {
    return (getEcho(ctx) & ECHO_STOPMODE_MASK) == 0x60 ? MSG_WINDOW : MSG_HELP_CONSOLE;
}

bool ex_helpAsked(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (argv[i] && argv[i][0] == '/' && SYShasSwitch(1, &argv[i], "HELP")) return true;
    return false;
}

std::size_t ex_characterCount(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

} // namespace spezial::exchange
