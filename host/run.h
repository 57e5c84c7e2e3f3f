// Start-up: claim the loopback address, hand over to or replace a running copy, open the
// window, serve, and end when no window has been heard from for 45 seconds.
#pragma once

#include "service/pages.h"

namespace host {

// The whole start-up; returns only when the process is to end (always with status 0).
void run(const svc::Assets& assets);

}  // namespace host
