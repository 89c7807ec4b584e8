// Command texts run on a worker thread, on the pool and from the private queue; the pool measurement; the
// detached console.
#include <chrono>
#include <string>
#include <thread>

#include "session.h"

using namespace plans_session;

namespace {

class Worker : public SessionTest {
  protected:
    std::string variable(const char* name) {
        char buf[256];
        if (!DBgetVariableText(ctx, name, buf, "", 8)) return "";
        return buf;
    }
    // Waits up to 20 s for the console to show `text`; answers all it showed.
    std::string waitFor(const std::string& text) {
        std::string all;
        for (int i = 0; i < 2000 && all.find(text) == std::string::npos; ++i) {
            all += Output::take();
            if (all.find(text) == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return all;
    }
};

TEST_F(Worker, WorkerThreadRunsItsCommand) {
    EXPECT_EQ(runText("NewTervalo\n"), "#1");
    EXPECT_NE(Output::take().find("NewTervalo <commands>"), std::string::npos);
    EXPECT_EQ(runText("NewTervalo \"Echo vom Arbeiter\"\n"), "#0");
    std::string shown = waitFor("Worker finished");
    EXPECT_NE(shown.find("Worker started"), std::string::npos) << shown;
    EXPECT_NE(shown.find("vom Arbeiter"), std::string::npos) << shown;
    EXPECT_LT(shown.find("vom Arbeiter"), shown.find("Worker finished")) << shown;
}

TEST_F(Worker, PrivateQueueOrderAndPoolTasks) {
    ASSERT_EQ(runText("Dispatch \"Echo Eins\"\nDispatch \"Echo Zwei\"\nDispatch \"Echo Drei\" /END\n"), "#0");
    // A second word other than /END or /TP, also in small letters, queues nothing.
    ASSERT_EQ(runText("Dispatch \"Echo Nie\" /end\nDispatch \"Echo Nie\" /X\nDispatch\n"), "#0");
    Output::take();
    CommandResult size = run("Threadpool EXEC\n");
    EXPECT_GE(CR_number(size), 1);
    std::string shown = Output::take();
    std::size_t one = shown.find("Eins"), two = shown.find("Zwei"), three = shown.find("Drei");
    ASSERT_NE(one, std::string::npos) << shown;
    ASSERT_NE(two, std::string::npos) << shown;
    ASSERT_NE(three, std::string::npos) << shown;
    EXPECT_LT(two, one) << "last in, first out";
    EXPECT_LT(one, three) << "/END at the tail";
    EXPECT_EQ(shown.find("Nie"), std::string::npos) << shown;
    // On the pool: straight from Dispatch /TP, and START with WAIT in one call.
    ASSERT_EQ(runText("Dispatch \"Echo AufDemPool\" /TP\n"), "#0");
    run("Threadpool WAIT\n");
    EXPECT_NE(waitFor("AufDemPool").find("AufDemPool"), std::string::npos);
    run("Threadpool START \"Echo Gestartet\" WAIT\n");
    EXPECT_NE(waitFor("Gestartet").find("Gestartet"), std::string::npos);
}

TEST_F(Worker, PoolMeasurement) {
    ASSERT_EQ(runText("ParTest\n"), "#0");
    std::string shown = waitFor("Funktion fertig");
    std::size_t at = shown.find("Seriell:\n0\n1\nParallel:\n");
    ASSERT_NE(at, std::string::npos) << shown;
    std::size_t dispatched = shown.find("Dispatch fertig\n"), done = shown.find("Funktion fertig\n");
    ASSERT_NE(dispatched, std::string::npos) << shown;
    ASSERT_NE(done, std::string::npos) << shown;
    // Every task number once, between the two lines.
    std::string tasks = shown.substr(dispatched + 16, done - dispatched - 16);
    for (int n = 0; n < 10; ++n) EXPECT_NE(tasks.find(std::to_string(n) + "\n"), std::string::npos) << tasks;
}

TEST_F(Worker, DetachedConsoleWritesNothing) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    ASSERT_EQ(runText("TervaloDetach\n"), "#0");
    IOwprintf(pipes, "nicht zu sehen\n");
    EXPECT_EQ(Output::take().find("nicht zu sehen"), std::string::npos);
    // The session's input now comes from the ring buffer.
    auto* ring = reinterpret_cast<IORingBuffer*>(IOthreadParameter(pipes, 0, 6, 0));
    EXPECT_NE(ring, nullptr);
    IOthreadParameter(pipes, 0, 2, 0);
    IOthreadParameter(pipes, 0, 5, 0);
    if (ring) IOringbufferDelete(ring);
    IOwprintf(pipes, "wieder zu sehen\n");
    EXPECT_NE(Output::take().find("wieder zu sehen"), std::string::npos);
}

} // namespace
