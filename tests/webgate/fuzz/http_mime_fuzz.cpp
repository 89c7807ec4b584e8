// Fuzz target of the MIME multipart reader: the input's first line is the boundary, the rest the body,
// read from memory; part files go to a folder of the run and are removed with the parts.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../../common/temp_folder.h"
#include "httplib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Removed when the run ends.
    static tervalotest::TempFolder folder("tervalo-mimefuzz.");
    const std::string& dir = folder.path();
    std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t nl = input.find('\n');
    std::string boundary = nl == std::string::npos ? input : input.substr(0, nl);
    boundary = boundary.c_str();
    std::string body = nl == std::string::npos ? "" : input.substr(nl + 1);
    HttpInputStream stream{};
    stream.mode = 3;
    stream.file = body.empty() ? std::fopen("/dev/null", "rb") : fmemopen(body.data(), body.size(), "rb");
    if (!stream.file) return 0;
    if (MimeAttachments* a = mime_message_parse(&stream, "<root>", boundary.c_str(), dir.c_str())) attachments_free(a);
    std::fclose(stream.file);
    herror_free(stream.lastError);
    return 0;
}
