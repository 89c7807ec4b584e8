// Session commands that talk HTTP to other servers (io_httpPost, io_httpGet, io_httpPut), name this
// computer's IPv4 address (GetIPAdress) and show the web request counters or hold the core lock by hand
// (Webstatus).
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "httpclient.h"
#include "httplib.h"
#include "request_helpers.h"
#include "web_status.h"

using namespace webgate;

namespace {

// "Basic " and the base64 of "name:password".
std::string basicAuthorization(const char* user, const char* password) {
    std::string plain = std::string(user) + ":" + password;
    // The encoder takes the length by address, so it needs a variable of its own.
    int length = static_cast<int>(plain.size());
    char* coded = svc_base64Encode(plain.c_str(), &length);
    std::string value = std::string("Basic ") + (coded ? coded : "");
    Free(coded);
    return value;
}

// Lock takes of Webstatus LOCK not yet released by Webstatus UNLOCK: a release without a take would free the
// lock the running command holds.
std::atomic<int> g_lockTakes{0};

// A count of zero, as before the first request, gives 0 instead of a division by zero.
double average(double total, long count) {
    return count > 0 ? total / static_cast<double>(count) : 0.0;
}

} // namespace

// Sends each parameter as one line of the body and prints the status of the answer. The result is
// 1 for wrong usage or a failed connection and 0 otherwise, also for a missing password or an
// absent response; only the printed text tells those apart.
TERVALO_EXPORT CommandResult io_httpPost(int argc, char** argv, WorkFile* ctx) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (argc < 2) {
        IOwprintf(pipes, "io_httpPost <url> {<params> ...}\n");
        return 1;
    }
    httpc_conn_t* conn = httpc_new();
    if (!conn) return 1;
    // Counts the words taken by switches, one for ContentType and two for User with Passwd, so
    // that they are not sent as parameters. With a url, two parameters and a ContentType, argc is
    // 4 and `last` becomes 3.
    int switchWords = 0;
    if (const char* type = SYShasValueSwitchText(argc, argv, "ContentType")) {
        httpc_set_header(conn, "Content-Type", type);
        ++switchWords;
    }
    if (const char* user = SYShasValueSwitchText(argc, argv, "User")) {
        const char* password = SYShasValueSwitchText(argc, argv, "Passwd");
        if (!password) {
            IOwprintf(pipes, "Passwort nicht angegeben");
            httpc_free(conn);
            return 0;
        }
        httpc_set_header(conn, "Authorization", basicAuthorization(user, password).c_str());
        switchWords += 2;
    }
    // The switches are the last words; the parameters lie between the url and them.
    int last = argc - switchWords;
    // Must match the bytes written below, where each word is followed by a line feed: "ab" and "c"
    // give 3 + 2 = 5. The header has to be set before the post begins.
    std::size_t length = 0;
    for (int i = 1; i < last; ++i)
        length += std::strlen(argv[i]) + 1;
    httpc_set_header(conn, "Content-Length", std::to_string(length).c_str());
    if (HttpError* e = httpc_post_begin(conn, argv[0])) {
        IOwprintf(pipes, "Can not open connection (%d)", herror_code(e));
        herror_free(e);
        httpc_free(conn);
        return 1;
    }
    for (int i = 1; i < last; ++i) {
        // The line feed is written only if the word went out; otherwise `e` keeps the first error
        // for the release below.
        HttpError* e = http_output_stream_write(conn->out, argv[i], std::strlen(argv[i]));
        if (!e) e = http_output_stream_write(conn->out, "\n", 1);
        herror_free(e);
    }
    HttpResponse* response = nullptr;
    // The error itself is dropped; a failure shows as a response that stayed null.
    herror_free(httpc_post_end(conn, &response));
    if (response) {
        IOwprintf(pipes, "Status: %d", response->status);
        hresponse_free(response);
    } else {
        IOwprintf(pipes, "response object is null");
    }
    httpc_free(conn);
    return 0;
}

// Answers the fetched body as text, or the number 0 when there is none. User needs Passwd beside
// it; without it no request is sent.
TERVALO_EXPORT CommandResult io_httpGet(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) {
        IOwprintf(DBgetIOpipes(ctx), "io_httpGet <url>\n");
        return 1;
    }
    char* body = nullptr;
    if (const char* user = SYShasValueSwitchText(argc, argv, "User")) {
        const char* password = SYShasValueSwitchText(argc, argv, "Passwd");
        if (!password) {
            IOwprintf(DBgetIOpipes(ctx), "Passwort nicht angegeben");
            return 0;
        }
        // The temporary string with the header value lives until the end of this statement, so its
        // pointer is valid during the call.
        body = SYShttpGet(argv[0], 0, 0, "Authorization", basicAuthorization(user, password).c_str());
    } else {
        body = SYShttpGet(argv[0], 0, 0, nullptr, nullptr);
    }
    return body ? CR_fromText(body) : 0;
}

