// What the information displays share: the window rule, the output formats of the message store (fetched
// once and kept for the life of the process), checked formatting and the decimals of a plan.
#pragma once

#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core.h"

namespace planverbs::views {

// "WINDOW" gives the information window, else "NOWINDOW" the console, else the window exactly when the stop
// mode of the echo flags is "dialogs".
inline bool useWindow(WorkFile* ctx, int argc, char** argv) {
    if (SYShasSwitch(argc, argv, "WINDOW")) return true;
    if (SYShasSwitch(argc, argv, "NOWINDOW")) return false;
    return (getEcho(ctx) & ECHO_STOPMODE_MASK) == ECHO_STOPMODE_MASK;
}

// An output format of the message store, or none when the store has no such text. Kept once fetched: the
// texts of a session do not change.
inline const char* outputFormat(const char* section, int number) {
    static std::mutex lock;
    static std::map<std::pair<std::string, int>, std::string>* kept =
        new std::map<std::pair<std::string, int>, std::string>;
    std::lock_guard g(lock);
    auto key = std::make_pair(std::string(section), number);
    auto it = kept->find(key);
    if (it == kept->end()) {
        char* text = SYSmessageString(section, number, 0);
        if (!text) return nullptr;
        it = kept->emplace(key, text).first;
        Free(text);
    }
    return it->second.c_str();
}

// The format filled with checked arguments: a conversion the arguments do not match shows as the core's
// "<bad argument>" instead of reading what is not there.
template <class... A> std::string formatted(const char* format, const A&... args) {
    if (!format) return std::string();
    MessageArg packed[sizeof...(A) + 1] = {tervalo_detail::toMessageArg(args)...};
    char* text = SYSformatMessage(format, packed, static_cast<int>(sizeof...(A)));
    std::string out = text ? text : "";
    Free(text);
    return out;
}

// The message-store texts lose their last line break: console lines get it back.
inline std::string asLine(std::string text) {
    if (text.empty() || text.back() != '\n') text += '\n';
    return text;
}

inline void printText(WorkFile* ctx, const std::string& text) {
    IOwprintf(DBgetIOpipes(ctx), "%s", text.c_str());
}

inline void showWindow(WorkFile* ctx, const std::string& text, const char* title) {
    IOinformation(DBgetIOpipes(ctx), text.c_str(), title, 0, "", 0);
}

// The decimals shown for a plan's resolution: the integer part of log10(1 / resolution + 0.1). A resolution
// that is not positive (a plan that has none) shows 3 decimals, and no plan shows more than 12.
inline int decimalsOf(double resolution) {
    if (!(resolution > 0) || !std::isfinite(resolution)) return 3;
    double d = std::log10(1.0 / resolution + 0.1);
    if (!std::isfinite(d) || d < 0) return 0;
    return d > 12 ? 12 : static_cast<int>(d);
}

inline int decimalsOfPlan(DBPlan* plan) {
    PlanSettings s{};
    if (!plan || DBreturnPlanSettings(plan, &s, 1) != 0) return 3;
    return decimalsOf(s.resolution);
}

} // namespace planverbs::views
