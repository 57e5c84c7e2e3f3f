// The route table: every feature wired to its path, in one place.
#pragma once

#include "service/http.h"
#include "service/shared.h"

#include <functional>
#include <string_view>

namespace host {

// Builds the request handler: assembles the main page once, registers the routes in order,
// and puts the Host check in front of them all.
svc::Handler handler(svc::Shared& shared, std::function<void()> quit);

// True for the paths whose answers come from memory at once (the main page, unknown pages,
// /alive, /api/ping): the server answers them without a worker.
bool quickPath(std::string_view path);

// How the program serves its routes: quick paths on the I/O threads, and the bodies of requests
// that carry the Host and token of this run read before their route runs.
svc::ServeOptions serveOptions(const svc::Shared& shared);

}  // namespace host
