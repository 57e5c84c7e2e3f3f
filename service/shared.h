// The state one run of the program shares between its requests, made before serving.
#pragma once

#include "service/app.h"
#include "service/pages.h"

#include <string>

namespace svc {

struct Shared {
    std::string token;    // the access token of this run; never stored
    std::string address;  // "127.0.0.1:" and the port; set before the server starts
    app::Activity activity;
    app::Busy busy;
    JobStore jobs;
    Assets assets;
};

}  // namespace svc
