// A plan file that another process rewrites while it is read: the reader starts again until the file is
// whole, and never hands back a half-read plan.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ruz_reader.h"
#include "ruz_writer.h"

using namespace ruz;

namespace {

Plan bigPlan(int objects) {
    Plan p;
    p.header.name = "Race";
    p.header.segment = p.header.type = 3;
    p.header.textscale = 1000;
    for (int i = 0; i < objects; ++i) {
        Object o;
        o.keys = {static_cast<int16_t>(i % 1000)};
        StringElement s;
        for (int k = 0; k < 5; ++k) {
            Point pt;
            pt.x = i + k;
            pt.y = i - k;
            s.points.push_back(pt);
        }
        o.elements.push_back({K_STRING, s});
        p.objects.push_back(o);
    }
    return p;
}

// The child writes the text in small pieces with pauses, in place, several times over.
void rewriter(const std::string& path, const std::string& text, int rounds) {
    for (int r = 0; r < rounds; ++r) {
        int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        if (fd < 0) _exit(2);
        std::size_t step = text.size() / 20 + 1;
        for (std::size_t at = 0; at < text.size(); at += step) {
            std::size_t n = std::min(step, text.size() - at);
            if (::write(fd, text.data() + at, n) != static_cast<ssize_t>(n)) _exit(3);
            usleep(2000);
        }
        ::close(fd);
    }
    _exit(0);
}

} // namespace

TEST(RuzRace, AFileRewrittenByAnotherProcessIsReadAgainUntilWhole) {
    char t[] = "/tmp/tervalo-ruzrace-XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    std::string dir = t;
    std::string path = dir + "/Race.RUZ";
    std::string text = renderPlan(bigPlan(3000), WriteOptions{});
    {
        // Start from a cut file, as a reader finds one that is being written.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size() / 3), static_cast<ssize_t>(text.size() / 3));
        ::close(fd);
    }
    // The writer starts once the reader has met the cut file and said so.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(go[1]);
        char c = 0;
        if (::read(go[0], &c, 1) != 1) _exit(4);
        rewriter(path, text, 3);
    }
    ::close(go[0]);
    struct Seen {
        int restarts = 0;
        int signal = -1;
    } seen;
    seen.signal = go[1];
    Plan out;
    FileReadOptions o;
    o.sleepMs = 10;
    o.onRestart = [](void* u, long long, long long, long long, long long, long long) {
        auto* s = static_cast<Seen*>(u);
        if (s->restarts++ == 0) {
            char c = 1;
            if (::write(s->signal, &c, 1) != 1) s->signal = -1;
        }
    };
    o.user = &seen;
    FileReadResult r = readPlanFile(path, out, o);
    ::close(go[1]);
    int status = 0;
    waitpid(child, &status, 0);
    int restarts = seen.restarts;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(r.result, PARSE_OK) << r.error.line << " " << r.error.message;
    EXPECT_GE(restarts, 1);
    EXPECT_EQ(r.restarts, restarts);
    ASSERT_EQ(out.objects.size(), 3000u);
    EXPECT_EQ(std::get<StringElement>(out.objects.back().elements[0].body).points.size(), 5u);
    std::filesystem::remove_all(dir);
}
