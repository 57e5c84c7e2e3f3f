// The site channel: whether a newer version exists and the maker's announcements, fetched
// from two small JSON files of the site, cached for 30 minutes, filtered by what this user
// already dismissed.
#pragma once

#include "news/fetch.h"
#include "service/http.h"
#include "service/prefs.h"
#include "service/shared.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace news {

// The version file of the site.
struct Version {
    std::string version;
    std::string url;
    std::string notes;
};

// One announcement as the site writes it.
struct CentralAd {
    std::string id;  // any JSON value of the site, in its text form, trimmed
    std::string title, body, text, link, linkText, label, until;
};

// One announcement as the page gets it.
struct NewsAd {
    std::string id, title, text, link, label, until;
};

// The answer of /api/news.
struct News {
    std::string latest, url, notes;
    bool newer = false;
    std::vector<NewsAd> ads;
    bool error = false;
};

// True when the dotted version a is newer than b; only the first three parts count.
bool newerThan(std::string_view a, std::string_view b);

// The first JSON value of a fetched body, checked; cut tells that the body went on past
// what was read, so a value that reaches the end of what was read did not end.
std::expected<std::string_view, std::string> firstJson(std::string_view body, bool cut);

// Reads a version file.
std::expected<Version, std::string> readVersion(std::string_view json);

// Reads an announcement file: {"ads": [...]} with at least one entry, else one announcement
// object by itself; nothing when neither reads.
std::vector<CentralAd> readAds(std::string_view json);

NewsAd convertAd(const CentralAd& ad);

// The key under which an announcement's dismissal is remembered: an id shorter than 80 bytes
// as it is (so keys recorded by earlier versions still match), a longer one as "crc64:" and
// the 16 hex digits of its bytes' CRC-64 (22 bytes), so the preferences stay small and keep it.
inline constexpr std::size_t longSeenKey = 80;
std::string seenKey(std::string_view id);

// The announcements to show on the day today (a date key), in the file's order.
std::vector<NewsAd> pickAds(const std::vector<CentralAd>& ads, std::string_view today);

// Today's date key in local time.
std::string todayKey();

svc::JsonText toJson(const News& n);

// Where the two files lie and how they are fetched.
struct Site {
    std::string address;  // the site address, without the final "/"
    FetchOptions options;
};

// Fetches one file and gives its first JSON value.
std::expected<std::string, std::string> getJSON(const std::string& url, const FetchOptions& options);

// The answer before the seen-filter, fresh from the site or from the 30-minute cache.
class Channel {
public:
    static constexpr std::chrono::minutes maxAge{30};
    explicit Channel(Site site) : site_(std::move(site)) {}
    // retryFailure (the user's own check) asks the site again when the cached answer is a
    // failure built before this call came; a cached success is served all the same.
    News fetchNews(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now(),
                   bool retryFailure = false);

private:
    Site site_;
    std::mutex lock_;  // the news lock: the cache, and a fetch under way
    std::optional<std::pair<News, std::chrono::steady_clock::time_point>> cache_;
    // Answers built so far; changed under the news lock, read before waiting for it, so a
    // call can tell an answer built while it waited from one that was there before.
    std::atomic<std::uint64_t> builds_{0};
};

// Leaves out the announcements whose ids the user dismissed.
News withoutSeen(News n, const svc::Seen& seen);

// Registers /api/news, /api/adseen and /gosite on the program's own site.
void addRoutes(svc::Router& router, svc::Shared& shared);
// The same against another channel (a test's fake site).
void addRoutes(svc::Router& router, svc::Shared& shared, std::shared_ptr<Channel> channel);

}  // namespace news
