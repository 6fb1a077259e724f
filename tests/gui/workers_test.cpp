// The worker threads of the window: what each does to the model is counted
// until it has ended, a fatal error reaches the handler with its code, and a
// thread the system cannot start ends in the out-of-memory code instead of
// an uncaught exception.
#include "gui/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "model/exitcodes.h"
#include "model/fatal.h"

namespace tarno::gui {
namespace {

// Waits until done() holds, at most a minute.
bool waitUntil(const std::function<bool()>& done) {
    for (int n = 0; n < 60000 && !done(); ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

TEST(Workers, CountWritersAndReadersUntilTheyHaveEnded) {
    std::atomic<int> ends{0};
    Workers w([](int) { ADD_FAILURE() << "no fatal error here"; }, [&] { ++ends; });
    std::atomic<bool> release{false};
    auto hold = [&] { waitUntil([&] { return release.load(); }); };
    const int export1 = 0, export2 = 0;  // two commands, told apart by address
    ASSERT_TRUE(w.start(hold, Workers::Role::Writes));
    ASSERT_TRUE(w.start(hold, Workers::Role::Reads, &export1));
    ASSERT_TRUE(w.start(hold, Workers::Role::Reads, &export1));
    EXPECT_EQ(w.running(), 3);
    EXPECT_EQ(w.writing(), 1);
    EXPECT_EQ(w.reading(), 2);
    EXPECT_EQ(w.runningFor(&export1), 2);
    EXPECT_EQ(w.runningFor(&export2), 0);
    release = true;
    ASSERT_TRUE(waitUntil([&] { return ends == 3; }));
    EXPECT_EQ(w.running(), 0);
    EXPECT_EQ(w.writing(), 0);
    EXPECT_EQ(w.reading(), 0);
    EXPECT_EQ(w.runningFor(&export1), 0);
    w.joinAll();
}

// The end handler is the window's cue to draw the model itself again: by
// then the worker no longer counts.
TEST(Workers, TheEndHandlerRunsWhenTheWorkerNoLongerCounts) {
    std::atomic<int> writing{-1}, running{-1};
    Workers* self = nullptr;
    Workers w([](int) {},
              [&] {
                  writing = self->writing();
                  running = self->running();
              });
    self = &w;
    ASSERT_TRUE(w.start([] {}, Workers::Role::Writes));
    ASSERT_TRUE(waitUntil([&] { return running.load() >= 0; }));
    EXPECT_EQ(writing.load(), 0);
    EXPECT_EQ(running.load(), 0);
    w.joinAll();
}

TEST(Workers, AFatalErrorReachesTheHandlerWithItsCode) {
    std::atomic<int> code{0}, ends{0};
    Workers w([&](int c) { code = c; }, [&] { ++ends; });
    ASSERT_TRUE(w.start([] { throw FatalExit(-2, "array limits"); }));
    w.joinAll();
    EXPECT_EQ(code.load(), -2);
    EXPECT_EQ(ends.load(), 0);  // the program ends; nothing more to draw
}

TEST(Workers, AThreadThatCannotStartGivesTheMemoryCode) {
    std::vector<int> codes;
    int starts = 0;
    Workers w([&](int c) { codes.push_back(c); }, {},
              [&](std::function<void()> body) {
                  if (++starts == 2)
                      throw std::system_error(
                          std::make_error_code(std::errc::resource_unavailable_try_again),
                          "thread");
                  return std::thread(std::move(body));
              });
    std::atomic<int> ran{0};
    EXPECT_TRUE(w.start([&] { ++ran; }));
    EXPECT_FALSE(w.start([&] { ran += 10; }));
    w.joinAll();
    EXPECT_EQ(ran.load(), 1);  // the body of the failed start never ran
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0], code(ExitCode::OutOfMemory));
    EXPECT_EQ(w.running(), 0);
}

}  // namespace
}  // namespace tarno::gui
