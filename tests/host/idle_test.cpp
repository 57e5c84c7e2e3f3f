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
    struct Case {
        const char* what;
        bool request;        // one request 100 ms in
        bool busyFor400ms;   // a long operation from the start
        std::chrono::milliseconds atLeast, atMost;
        const char* reason;
    } cases[] = {
        {"no window ever came: the first-window wait", false, false, 600ms, 900ms, "no window came in"},
        {"a window came: the limit after its last request", true, false, 300ms, 550ms, "no window for"},
        {"busy past the first-window wait: ends once the operation is done", false, true, 600ms, 900ms, "no window came in"},
        {"busy past the limit: the operation holds it", true, true, 400ms, 650ms, "no window for"},
    };
    for (const Case& c : cases) {
        app::Activity activity;
        app::Busy busy;
        host::IdleRule rule;
        rule.limit = 200ms;
        rule.firstWindow = 600ms;
        rule.poll = 10ms;
        if (c.busyFor400ms) busy.setBusy(+1);
        std::thread side([&] {
            std::this_thread::sleep_for(100ms);
            if (c.request) activity.seen();
            std::this_thread::sleep_for(300ms);
            if (c.busyFor400ms) busy.setBusy(-1);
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
