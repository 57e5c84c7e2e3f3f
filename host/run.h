// Start-up: claim the loopback address, hand over to or replace a running copy, open the
// window, serve, and end when no window has been heard from for 45 seconds.
#pragma once

#include "service/app.h"
#include "service/pages.h"

#include <chrono>
#include <string>

namespace host {

// The whole start-up; returns only when the process is to end (always with status 0).
void run(const svc::Assets& assets);

// When the windows count as gone: no request for limit (for firstWindow while none has come
// since the start), looked at every poll, and never while a long operation runs.
struct IdleRule {
    std::chrono::milliseconds limit = app::idleLimit;
    std::chrono::milliseconds firstWindow = app::idleLimit;
    std::chrono::milliseconds poll = std::chrono::seconds(5);
};

// Returns when the rule says the windows are gone, with the reason for the log.
std::string waitForIdle(const app::Activity& activity, const app::Busy& busy, const IdleRule& rule);

}  // namespace host