// Sends the second word as the content; further words are ignored, and User and Passwd are not
// looked at here.
TERVALO_EXPORT CommandResult io_httpPut(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) {
        IOwprintf(DBgetIOpipes(ctx), "io_httpPut <url> <content>\n");
        return 1;
    }
    char* body = SYShttpPut(argv[0], argv[1], 0, 0);
    return body ? CR_fromText(body) : 0;
}

TERVALO_EXPORT CommandResult GetIPAdress(int, char**, WorkFile* ctx) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    // The zeroed array and the size less one keep a terminating zero even when the name is cut
    // off.
    char host[100] = "";
    if (gethostname(host, sizeof host - 1) != 0) {
        IOwprintf(pipes, "Function failed with error: %ld\n", static_cast<long>(errno));
        return 1;
    }
    addrinfo hints{};
    // Only IPv4 is asked for, which is what permits the cast to sockaddr_in further down.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host, nullptr, &hints, &list);
    if (rc != 0 || !list) {
        if (rc == EAI_NONAME)
            IOwprintf(pipes, "Host not found\n");
        else if (rc == EAI_NODATA)
            IOwprintf(pipes, "No data record found\n");
        else if (rc != 0)
            IOwprintf(pipes, "Function failed with error: %ld\n", static_cast<long>(rc));
        if (list) freeaddrinfo(list);
        return 1;
    }
    // The canonical name is carried by the first entry of the list only, so it is read from the
    // head and not from the entry chosen below.
    IOwprintf(pipes, "\tHostname: %s\n", list->ai_canonname ? list->ai_canonname : host);
    IOwprintf(pipes, "\tAddresstyp: AF_INET\n");
    // The last address of the host's list.
    const addrinfo* last = list;
    for (const addrinfo* a = list; a; a = a->ai_next)
        if (a->ai_family == AF_INET) last = a;
    char text[INET_ADDRSTRLEN] = "";
    const auto* address = reinterpret_cast<const sockaddr_in*>(last->ai_addr);
    // Converts into the local array before the list is freed, since `address` points into the
    // list.
    bool ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
    freeaddrinfo(list);
    if (!ok) return 1;
    // The result needs a block of its own, as `text` ends with this function.
    char* result = static_cast<char*>(Malloc(std::strlen(text) + 1));
    if (!result) return 1;
    std::strcpy(result, text);
    return CR_fromText(result);
}

TERVALO_EXPORT CommandResult Webstatus(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "LOCK")) {
        // The take is counted only after the lock is held; counted earlier, an UNLOCK from another
        // thread could release a lock not yet taken.
        SYSsync(1);
        ++g_lockTakes;
        return 0;
    }
    if (SYShasSwitch(argc, argv, "UNLOCK")) {
        int takes = g_lockTakes.load();
        // Lowers the counter by one but not below zero; a failed exchange reloads `takes`. With a
        // counter of 1 and two UNLOCKs at once, one changes 1 to 0 and releases, while the other
        // then reads 0 and does nothing.
        while (takes > 0 && !g_lockTakes.compare_exchange_weak(takes, takes - 1)) {
        }
        if (takes > 0) SYSsync(0);
        return 0;
    }
    const WebStatusCounters& c = svc_webStatus();
    const WmsRequestStatistics& w = c.wms;
    long requests = w.requests.load(), cached = w.cached.load();
    // The load, print, wait and render times are averaged over this number: of 10 requests with 4
    // cached, their totals are divided by 6. Only the overall time is divided by all requests.
    long uncached = requests - cached;
    long found = c.wwwFound.load(), notFound = c.wwwNotFound.load();
    // The times are kept in seconds and multiplied by 1000 for the display: a total of 1.5 over 3
    // requests shows as 500 msec.
    IOwprintf(
        DBgetIOpipes(ctx),
        "Webstatus:\n\tWWW-req.\t: %d\n\t  not found\t: %d\n\tWMS\n\t  1.3.0-req.\t: %d\n\t      cached\t: "
        "%d\n"
        "\t    Times all:\n\t      max-t\t: %.0f[msec]\n\t      aver-t\t: %.0f[msec]\n\t    Times nocache:\n"
        "\t      max-t\t: %.0f[msec]\n\t      aver-t\t: %.0f[msec]\n\t      max-entrywait\t: %.0f[msec]\n"
        "\t      aver-entrywait\t: %.0f[msec]\n\t      max-load\t: %.0f[msec]\n\t      aver-load\t: "
        "%.0f[msec]\n"
        "\t      max-print\t: %.0f[msec]\n\t      aver-print\t: %.0f[msec]\n",
        static_cast<int>(found + notFound), static_cast<int>(notFound), static_cast<int>(requests),
        static_cast<int>(cached), w.allMax * 1000, average(w.allTotal, requests) * 1000, w.renderMax * 1000,
        average(w.renderTotal, uncached) * 1000, w.waitMax * 1000, average(w.waitTotal, uncached) * 1000,
        w.loadMax * 1000, average(w.loadTotal, uncached) * 1000, w.printMax * 1000,
        average(w.printTotal, uncached) * 1000);
    return 0;
}
