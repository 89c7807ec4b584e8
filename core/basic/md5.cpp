// Digests of blocks and texts: object identifiers derived from content must be the same in every run.
#include <openssl/evp.h>

#include <cstring>

#include "basic.h"

int SYShashMD5(unsigned char digest[16], const void* data, std::size_t length) noexcept {
    if (!digest || (!data && length)) return 1;
    unsigned int n = 0;
    static const unsigned char empty = 0;
    if (EVP_Digest(data ? data : &empty, length, digest, &n, EVP_md5(), nullptr) != 1 || n != 16) {
        std::memset(digest, 0, 16);
        return 1;
    }
    return 0;
}

uint64_t SYScalcDBChecksum(const char* text) noexcept {
    uint64_t h = 14695981039346656037ull;
    if (!text) return h;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        h ^= *p;
        h *= 1099511628211ull;
    }
    return h;
}
