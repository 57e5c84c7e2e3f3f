// One outbound GET of a small file from the maker's site. The request itself is the system's
// own client: libcurl on Linux (fetch_posix.cpp), WinHTTP on Windows (fetch_windows.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>

namespace news {

struct FetchOptions {
    // The whole exchange, from connecting to the last byte of the body.
    std::chrono::milliseconds limit{8000};
    // Bytes of the body read at most; the rest is never read.
    std::size_t maxBytes = 1048576;
    // Plain http is refused, for the first address and for every redirect. Only the tests,
    // which serve a fake site on loopback, turn this off.
    bool httpsOnly = true;
};

// What came back: the first maxBytes bytes of a status-200 body, and whether more followed.
struct Fetched {
    std::string body;
    bool cut = false;
};

// GET url with "Cache-Control: no-cache", following redirects. A failure to connect, a
// timeout, a refused scheme or a status other than 200 is an error (its text is for tests).
std::expected<Fetched, std::string> httpGet(const std::string& url, const FetchOptions& options);

}  // namespace news
