// The MIME multipart/related reader: the body is cut at the boundary delimiters, each part's header parsed
// and its content written to a file of its own in the given folder; the part whose Content-Id equals the
// "start" parameter is the root part. Files are removed when their part is freed.
//
// The boundary state machine (mime_parse), D = "\n--<boundary>", read through a buffered reader that can
// return to a marker:
//   data --CR--> compare D byte by byte --mismatch--> back to the marker, the CR taken as data (skip flag)
//   D matched --CR LF--> part boundary: buffered data handed on, part end, part begin
//   D matched --CR x--> back to the marker, CR D CR taken as data
//   D matched --"--"--> closing delimiter: data handed on, part end, parse end, result complete
//   D matched --anything else--> back to the marker, the CR taken as data
// A body that ends before the closing delimiter is an incomplete message. A message over kMaxMessage bytes
// (a peer that sends without end) is cut off there and fails as a read error, its part files removed.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "httplib.h"

namespace {

constexpr int kReaderRoom = 1053;
// The most one message may bring, as much as the core's server takes of a request's body.
constexpr long long kMaxMessage = 64LL << 20;
constexpr int kPartData = 1054;
constexpr int kHeaderRoom = 4064;

struct MimeParseState {
    int partCounter;
    MimeAttachments* attachments;
    MimePart* current;
    char header[kHeaderRoom];
    char rootId[256];
    int headerLength;
    int headerState;
    std::FILE* file;
    char directory[512];
};

void copyCut(char* field, std::size_t size, const char* value) {
    std::snprintf(field, size, "%s", value ? value : "");
}

void keepHeaderByte(MimeParseState* s, char c) {
    // Room for the closing CR LF and NUL stays free; a longer header is cut.
    if (s->headerLength < kHeaderRoom - 3) s->header[s->headerLength++] = c;
}

hpair_t* parsePartHeader(const char* text) {
    hpair_t* head = nullptr;
    hpair_t** tail = &head;
    const char* p = text;
    while (*p) {
        const char* end = std::strstr(p, "\r\n");
        std::size_t n = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
        std::string line(p, n);
        p = end ? end + 2 : p + n;
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;  // a line without ':' carries no header
        std::string key = line.substr(0, std::min<std::size_t>(colon, 1055));
        std::size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        std::string value = line.substr(v, 1055);
        if (hpair_t* pair = hpairnode_new(key.c_str(), value.c_str(), nullptr)) {
            *tail = pair;
            tail = &pair->next;
        }
    }
    return head;
}

void partBegin(void* data) {
    auto* s = static_cast<MimeParseState*>(data);
    auto* part = static_cast<MimePart*>(std::calloc(1, sizeof(MimePart)));
    if (!part) {
        log_error("_mime_part_begin", "malloc failed (%s)", std::strerror(errno));
        s->current = nullptr;
        return;
    }
    if (s->current) s->current->next = part;
    else if (!s->attachments->parts) s->attachments->parts = part;
    else {
        MimePart* last = s->attachments->parts;
        while (last->next) last = last->next;
        last->next = part;
    }
    s->current = part;
    s->headerLength = 0;
    s->headerState = 0;
    s->header[0] = '\0';
    char name[64];
    std::snprintf(name, sizeof name, "/mime_%p_%d.part", static_cast<void*>(s), s->partCounter++);
    std::string path = std::string(s->directory) + name;
    part->deleteOnExit = 1;
    // A path too long for the part's field is not cut (it would name another file): the part gets no file.
    if (path.size() < sizeof part->filename) std::memcpy(part->filename, path.c_str(), path.size() + 1);
    s->file = part->filename[0] ? std::fopen(part->filename, "wb") : nullptr;
    if (!s->file) {
        log_error("_mime_part_begin", "Can not open file for write '%s'", path.c_str());
        part->filename[0] = '\0';
    }
}

void partEnd(void* data) {
    auto* s = static_cast<MimeParseState*>(data);
    if (s->file) std::fclose(s->file);
    s->file = nullptr;
}

void parseBegin(void*) {
    log_verbose("_mime_parse_begin", "parse begin");
}

void parseEnd(void*) {
    log_verbose("_mime_parse_end", "parse end");
}

void headerComplete(MimeParseState* s) {
    s->header[s->headerLength] = '\r';
    s->header[s->headerLength + 1] = '\n';
    s->header[s->headerLength + 2] = '\0';
    s->headerState = 4;
    MimePart* part = s->current;
    part->header = parsePartHeader(s->header);
    if (const char* id = hpairnode_get(part->header, "Content-Id")) {
        copyCut(part->id, sizeof part->id, id);
        if (std::strcmp(id, s->rootId) == 0) s->attachments->root_part = part;
    }
    if (const char* location = hpairnode_get(part->header, "Content-Location"))
        copyCut(part->location, sizeof part->location, location);
    if (const char* type = hpairnode_get(part->header, "Content-Type"))
        copyCut(part->content_type, sizeof part->content_type, type);
}

void receivedBytes(void* data, const unsigned char* bytes, int size) {
    auto* s = static_cast<MimeParseState*>(data);
    if (!s->current) {
        log_error("_mime_received_bytes", "MIME transport error Called <received bytes> without initializing\n");
        return;
    }
    int i = 0;
    for (; i < size && s->headerState < 4; ++i) {
        char c = static_cast<char>(bytes[i]);
        switch (s->headerState) {
            case 0:
                if (c == '\r') s->headerState = 1;
                else keepHeaderByte(s, c);
                break;
            case 1:
                if (c == '\n') s->headerState = 2;
                else {
                    keepHeaderByte(s, '\r');
                    keepHeaderByte(s, c);
                    s->headerState = 0;
                }
                break;
            case 2:
                if (c == '\r') s->headerState = 3;
                else {
                    keepHeaderByte(s, '\r');
                    keepHeaderByte(s, '\n');
                    keepHeaderByte(s, c);
                    s->headerState = 0;
                }
                break;
            case 3:
                if (c == '\n') headerComplete(s);
                else {
                    keepHeaderByte(s, '\r');
                    keepHeaderByte(s, '\n');
                    keepHeaderByte(s, '\r');
                    keepHeaderByte(s, c);
                    s->headerState = 0;
                }
                break;
        }
    }
    if (i < size && s->file) std::fwrite(bytes + i, 1, static_cast<std::size_t>(size - i), s->file);
}

const MimeCallbacks kCallbacks = {partBegin, partEnd, parseBegin, parseEnd, receivedBytes};

} // namespace

