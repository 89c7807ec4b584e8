// The figures that follow the pointer while a position is read: what a pointer-move callback draws (a line
// with its outline, a circle, a rectangle from a first point to the pointer) and the items a rubber band
// drags or turns. The screen draws them itself as the pointer moves, so no move has to go to the session;
// the callbacks and the bands stay the truth, the description only says what they draw.
//
// Owns: per session a list of figures, each under the key of what it describes (the callback's user data,
// the band). A figure goes when its callback is withdrawn or its band stops, so none outlives its owner.
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "codes.h"
#include "interaction.h"
#include "internal/workbench.h"

namespace {

struct Figure {
    const void* key;
    std::string json;
};

std::mutex g_lock;
std::map<IOPipes*, std::vector<Figure>> g_figures;

void put(IOPipes* pipes, const void* key, std::string json) {
    {
        std::lock_guard hold(g_lock);
        auto& list = g_figures[pipes];
        std::erase_if(list, [&](const Figure& f) { return f.key == key; });
        list.push_back({key, std::move(json)});
    }
    tervalo::core::screenChanged();
}

std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.12g", v);
    return text;
}

} // namespace

int IOdescribePointerFigure(IOPipes* pipes, void* userData, int figure, double x, double y,
                            double distance) noexcept {
    static const char* const kinds[] = {nullptr, "line", "circle", "rectangle"};
    if (!pipes || !userData || figure < PF_LINE || figure > PF_RECTANGLE || !std::isfinite(x) ||
        !std::isfinite(y) || !std::isfinite(distance))
        return ERR_ARGUMENTS;
    try {
        put(pipes, userData,
            std::string("{\"kind\":\"") + kinds[figure] + "\",\"x\":" + number(x) + ",\"y\":" + number(y) +
                ",\"distance\":" + number(std::fabs(distance)) + "}");
        return 0;
    } catch (...) {
        return ERR_ARGUMENTS;
    }
}

namespace tervalo::core {

void pointerFigureBand(IOPipes* pipes, const void* band, const char* kind, int mode, double x, double y,
                       double px, double py, double angle, const std::string& lines,
                       const std::string& markers, const std::string& stretch, const std::string& labels) {
    if (!pipes || !band) return;
    try {
        put(pipes, band,
            std::string("{\"kind\":\"") + kind + "\",\"mode\":" + std::to_string(mode) +
                ",\"x\":" + number(x) + ",\"y\":" + number(y) + ",\"px\":" + number(px) +
                ",\"py\":" + number(py) + ",\"angle\":" + number(angle) + ",\"lines\":" + lines +
                ",\"markers\":" + markers + ",\"stretch\":" + stretch + ",\"labels\":" + labels + "}");
    } catch (...) {
        // Without its description the band is still read and applied: only the screen does not show it.
    }
}

void pointerFigureGone(IOPipes* pipes, const void* key) {
    bool gone = false;
    {
        std::lock_guard hold(g_lock);
        auto it = g_figures.find(pipes);
        if (it == g_figures.end()) return;
        gone = std::erase_if(it->second, [&](const Figure& f) { return f.key == key; }) > 0;
        if (it->second.empty()) g_figures.erase(it);
    }
    if (gone) screenChanged();
}

namespace {
// The key of the pointer's lines (pointerFigureMoveLines).
const char g_moveLinesKey = 0;
} // namespace

bool pointerFigureDescribed(IOPipes* pipes, const void* key) {
    std::lock_guard hold(g_lock);
    auto it = g_figures.find(pipes);
    if (it == g_figures.end()) return false;
    for (const Figure& f : it->second)
        if (f.key == key) return true;
    return false;
}

void pointerFigureMoveLines(IOPipes* pipes, const std::vector<std::array<double, 4>>& lines) {
    if (!pipes) return;
    try {
        std::string json = "{\"kind\":\"lines\",\"lines\":[";
        bool first = true;
        for (const auto& l : lines) {
            if (!std::isfinite(l[0]) || !std::isfinite(l[1]) || !std::isfinite(l[2]) || !std::isfinite(l[3]))
                continue;
            json += std::string(first ? "" : ",") + "[[" + number(l[0]) + "," + number(l[1]) + "],[" +
                    number(l[2]) + "," + number(l[3]) + "]]";
            first = false;
        }
        put(pipes, &g_moveLinesKey, json + "]}");
    } catch (...) {
        // The screen keeps the lines of the move before; the callbacks ran all the same.
    }
}

void pointerMoveLinesGone(IOPipes* pipes) {
    pointerFigureGone(pipes, &g_moveLinesKey);
}

std::string pointerFiguresJson(IOPipes* pipes) {
    std::lock_guard hold(g_lock);
    std::string out = "[";
    auto it = g_figures.find(pipes);
    if (it != g_figures.end())
        for (const Figure& f : it->second)
            out += (out.size() > 1 ? "," : "") + f.json;
    return out + "]";
}

} // namespace tervalo::core
