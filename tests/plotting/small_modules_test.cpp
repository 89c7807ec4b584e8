// GetUser of osuser answers from the user database; nulltablet's initDigitizer can be called any number of
// times.
#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include "session.h"

using namespace testing_session;

namespace {

// Splits the field at its first comma: "A,B,C" gives "A" for full and "B,C" otherwise. Without a
// comma, substr(0, npos) keeps the whole text for full, and the other half is empty.
std::string gecosField(bool full) {
    passwd* p = getpwuid(geteuid());
    std::string g = p && p->pw_gecos ? p->pw_gecos : "";
    std::size_t comma = g.find(',');
    if (full) return g.substr(0, comma);
    return comma == std::string::npos ? "" : g.substr(comma + 1);
}

class GetUser : public SessionTest {};

} // namespace

TEST_F(GetUser, AnswersFromTheUserDatabase) {
    passwd* p = getpwuid(geteuid());
    ASSERT_NE(p, nullptr);
    struct Case {
        const char* line;
        // An owned copy, because getpwuid may reuse the storage behind pw_name on a later call.
        std::string want;
        bool printed;
    } cases[] = {
        {"GetUser", p->pw_name, true},
        {"GetUser /FULLNAME", gecosField(true), true},
        {"GetUser /COMMENT", gecosField(false), true},
        {"GetUser /COMMENT /FULLNAME", gecosField(true), true},
        {"GetUser /SILENT", p->pw_name, false},
    };
    for (const Case& c : cases) {
        // Drops earlier output, so that the text searched below comes from this case alone.
        Output::take();
        EXPECT_EQ(runText(c.line), c.want) << c.line;
        std::string out = Output::take();
        if (c.printed)
            EXPECT_NE(out.find(c.want + "\n"), std::string::npos) << c.line << ": " << out;
        else
            EXPECT_EQ(out.find(c.want), std::string::npos) << c.line << ": " << out;
    }
}

TEST(NullTablet, InitDigitizerIsHarmless) {
    // RTLD_NOW resolves the functions at load time, so an unresolved one fails here with dlerror's
    // text and not in init().
    void* h = dlopen(NULLTABLET_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto init = reinterpret_cast<void (*)()>(dlsym(h, "initDigitizer"));
    ASSERT_NE(init, nullptr);
    init();
    init();
    // A lookup through the handle also covers the library's dependencies.
    EXPECT_EQ(dlsym(h, "GetUser"), nullptr) << "initDigitizer is the library's only export";
    dlclose(h);
}
