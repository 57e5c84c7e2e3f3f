// The idle end's rule with short limits: the first window is waited for longer than the end
// after the last one, a request puts the end off, and a long operation holds it.
#include "host/run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(IdleEnd, WaitsForTheFirstWindowThenEndsALimitAfterTheLastRequestAndNeverWhileBusy) {
    // Limits far apart, so that a loaded machine's late wake-ups never blur which one ended it:
    // the limit after a request is 300 ms, the wait for the first window 2 s, a long operation
    // runs 2.8 s from the start.
    struct Case {
        const char* what;
        bool request;   // one request 100 ms in
        bool busy;      // a long operation from the start until 2.8 s
        std::chrono::milliseconds atLeast, atMost;
        const char* reason;
    } cases[] = {
        {"no window ever came: the first-window wait", false, false, 2000ms, 2700ms, "no window came in"},
        {"a window came: the limit after its last request", true, false, 400ms, 1700ms, "no window for"},
        {"busy past the first-window wait: ends once the operation is done", false, true, 2800ms, 3500ms, "no window came in"},
        {"busy past the limit: the operation holds it", true, true, 2800ms, 3500ms, "no window for"},
    };
    for (const Case& c : cases) {
        app::Activity activity;
        app::Busy busy;
        host::IdleRule rule;
        rule.limit = 300ms;
        rule.firstWindow = 2000ms;
        rule.poll = 10ms;
        if (c.busy) busy.setBusy(+1);
        std::thread side([&] {
            std::this_thread::sleep_for(100ms);
            if (c.request) activity.seen();
            std::this_thread::sleep_for(2700ms);
            if (c.busy) busy.setBusy(-1);
        });
        const auto start = Clock::now();
        const std::string why = host::waitForIdle(activity, busy, rule);
        const auto took = Clock::now() - start;
        side.join();
        EXPECT_GE(took, c.atLeast) << c.what;
        EXPECT_LE(took, c.atMost) << c.what;
        EXPECT_EQ(why.rfind(c.reason, 0), 0u) << c.what << ": " << why;
    }
}

}  // namespace
