// Growable texts: a NUL-terminated core allocation that doubles as it grows.
#include <cstring>

#include "basic.h"
#include "codes.h"

namespace {
// Keeps a text, its length and its capacity together; the functions that add to it first come here
// for room. needed excludes the terminator, and capacity doubles from 256: 600 characters need 601
// bytes, so 256 grows over 512 to 1024. If Realloc fails, the text stays as it was.
int reserve(MemText* m, std::size_t needed) noexcept {
    if (m->text && m->capacity >= needed + 1) return 0;
    std::size_t cap = m->capacity ? m->capacity : 256;
    while (cap < needed + 1) cap *= 2;
    char* p = static_cast<char*>(Realloc(m->text, cap));
    if (!p) return ERR_OUT_OF_MEMORY;
    // A fresh block has no content yet; the terminator makes it a valid empty text.
    if (!m->text) p[0] = '\0';
    m->text = p;
    m->capacity = cap;
    return 0;
}
} // namespace

int SYSmemMerkerMake(MemText* m) noexcept {
    if (!m) return ERR_ARGUMENTS;
    m->text = nullptr;
    m->length = 0;
    m->capacity = 0;
    // 255 characters and the terminator fit the starting capacity of 256 exactly.
    return reserve(m, 255);
}

MemText SYSmemMerkerMake() noexcept {
    MemText m{};
    if (SYSmemMerkerMake(&m) != 0) m = MemText{nullptr, 0, 0};
    return m;
}

void SYSmemMerkerRemove(MemText* m) noexcept {
    if (!m) return;
    Free(m->text);
    m->text = nullptr;
    m->length = 0;
    m->capacity = 0;
}

int SYSmemstrcat(MemText* m, const char* text) noexcept {
    if (!m) return ERR_ARGUMENTS;
    if (!text) return 0;
    std::size_t n = std::strlen(text);
    if (int rc = reserve(m, m->length + n)) return rc;
    std::memcpy(m->text + m->length, text, n + 1);
    m->length += n;
    return 0;
}

int SYSmemstrcpy(MemText* m, const char* text) noexcept {
    if (!m) return ERR_ARGUMENTS;
    // Ensures a buffer even after a detach, since the terminator is written next.
    if (int rc = reserve(m, 0)) return rc;
    m->length = 0;
    m->text[0] = '\0';
    return SYSmemstrcat(m, text);
}

std::size_t SYSmemstrlen(const MemText* m) noexcept { return m ? m->length : 0; }

int SYSmemMerkerAssertFree(MemText* m, std::size_t bytes) noexcept {
    if (!m) return ERR_ARGUMENTS;
    return reserve(m, m->length + bytes);
}

// The caller now owns the block and releases it with Free; the emptied MemText can be filled
// again.
char* SYSmemDetach(MemText* m) noexcept {
    if (!m) return nullptr;
    char* t = m->text;
    m->text = nullptr;
    m->length = 0;
    m->capacity = 0;
    return t;
}
