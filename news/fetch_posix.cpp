// The site request on Linux, through libcurl: timeouts, redirects and TLS are its own.
#include "news/fetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace news {

namespace {

struct Sink {
    CURL* curl = nullptr;
    std::size_t maxBytes = 0;
    Fetched got;
};

// Takes body bytes up to the limit; past it, or on a status other than 200, ends the
// transfer (curl then reports a write error, which is no failure when the cap was reached).
std::size_t take(char* data, std::size_t size, std::size_t n, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t bytes = size * n;
    long status = 0;
    curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return 0;
    const std::size_t room = sink->maxBytes - sink->got.body.size();
    if (bytes > room) {
        sink->got.body.append(data, room);
        sink->got.cut = true;
        return 0;
    }
    sink->got.body.append(data, bytes);
    return bytes;
}

}  // namespace

std::expected<Fetched, std::string> httpGet(const std::string& url, const FetchOptions& options) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::unexpected("curl_easy_init failed");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Cache-Control: no-cache"), curl_slist_free_all);

    Sink sink;
    sink.curl = curl.get();
    sink.maxBytes = options.maxBytes;
    const char* schemes = options.httpsOnly ? "https" : "http,https";
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, schemes);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.limit.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // request tasks are threads; no SIGALRM
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // the cap counts decoded bytes
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Tavlinor");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, take);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (rc == CURLE_WRITE_ERROR && sink.got.cut) return std::move(sink.got);
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && status != 200))
        return std::unexpected(std::string(curl_easy_strerror(rc)));
    if (status != 200) return std::unexpected("status " + std::to_string(status));
    return std::move(sink.got);
}

}  // namespace news
