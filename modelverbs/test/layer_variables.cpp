// The shared readers of the enquiry's layer variables (see layer_variables.h).
#include "layer_variables.h"

#include <cstdlib>
#include <cstring>

#include "support/planframes.h"

namespace {
constexpr long kRoom = 200;
}

long spec_getVariableLongWithFallback(WorkFile* ctx, const char* first, const char* second) {
    char value[kRoom] = "";
    // 0 means the variable does not exist. A first variable that exists but is empty is not
    // replaced by the second and gives 0 as the number.
    if (DBgetVariableText(ctx, first, value, "", 8, kRoom) == 0)
        DBgetVariableText(ctx, second, value, "", 8, kRoom);
    return std::atol(value);
}

int spec_getVariableTextWithFallback(WorkFile* ctx, const char* first, const char* second, char* buffer,
                                     long size, const char* fallback) {
    // The first read has an empty default, so that `fallback` comes into play only when both names
    // are missing.
    int found = DBgetVariableText(ctx, first, BufferArg(buffer), "", 8, size);
    if (found == 0) found = DBgetVariableText(ctx, second, BufferArg(buffer), fallback, 8, size);
    return found;
}

DBSegment* spec_layerSegmentOfDirectory(const char* directory, WorkFile* ctx, int* number) {
    if (number) *number = 0;
    if (!directory || !*directory) return nullptr;
    char root[CORE_PATH_MAX] = "";
    // A name without a slash or backslash is looked up under the plan root; anything else is taken
    // as a path and passed without a root.
    bool bare = !std::strpbrk(directory, "\\/");
    if (bare) {
        char value[CORE_PATH_MAX] = "";
        DBgetVariableText(ctx, "PLM$DBB", value, "", 8);
        if (SYSfullPath("PLM$DBB", "", "", "", root, DBgetPath(0), value, 0, sizeof root) != 0)
            root[0] = '\0';
    }
    int n = cmdlib_openGdvLayer(directory, nullptr, ctx, bare ? root : nullptr) & 0xFFFF;
    if (number) *number = n;
    // The number has already been handed out, so a caller that gets no segment can still tell an
    // unknown directory (0) from one that isn't loaded.
    if (n == 0 || n == 150) return nullptr;
    return DBsegmentFromID(ctx, n);
}

std::string spec_variableText(WorkFile* ctx, const std::string& name, const char* fallback) {
    char* v = DBgetVariableTextLong(ctx, name.c_str(), fallback, 8);
    std::string s = v ? v : (fallback ? fallback : "");
    // The text is copied into the string before its buffer is released.
    Free(v);
    return s;
}

bool spec_variableExists(WorkFile* ctx, const std::string& name) {
    char probe[2];
    return DBgetVariableText(ctx, name.c_str(), probe, "", 8) != 0;
}

// "a,,b," gives "a" and "b". Blanks around an item are kept.
std::vector<std::string> spec_listItems(const std::string& list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        std::string item = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!item.empty()) out.push_back(item);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}
