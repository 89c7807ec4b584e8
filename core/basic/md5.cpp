// Digests of blocks and texts: object identifiers derived from content must be the same in every run.
#include <openssl/evp.h>

#include <cstring>

#include "basic.h"

namespace {
// The algorithm is fetched once and each thread keeps its context: looking them up for every digest costs
// more than the digest of a short block, and an import takes one per object.
const EVP_MD* md5() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md;
}
struct DigestContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
};
} // namespace

int SYShashMD5(unsigned char digest[16], const void* data, std::size_t length) noexcept {
    if (!digest || (!data && length)) return 1;
    thread_local DigestContext c;
    const EVP_MD* md = md5();
    unsigned int n = 0;
    static const unsigned char empty = 0;
    if (!md || !c.ctx || EVP_DigestInit_ex2(c.ctx, md, nullptr) != 1 ||
        EVP_DigestUpdate(c.ctx, data ? data : &empty, length) != 1 ||
        EVP_DigestFinal_ex(c.ctx, digest, &n) != 1 || n != 16) {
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
