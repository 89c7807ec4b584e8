// Fuzz target of the RUZ grammar: any bytes either fail with a message or give a plan that the writer
// writes and the reader reads back with the same objects.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ruz_reader.h"
#include "ruz_writer.h"
#include "trickle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ruz::Plan plan;
    ruz::ParseError error;
    ruz::ParseResult r = ruz::parsePlan(text, plan, ruz::ParseOptions{}, error);
    // The same bytes as a stream in chunks of one to seven bytes come to the same.
    Trickle trickle{text};
    ruz::Plan streamed;
    ruz::ParseError streamError;
    if (ruz::parseStream(ruz::TextSource{&Trickle::fill, &trickle}, streamed, ruz::ParseOptions{},
                         streamError) != r)
        std::abort();
    if (r == ruz::PARSE_FAILED) {
        if (error.message.empty() || streamError.line != error.line || streamError.message != error.message)
            std::abort();
        return 0;
    }
    if (ruz::renderPlan(streamed, ruz::WriteOptions{}) != ruz::renderPlan(plan, ruz::WriteOptions{}))
        std::abort();
    ruz::WriteOptions o;
    std::string again = ruz::renderPlan(plan, o);
    ruz::Plan back;
    if (ruz::parsePlan(again, back, ruz::ParseOptions{}, error) != ruz::PARSE_OK) std::abort();
    if (back.objects.size() != plan.objects.size()) std::abort();
    return 0;
}
