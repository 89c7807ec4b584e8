// Fuzz target of the HTTP library's readers of header texts: the Content-Type parser, the header-line
// splitter and the response header parser, each on a copy of the input.
#include <cstdint>
#include <cstring>
#include <string>

#include "httplib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // the readers take NUL-terminated texts
    content_type_free(content_type_parse(text.c_str()));
    std::string line = text;
    http_freePairList(hpairnode_parse(line.data(), ":", nullptr));
    std::string header = text;
    if (HttpResponse* r = _hresponse_parse_header(header.data())) {
        (void)hpairnode_get_ignore_case(r->header, "content-length");
        hresponse_free(r);
    }
    return 0;
}
