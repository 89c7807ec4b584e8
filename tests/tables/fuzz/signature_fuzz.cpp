// Fuzz target of the signature table language: any bytes either fail with a place and a message and give no
// entry, or give entries whose ranges and limits hold; the same bytes read twice give the same. The input is
// also the table that "INCLUDE x" reads, so includes and their cycles are reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "signature_table.h"

using namespace tervalo::tables;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    SignatureEnv env;
    env.include = [&text](const std::string& name, bool next, const std::string&, std::string& path,
                          std::string& bytes) {
        if (next || name.empty()) return false;
        path = name; // a second name is a second file; the same name again is a cycle
        bytes = text;
        return true;
    };
    env.colourText = [](const std::string& name, std::string& value) {
        if (name != "X") return false;
        value = "0x10 0x20 0x30";
        return true;
    };
    SignatureTable a, b;
    TableError ea, eb;
    bool ok = parseSignatureTable("f.sig", text, env, a, ea);
    if (ok != parseSignatureTable("f.sig", text, env, b, eb)) std::abort();
    if (!ok) {
        if (ea.message.empty() || ea.line < 0 || !a.entries.empty() || ea.message != eb.message || ea.line != eb.line)
            std::abort();
        return 0;
    }
    // A table of colour definitions, key ranges or includes alone is a table without entries.
    if (a.entries.size() != b.entries.size()) std::abort();
    for (const SigEntry& e : a.entries) {
        if (e.from > e.to || e.pattern.size() > static_cast<std::size_t>(kSigPattern) ||
            e.conditions.size() > static_cast<std::size_t>(kSigConditions) ||
            e.extraKeys.size() > static_cast<std::size_t>(kSigExtraKeyRanges))
            std::abort();
        for (const SigCondition& c : e.conditions)
            if (c.kind < 1 || c.kind > 5 || c.name.size() > kSigConditionName || c.text.size() > kSigConditionText)
                std::abort();
    }
    return 0;
}
