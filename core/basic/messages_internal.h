// The message store's parser, shared with its tests.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace tervalo::basic {

struct MessageKey {
    std::string language;
    std::string section;
    int number = 0;
    bool operator<(const MessageKey& o) const {
        return std::tie(language, section, number) < std::tie(o.language, o.section, o.number);
    }
};
using MessageTable = std::map<MessageKey, std::string>;

// Upper-cases ASCII letters: the key form of sections and languages.
std::string foldKey(const char* text);
// Parses message blocks into `table`; answers false when a block was refused (problems say why).
bool parseMessageText(const std::string& content, const std::string& origin, MessageTable& table,
                      std::vector<std::string>* problems);
bool readFile(const char* path, std::string& content);
// Changes whenever a text of the store is put, loaded or dropped (caches of what the store holds compare it).
unsigned long messageStoreGeneration() noexcept;

} // namespace tervalo::basic
