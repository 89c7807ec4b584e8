// Loader "file": loads one plan file by its extension through the converter of that format (the converter's
// name, else one of its extensions) into the receiving segment of loads. The clipboard's paste runs it for
// each dropped file.
#include <cstdint>
#include <string>

#include "core.h"

namespace {

// Whether `ext` is one of the ';'-separated extensions, case-blind.
bool listed(const char* list, const std::string& ext) {
    if (!list) return false;
    std::string all = list;
    std::size_t at = 0;
    while (at <= all.size()) {
        std::size_t end = all.find(';', at);
        if (end == std::string::npos) end = all.size();
        if (end > at && SYSstrcasecmp(all.substr(at, end - at).c_str(), ext.c_str()) == 0) return true;
        at = end + 1;
    }
    return false;
}

const ConverterDescriptor* readerFor(WorkFile* ctx, const std::string& ext) {
    const ConverterDescriptor* head = DBgetConvertProcedures(ctx, nullptr);
    for (const ConverterDescriptor* d = head; d; d = d->next)
        if (d->conv_read && d->name && SYSstrcasecmp(d->name, ext.c_str()) == 0) return d;
    for (const ConverterDescriptor* d = head; d; d = d->next)
        if (d->conv_read && listed(d->extensions, ext)) return d;
    return nullptr;
}

} // namespace

TERVALO_EXPORT CommandResult Loader(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "Loader", 1, MSG_HELP_CONSOLE);
        return argc < 1 ? 1 : 0;
    }
    char path[CORE_PATH_MAX];
    if (SYSresolvePath(argv[0], path, sizeof path, 1) != 0) {
        SYSmessageShow(ctx, "Loader", 2, argv[0]);
        return 1;
    }
    std::string file = path;
    std::size_t slash = file.rfind('/'), dot = file.rfind('.');
    std::string ext = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                          ? file.substr(dot + 1)
                          : std::string();
    const ConverterDescriptor* d = ext.empty() ? nullptr : readerFor(ctx, ext);
    if (!d) {
        SYSmessageShow(ctx, "Load", 4, ext.c_str());
        return 1;
    }
    DBSegment* seg = DBsegmentFromID(ctx, SEG_WORK);
    if (!seg) seg = DBaddSegment(ctx, SEG_WORK);
    if (!seg) {
        SYSerrorMessage(ctx, ERR_NO_SEGMENT_CREATED);
        return 1;
    }
    std::intptr_t r = d->conv_read(0, nullptr, d, path, "", 0, ctx, path, seg, 0, 0, 0, 0);
    if (r <= 0xFFFF) {
        SYSmessageShow(ctx, "Loader", 3, path);
        return 1;
    }
    DBmodifySegmentSelectability(reinterpret_cast<DBPlan*>(r), 1);
    return 0;
}