void mime_reader_init(MimeReader* r, MimeReadFunction read, void* userData) {
    r->size = 0;
    r->current = 0;
    r->marker = -1;
    r->read = read;
    r->userData = userData;
}

int mime_reader_read(MimeReader* r, unsigned char* destination, int count) {
    int done = 0;
    while (done < count) {
        if (r->current >= r->size) {
            int keep = 0;
            if (r->marker >= 0) {
                if (r->marker == 0 && r->size >= kReaderRoom) {
                    std::fputs("Marker error", stderr);
                    return MIME_READ_ERROR;
                }
                keep = r->size - r->marker;
                std::memmove(r->buffer, r->buffer + r->marker, static_cast<std::size_t>(keep));
                r->marker = 0;
            }
            int n = kReaderRoom - keep;
            int rc = r->read(r->userData, r->buffer + keep, &n);
            if (rc != MIME_READ_OK) return rc;
            if (n <= 0) return MIME_READ_EOF;
            r->size = keep + n;
            r->current = keep;
        }
        int take = std::min(count - done, r->size - r->current);
        std::memcpy(destination + done, r->buffer + r->current, static_cast<std::size_t>(take));
        r->current += take;
        done += take;
    }
    return MIME_READ_OK;
}

int mime_parse(MimeReadFunction read, void* userData, const char* boundary, const MimeCallbacks* cb, void* data) {
    char delimiter[150];
    std::snprintf(delimiter, sizeof delimiter, "\n--%s", boundary ? boundary : "");
    const int L = static_cast<int>(std::strlen(delimiter));
    cb->parse_begin(data);
    MimeReader reader;
    mime_reader_init(&reader, read, userData);
    unsigned char partData[kPartData];
    int fill = 0;
    auto flush = [&] {
        if (fill > 0) cb->received_bytes(data, partData, fill);
        fill = 0;
    };
    auto append = [&](unsigned char c) {
        partData[fill++] = c;
        if (fill + 150 >= kPartData) flush();
    };
    // Maps a reader status to the parser's result.
    auto fail = [](int rc) { return rc == MIME_READ_EOF ? MIME_PARSER_INCOMPLETE_MESSAGE : MIME_PARSER_READ_ERROR; };
    bool skip = false;
    for (;;) {
        if (!skip) reader.marker = reader.current;
        unsigned char c;
        int rc = mime_reader_read(&reader, &c, 1);
        if (rc != MIME_READ_OK) return fail(rc);
        if (c != '\r' || skip) {
            skip = false;
            append(c);
            continue;
        }
        bool match = true;
        for (int i = 0; i < L; ++i) {
            unsigned char d;
            if ((rc = mime_reader_read(&reader, &d, 1)) != MIME_READ_OK) return fail(rc);
            if (d != static_cast<unsigned char>(delimiter[i])) {
                match = false;
                break;
            }
        }
        if (!match) {
            reader.current = reader.marker;
            skip = true;
            continue;
        }
        unsigned char b1, b2;
        if ((rc = mime_reader_read(&reader, &b1, 1)) != MIME_READ_OK) return fail(rc);
        if (b1 == '\r' || b1 == '-') {
            if ((rc = mime_reader_read(&reader, &b2, 1)) != MIME_READ_OK) return fail(rc);
            if (b1 == '\r' && b2 == '\n') {
                flush();
                cb->part_end(data);
                cb->part_begin(data);
                continue;
            }
            if (b1 == '-' && b2 == '-') {
                flush();
                cb->part_end(data);
                cb->parse_end(data);
                return MIME_PARSER_OK;
            }
            if (b1 == '\r') {
                // CR, D and CR are data; the byte after them is read next.
                reader.current = reader.marker;
                for (int i = 0; i < L + 2; ++i) {
                    unsigned char d;
                    if ((rc = mime_reader_read(&reader, &d, 1)) != MIME_READ_OK) return fail(rc);
                    append(d);
                }
                continue;
            }
        }
        reader.current = reader.marker;
        skip = true;
    }
}

