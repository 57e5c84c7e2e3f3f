// A small HTTP client for the loopback address: how one copy of the program talks to another.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace svc {

// GET "/" on address ("127.0.0.1:port"): the first maxBytes of the answer's body whatever its
// status, or nothing when no answer came within limit (refused, timed out, broken).
std::optional<std::string> getRoot(std::string_view address, std::chrono::milliseconds limit,
                                   std::size_t maxBytes);

// POST path with body and the X-Token header, no content type; the answer is not read.
void postWithToken(std::string_view address, std::string_view path, std::string_view token,
                   std::string_view body, std::chrono::milliseconds limit);

}  // namespace svc
