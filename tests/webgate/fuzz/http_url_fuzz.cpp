// Fuzz target of the decoders of request texts: the three percent decoders, base64 and the URL parser.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "httplib.h"
#include "request_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    std::string a = text;
    webgate::svc_urlDecode(a.c_str(), a.data());
    std::string b = text;
    webgate::svc_urlDecodeInPlace(b.data());
    if (char* q = webgate::svc_urlDecodeQuoted(SYSstrdup(text.c_str()))) Free(q);
    Free(webgate::svc_base64Decode(text.c_str(), static_cast<int>(text.size())));
    auto* url = static_cast<HttpUrl*>(std::calloc(1, sizeof(HttpUrl)));
    herror_free(hurl_parse(url, text.c_str()));
    hurl_free(url);
    return 0;
}
