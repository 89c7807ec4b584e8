// A text handed to the streaming reader a few bytes at a time, so that every token boundary meets a chunk
// boundary.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

struct Trickle {
    std::string_view rest;
    std::size_t step = 1;
    static std::size_t fill(void* user, char* to, std::size_t room) {
        auto* t = static_cast<Trickle*>(user);
        std::size_t n = std::min({room, t->rest.size(), t->step});
        t->step = t->step % 7 + 1;
        std::memcpy(to, t->rest.data(), n);
        t->rest.remove_prefix(n);
        return n;
    }
};
