// The core allocator: the C library's malloc family with accounting for MemDump.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "basic.h"

namespace {
// Hands out blocks of the C library and keeps atomic totals of bytes and blocks with their peaks,
// which MemDump reports. Sizes come from malloc_usable_size, not from the request, so Free can
// subtract a block's size without a header of its own. Callers may mix these blocks with the C
// library's, which is why subtraction stops at zero.
std::atomic<std::size_t> g_bytes{0}, g_blocks{0}, g_peakBytes{0}, g_peakBlocks{0};

// The size is read from the block itself, so p must still be allocated when this runs.
void account(void* p, int sign) noexcept {
    if (!p) return;
    std::size_t size = malloc_usable_size(p);
    if (sign > 0) {
        std::size_t b = g_bytes.fetch_add(size) + size;
        std::size_t n = g_blocks.fetch_add(1) + 1;
        std::size_t pb = g_peakBytes.load();
        // A failed exchange reloads pb, so the loop also ends when another thread has meanwhile
        // set a higher peak.
        while (b > pb && !g_peakBytes.compare_exchange_weak(pb, b)) {}
        std::size_t pn = g_peakBlocks.load();
        while (n > pn && !g_peakBlocks.compare_exchange_weak(pn, n)) {}
    } else {
        // Blocks of other allocators (the C library's) may be freed here too; never go below zero.
        std::size_t b = g_bytes.load();
        while (!g_bytes.compare_exchange_weak(b, b > size ? b - size : 0)) {}
        std::size_t n = g_blocks.load();
        while (!g_blocks.compare_exchange_weak(n, n > 0 ? n - 1 : 0)) {}
    }
}
} // namespace

void* Malloc(std::size_t size) noexcept {
    void* p = std::malloc(size ? size : 1);
    account(p, 1);
    return p;
}

void* Calloc(std::size_t count, std::size_t size) noexcept {
    // A product beyond size_t is refused before the zero arguments below are raised to 1.
    if (size != 0 && count > static_cast<std::size_t>(-1) / size) return nullptr;
    void* p = std::calloc(count ? count : 1, size ? size : 1);
    account(p, 1);
    return p;
}

// Size 0 shrinks the block to one byte instead of freeing it. On failure the old block stays
// valid, counted and owned by the caller.
void* Realloc(void* p, std::size_t size) noexcept {
    if (!p) return Malloc(size);
    std::size_t old = malloc_usable_size(p);
    void* q = std::realloc(p, size ? size : 1);
    if (!q) return nullptr;
    std::size_t now = malloc_usable_size(q);
    if (now >= old)
        g_bytes.fetch_add(now - old);
    else {
        std::size_t b = g_bytes.load();
        while (!g_bytes.compare_exchange_weak(b, b > old - now ? b - (old - now) : 0)) {}
    }
    return q;
}

void Free(void* p) noexcept {
    if (!p) return;
    // Must come before the free, after which the block's size can no longer be asked for.
    account(p, -1);
    std::free(p);
}

char* SYSstrdup(const char* text) noexcept {
    if (!text) text = "";
    std::size_t n = std::strlen(text);
    char* p = static_cast<char*>(Malloc(n + 1));
    if (p) std::memcpy(p, text, n + 1);
    return p;
}

CommandResult CR_fromLong(long v) noexcept {
    // Values of 16 bits travel as a number, others as allocated text: 32767 stays a number, 32768
    // becomes "32768".
    if (v >= -32768 && v <= 32767) return CR_fromNumber(static_cast<int>(v));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld", v);
    return CR_fromText(SYSstrdup(buf));
}

int MemDump(MemDumpRecord* rec) noexcept {
    MemDumpRecord r{};
    r.allocatedBytes = g_bytes.load();
    r.blocks = g_blocks.load();
    r.peakBytes = g_peakBytes.load();
    r.peakBlocks = g_peakBlocks.load();
    long page = 4096;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        // statm counts in pages; if it cannot be read, both sizes stay 0.
        unsigned long size = 0, resident = 0;
        if (std::fscanf(f, "%lu %lu", &size, &resident) == 2) {
            r.virtualBytes = size * page;
            r.residentBytes = resident * page;
        }
        std::fclose(f);
    }
    struct mallinfo2 mi = mallinfo2();
    r.heapBytes = mi.arena;
    r.freeHeapBytes = mi.fordblks;
    if (rec)
        *rec = r;
    else
        std::fprintf(stderr, "MemDump: %zu bytes in %zu blocks, peak %zu/%zu, rss %zu, vsz %zu, heap %zu, free %zu\n",
                     r.allocatedBytes, r.blocks, r.peakBytes, r.peakBlocks, r.residentBytes, r.virtualBytes,
                     r.heapBytes, r.freeHeapBytes);
    return 0;
}
