// The site request on Windows, through WinHTTP (the system's own HTTP client, with its proxy
// settings, certificate store and redirects).
#include "news/fetch.h"

#include "platform/platform.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace news {

namespace {

using Clock = std::chrono::steady_clock;

// Owns one WinHTTP handle and closes it when the scope ends. A null handle is allowed, so callers
// test h after construction. Copying is disabled because two owners would close the same handle
// twice.
struct Handle {
    HINTERNET h = nullptr;
    explicit Handle(HINTERNET x) : h(x) {}
    ~Handle() {
        if (h) ::WinHttpCloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

// Reads the thread's last error code, so it has to be called straight after the failing call,
// before another system call can replace that code.
std::unexpected<std::string> failed(const char* what) {
    return std::unexpected(std::string(what) + " failed (" + std::to_string(::GetLastError()) + ")");
}

// WinHTTP limits each step, not the whole exchange: every step gets what is left of it.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The floor of 1 matters because WinHTTP takes a timeout of 0 as no limit at all; a deadline
    // passed 250 ms ago gives -250 and so becomes 1.
    return static_cast<int>(std::max<long long>(left, 1));
}

// The four values limit resolving, connecting, sending and receiving, in that order.
bool setTimeouts(HINTERNET h, Clock::time_point deadline) {
    const int ms = remainingMs(deadline);
    return ::WinHttpSetTimeouts(h, ms, ms, ms, ms) != FALSE;
}

}  // namespace

std::expected<Fetched, std::string> httpGet(const std::string& url, const FetchOptions& options) {
    const Clock::time_point deadline = Clock::now() + options.limit;
    std::wstring wide = platform::fromUtf8(url).wstring();

    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    // A length of -1 beside a null pointer asks WinHttpCrackUrl to point into wide instead of
    // copying. The parts are therefore not null-terminated, and wide must stay unchanged until
    // host and path are built from them.
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return failed("WinHttpCrackUrl");
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    if (!secure && options.httpsOnly) return std::unexpected("only https is fetched");
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The query comes separately from the path: for "/a?b=1" the path is "/a" and the extra part
    // "?b=1", joined again here.
    if (parts.lpszExtraInfo) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    // Session, connection and request are declared in this order so that they are closed in
    // reverse, each before the handle it was made from.
    Handle session(::WinHttpOpen(L"Tavlinor", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.h)  // systems before 8.1 know no automatic proxy
        session.h = ::WinHttpOpen(L"Tavlinor", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session.h) return failed("WinHttpOpen");
    DWORD decompress = WINHTTP_DECOMPRESSION_FLAG_ALL;  // the cap counts decoded bytes
    ::WinHttpSetOption(session.h, WINHTTP_OPTION_DECOMPRESSION, &decompress, sizeof(decompress));
    // Redirects are followed, never from https down to plain http (WinHTTP's default policy,
    // set here so that it does not depend on the system's).
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    ::WinHttpSetOption(session.h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
    if (!setTimeouts(session.h, deadline)) return failed("WinHttpSetTimeouts");

    Handle connection(::WinHttpConnect(session.h, host.c_str(), parts.nPort, 0));
    if (!connection.h) return failed("WinHttpConnect");
    Handle request(::WinHttpOpenRequest(connection.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request.h) return failed("WinHttpOpenRequest");
    if (!setTimeouts(request.h, deadline)) return failed("WinHttpSetTimeouts");
    // The length -1 lets WinHTTP measure the null-terminated header text itself.
    if (!::WinHttpSendRequest(request.h, L"Cache-Control: no-cache", static_cast<DWORD>(-1L),
                              WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
        return failed("WinHttpSendRequest");
    // Redirects are followed inside this call, so the status read next belongs to the final
    // answer.
    if (!::WinHttpReceiveResponse(request.h, nullptr)) return failed("WinHttpReceiveResponse");

    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!::WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return failed("WinHttpQueryHeaders");
    if (status != 200) return std::unexpected("status " + std::to_string(status));

    Fetched got;
    std::vector<char> chunk(16384);
    for (;;) {
        // Since remainingMs never drops below 1, this check is what ends a body that keeps
        // trickling in past the deadline.
        if (Clock::now() >= deadline) return std::unexpected("timed out");
        DWORD timeout = static_cast<DWORD>(remainingMs(deadline));
        ::WinHttpSetOption(request.h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof(timeout));
        // Cannot wrap below zero, because the body never grows beyond maxBytes.
        const std::size_t room = options.maxBytes - got.body.size();
        // One byte beyond the cap tells a body that is longer from one that ends right there.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(chunk.size(), room + 1));
        DWORD read = 0;
        if (!::WinHttpReadData(request.h, chunk.data(), want, &read)) return failed("WinHttpReadData");
        // At least one byte was asked for, so zero bytes read means the body has ended.
        if (read == 0) break;
        // With maxBytes 10 and 10 bytes held, room is 0 and one byte is requested: reading none
        // leaves cut false, reading one sets it and the extra byte is dropped.
        if (read > room) {
            got.body.append(chunk.data(), room);
            got.cut = true;
            break;
        }
        got.body.append(chunk.data(), read);
    }
    return got;
}

}  // namespace news