int mime_streamreader_function(void* stream, unsigned char* buffer, int* size) {
    auto* s = static_cast<HttpInputStream*>(stream);
    if (!http_input_stream_is_ready(s)) return MIME_READ_EOF;
    long n = http_input_stream_read(s, reinterpret_cast<char*>(buffer), *size);
    if (n < 0) {
        log_error("mime_streamreader_function", "[%d] %s():%s ", herror_code(s->lastError), herror_func(s->lastError),
                  herror_message(s->lastError));
        return MIME_READ_ERROR;
    }
    *size = static_cast<int>(n);
    return MIME_READ_OK;
}

namespace {
struct CountedStream {
    HttpInputStream* stream;
    long long read = 0;
};

int countedReader(void* counted, unsigned char* buffer, int* size) {
    auto* c = static_cast<CountedStream*>(counted);
    if (c->read >= kMaxMessage) {
        log_error("mime_message_parse", "message over %lld MiB", kMaxMessage >> 20);
        return MIME_READ_ERROR;
    }
    int rc = mime_streamreader_function(c->stream, buffer, size);
    if (rc == MIME_READ_OK) c->read += *size;
    return rc;
}
} // namespace

MimeAttachments* mime_message_parse(HttpInputStream* stream, const char* rootId, const char* boundary,
                                    const char* directory) {
    auto* s = static_cast<MimeParseState*>(std::calloc(1, sizeof(MimeParseState)));
    auto* a = static_cast<MimeAttachments*>(std::calloc(1, sizeof(MimeAttachments)));
    if (!s || !a) {
        log_error("mime_message_parse", "malloc failed (%s)", std::strerror(errno));
        std::free(s);
        std::free(a);
        return nullptr;
    }
    s->partCounter = 100;
    s->attachments = a;
    copyCut(s->rootId, sizeof s->rootId, rootId);
    copyCut(s->directory, sizeof s->directory, directory ? directory : ".");
    CountedStream counted{stream};
    int rc = mime_parse(countedReader, &counted, boundary, &kCallbacks, s);
    if (s->file) std::fclose(s->file);
    std::free(s);
    if (rc == MIME_PARSER_OK) return a;
    log_error("mime_message_parse", "MIME parser error '%s'!", rc == MIME_PARSER_READ_ERROR ? "read error" : "Incomplete message");
    // The files of a failed parse are of no use to anyone: they go with their parts.
    attachments_free(a);
    return nullptr;
}

HttpError* mime_get_attachments(HttpContentType* ct, HttpInputStream* stream, MimeAttachments** out) {
    if (out) *out = nullptr;
    if (!ct || std::strcmp(ct->type, "multipart/related") != 0)
        return herror_new("mime_get_attachments", MIME_ERROR_NOT_MIME_MESSAGE, "Not a MIME message '%s'", ct ? ct->type : "");
    const char* boundary = hpairnode_get(ct->params, "boundary");
    if (!boundary) {
        log_error("mime_get_attachments", "'boundary' not set for multipart/related");
        return herror_new("mime_get_attachments", MIME_ERROR_NO_BOUNDARY_PARAM, "'boundary' not set for multipart/related");
    }
    const char* start = hpairnode_get(ct->params, "start");
    if (!start) {
        log_error("mime_get_attachments", "'start' not set for multipart/related");
        return herror_new("mime_get_attachments", MIME_ERROR_NO_START_PARAM, "'start' not set for multipart/related");
    }
    MimeAttachments* a = mime_message_parse(stream, start, boundary, ".");
    if (!a) {
        log_error("mime_get_attachments", "MIME Parse Error");
        return herror_new("mime_get_attachments", MIME_ERROR_PARSE_ERROR, "MIME Parse Error");
    }
    if (!a->root_part) {
        attachments_free(a);
        return herror_new("mime_get_attachments", MIME_ERROR_NO_ROOT_PART, "No root part found!");
    }
    for (MimePart** p = &a->parts; *p; p = &(*p)->next)
        if (*p == a->root_part) {
            *p = a->root_part->next;
            a->root_part->next = nullptr;
            break;
        }
    if (out) *out = a;
    else attachments_free(a);
    return nullptr;
}

void part_free(MimePart* part) {
    if (!part) return;
    if (part->deleteOnExit && part->filename[0]) unlink(part->filename);
    http_freePairList(part->header);
    std::free(part);
}

void attachments_free(MimeAttachments* a) {
    if (!a) return;
    MimePart* p = a->parts;
    while (p) {
        MimePart* next = p->next;
        if (p != a->root_part) part_free(p);
        p = next;
    }
    part_free(a->root_part);
    std::free(a);
}
