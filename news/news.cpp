// The site channel: reading the site's two files, the 30-minute cache, and the routes.
#include "news/news.h"

#include "platform/platform.h"
#include "service/app.h"
#include "service/json.h"
#include "service/launch.h"
#include "service/prefs.h"

#include <boost/crc.hpp>
#include <boost/json.hpp>

#include <charconv>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

namespace news {
namespace json = boost::json;

namespace {

using Fail = std::unexpected<std::string>;

// The time of the last site launch; take() says whether a new one may start now.
class SiteLaunches {
public:
    bool take(std::chrono::steady_clock::time_point now) {
        std::lock_guard hold(lock_);
        if (started_ && now - last_ < std::chrono::seconds(1)) return false;
        started_ = true;
        last_ = now;
        return true;
    }

private:
    std::mutex lock_;
    bool started_ = false;
    std::chrono::steady_clock::time_point last_{};
};

bool equalFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The value of the leading ASCII digits of a version part; 0 when it starts with none.
// Digits past what fits are ignored rather than wrapping around.
unsigned long long partValue(std::string_view part) {
    unsigned long long v = 0;
    for (char c : part) {
        if (c < '0' || c > '9') break;
        if (v > (~0ULL - 9) / 10) break;
        v = v * 10 + unsigned(c - '0');
    }
    return v;
}

std::vector<unsigned long long> versionParts(std::string_view s) {
    std::vector<unsigned long long> out;
    std::size_t from = 0;
    while (out.size() < 3) {
        const std::size_t dot = s.find('.', from);
        out.push_back(partValue(s.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from)));
        if (dot == std::string_view::npos) break;
        from = dot + 1;
    }
    out.resize(3, 0);
    return out;
}

// Length of the Unicode white space character at s[i], or 0 (as a trim of text would count it).
std::size_t spaceAt(std::string_view s, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    auto at = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
    if (at("\xC2\x85") || at("\xC2\xA0")) return 2;
    if (at("\xE1\x9A\x80") || at("\xE2\x80\xAF") || at("\xE2\x81\x9F") || at("\xE3\x80\x80") ||
        at("\xE2\x80\xA8") || at("\xE2\x80\xA9"))
        return 3;
    if (c == 0xE2 && i + 2 < s.size() && s[i + 1] == '\x80' && static_cast<unsigned char>(s[i + 2]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 2]) <= 0x8A)
        return 3;  // U+2000 to U+200A
    return 0;
}

bool spaceEndsAt(std::string_view s, std::size_t end, std::size_t& len) {
    for (std::size_t n : {1u, 2u, 3u})
        if (end >= n && spaceAt(s, end - n) == n) {
            len = n;
            return true;
        }
    return false;
}

std::string trimSpace(std::string_view s) {
    std::size_t b = 0, e = s.size(), n = 0;
    while (b < e && (n = spaceAt(s, b)) > 0) b += n;
    while (e > b && spaceEndsAt(s.substr(0, e), e, n)) e -= n;
    return std::string(s.substr(b, e - b));
}

// The text form of an id: a text unchanged, numbers in their shortest decimal form.
std::string idText(const json::value& v) {
    switch (v.kind()) {
        case json::kind::null: return {};
        case json::kind::string: return svc::validUtf8(v.get_string());
        case json::kind::bool_: return v.get_bool() ? "true" : "false";
        case json::kind::int64: return std::to_string(v.get_int64());
        case json::kind::uint64: return std::to_string(v.get_uint64());
        case json::kind::double_: {
            char buf[64];
            const auto r = std::to_chars(buf, buf + sizeof buf, v.get_double());
            return std::string(buf, r.ptr);
        }
        default: return svc::validUtf8(json::serialize(v));
    }
}

// One announcement object; a null reads as an empty one. Keys match exactly, else without
// regard to case; a text field given anything but a text (or null) fails the whole read.
std::expected<CentralAd, std::string> readAd(const json::value& v) {
    CentralAd ad;
    if (v.is_null()) return ad;
    if (!v.is_object()) return Fail("not an object");
    struct Field {
        std::string_view name;
        std::string* slot;
    };
    const Field fields[] = {{"title", &ad.title}, {"body", &ad.body},         {"text", &ad.text},
                            {"link", &ad.link},   {"linkText", &ad.linkText}, {"label", &ad.label},
                            {"until", &ad.until}};
    for (const auto& member : v.get_object()) {
        const std::string_view key(member.key().data(), member.key().size());
        if (equalFold(key, "id")) {
            ad.id = trimSpace(idText(member.value()));
            continue;
        }
        const Field* match = nullptr;
        for (const Field& f : fields)
            if (f.name == key) match = &f;
        if (!match)
            for (const Field& f : fields)
                if (equalFold(f.name, key)) { match = &f; break; }
        if (!match) continue;
        if (member.value().is_null()) continue;
        if (!member.value().is_string()) return Fail("wrong type");
        *match->slot = svc::validUtf8(member.value().get_string());
    }
    return ad;
}

// {"ads": [...]}; fails when the value is not such an object or an entry does not read.
std::expected<std::vector<CentralAd>, std::string> readAdList(const json::value& v) {
    if (!v.is_object()) return Fail("not an object");
    const json::value* list = nullptr;
    for (const auto& member : v.get_object()) {
        const std::string_view key(member.key().data(), member.key().size());
        if (equalFold(key, "ads")) list = &member.value();
    }
    std::vector<CentralAd> out;
    if (!list || list->is_null()) return out;
    if (!list->is_array()) return Fail("ads is not a list");
    for (const json::value& item : list->get_array()) {
        auto ad = readAd(item);
        if (!ad) return Fail(ad.error());
        out.push_back(std::move(*ad));
    }
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

bool newerThan(std::string_view a, std::string_view b) {
    const auto x = versionParts(a);
    const auto y = versionParts(b);
    for (std::size_t i = 0; i < 3; ++i)
        if (x[i] != y[i]) return x[i] > y[i];
    return false;
}

std::expected<std::string_view, std::string> firstJson(std::string_view body, bool cut) {
    auto v = svc::firstValue(body);
    if (!v) return v;
    // A number or a word has no closing mark: at the end of a cut body it may go on unread.
    const std::size_t end = static_cast<std::size_t>(v->data() - body.data()) + v->size();
    const char c = v->front();
    if (cut && end == body.size() && c != '{' && c != '[' && c != '"') return Fail("cut short");
    return v;
}

std::expected<Version, std::string> readVersion(std::string_view text) {
    Version v;
    auto r = svc::decodeBody(text, {{"version", &v.version}, {"url", &v.url}, {"notes", &v.notes}});
    if (!r) return Fail(r.error());
    return v;
}

std::vector<CentralAd> readAds(std::string_view text) {
    const std::string fixed = svc::withoutLoneSurrogates(text);
    boost::system::error_code ec;
    const json::value v = json::parse(fixed.empty() ? text : std::string_view(fixed), ec, {}, svc::parseOptions());
    if (ec) return {};
    if (auto list = readAdList(v); list && !list->empty()) return std::move(*list);
    if (auto one = readAd(v)) return {std::move(*one)};
    return {};
}

NewsAd convertAd(const CentralAd& ad) {
    NewsAd n;
    n.id = ad.id;
    n.title = ad.title;
    n.link = ad.link;
    n.until = ad.until;
    n.text = ad.body.empty() ? ad.text : ad.body;
    n.label = ad.linkText.empty() ? ad.label : ad.linkText;
    return n;
}

std::string seenKey(std::string_view id) {
    if (id.size() < longSeenKey) return std::string(id);
    // CRC-64 as xz computes it, from Boost.CRC: the same key on every platform and build. The key
    // guards nothing; two announcements would share one by chance once in 2^64.
    boost::crc_optimal<64, 0x42F0E1EBA9EA3693ULL, ~0ULL, ~0ULL, true, true> crc;
    crc.process_bytes(id.data(), id.size());
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(crc.checksum()));
    return "crc64:" + std::string(hex);
}

std::vector<NewsAd> pickAds(const std::vector<CentralAd>& ads, std::string_view today) {
    std::vector<NewsAd> out;
    for (const CentralAd& site : ads) {
        NewsAd ad = convertAd(site);
        if (ad.title.empty() && ad.text.empty()) continue;
        if (!ad.until.empty() && ad.until < today) continue;
        if (ad.id.empty()) ad.id = ad.title + "|" + ad.text;
        ad.id = seenKey(ad.id);  // the page posts this id back when the user closes it
        if (!ad.link.empty() && !startsWith(ad.link, "https://")) ad.link.clear();
        out.push_back(std::move(ad));
    }
    return out;
}

std::string todayKey() {
    const std::tm t = platform::localTime(std::time(nullptr));
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", (t.tm_year + 1900) % 10000, t.tm_mon + 1, t.tm_mday);
    return buf;
}

svc::JsonText toJson(const News& n) {
    json::object o;
    o["latest"] = n.latest;
    o["url"] = n.url;
    if (!n.notes.empty()) o["notes"] = n.notes;
    o["newer"] = n.newer;
    json::array ads;
    for (const NewsAd& ad : n.ads) {
        json::object a;
        a["id"] = ad.id;
        if (!ad.title.empty()) a["title"] = ad.title;
        a["text"] = ad.text;
        if (!ad.link.empty()) a["link"] = ad.link;
        if (!ad.label.empty()) a["label"] = ad.label;
        if (!ad.until.empty()) a["until"] = ad.until;
        ads.push_back(std::move(a));
    }
    o["ads"] = std::move(ads);
    if (n.error) o["error"] = true;
    return svc::JsonText::of(o);
}

std::expected<std::string, std::string> getJSON(const std::string& url, const FetchOptions& options) {
    auto got = httpGet(url, options);
    if (!got) return Fail(got.error());
    auto value = firstJson(got->body, got->cut);
    if (!value) return Fail(value.error());
    return std::string(*value);
}

News Channel::fetchNews(std::chrono::steady_clock::time_point now, bool retryFailure) {
    const std::uint64_t buildsBefore = builds_.load();
    std::lock_guard g(lock_);
    if (cache_ && now - cache_->second < maxAge) {
        // A failure that another call built while this one waited is as fresh as a retry.
        const bool retry = retryFailure && cache_->first.error && builds_.load() == buildsBefore;
        if (!retry) return cache_->first;
    }

    News n;
    const std::string base = site_.address + "/apps/" + std::string(app::productKey) + "/";
    std::expected<Version, std::string> version = std::unexpected(std::string());
    if (auto file = getJSON(base + "version.json", site_.options)) version = readVersion(*file);
    if (!version) {
        n.error = true;
    } else {
        n.latest = version->version;
        n.notes = version->notes;
        n.url = startsWith(version->url, "https://") ? version->url : site_.address + "/";
        n.newer = newerThan(version->version, app::version);
    }
    if (auto ads = getJSON(base + "ads.json", site_.options)) n.ads = pickAds(readAds(*ads), todayKey());

    cache_.emplace(n, now);
    ++builds_;
    return n;
}

News withoutSeen(News n, const svc::Seen& seen) {
    std::erase_if(n.ads, [&](const NewsAd& ad) {
        const auto it = seen.find(ad.id);
        return it != seen.end() && it->second;
    });
    return n;
}

void addRoutes(svc::Router& router, svc::Shared& shared) {
    Site site;
    site.address = std::string(app::siteUrl);
    addRoutes(router, shared, std::make_shared<Channel>(std::move(site)));
}

void addRoutes(svc::Router& router, svc::Shared& shared, std::shared_ptr<Channel> channel) {
    router.add("/api/news", svc::apiGuard(shared.token, [channel](svc::Request& r) -> svc::OpResult {
                   // The user's own check posts {"fresh": true}; the quiet one sends no body.
                   // A body that does not read is no reason to refuse the answer: callers
                   // that sent anything at all were answered before this route read bodies.
                   bool fresh = false;
                   if (auto body = r.readBody(); body && !body->empty())
                       if (!svc::decodeBody(*body, {{"fresh", &fresh}})) fresh = false;
                   News n = channel->fetchNews(std::chrono::steady_clock::now(), fresh);  // the news lock is released here
                   return toJson(withoutSeen(std::move(n), svc::readPrefs().seen));
               }));
    router.add("/api/adseen", svc::apiGuard(shared.token, [](svc::Request& r) -> svc::OpResult {
                   auto body = r.readBody();
                   if (!body) return std::unexpected(std::string(svc::invalidData));
                   std::string id;
                   if (auto d = svc::decodeBody(*body, {{"id", &id}}); !d) return std::unexpected(d.error());
                   // A long id is kept as its digest, the same key the answer gave it.
                   auto saved = svc::changePrefs([&](svc::Prefs& p) {
                       if (!id.empty()) p.seen[seenKey(id)] = true;
                   });
                   if (!saved) return std::unexpected(saved.error());
                   return std::nullopt;
               }));
    // One launch a second at most, whoever asks: a page that may ask at all still cannot flood the
    // desktop with browser windows.
    auto last = std::make_shared<SiteLaunches>();
    router.add("/gosite", [token = shared.token, last](svc::Request& r) {
        // Any web page could otherwise open browser windows at will (an image tag is enough).
        // The browser marks where a request comes from: only this origin, or the user's own
        // typing, may ask; another port on the loopback is "same-site" and is refused too. A
        // request without the mark is no browser's, and is taken only with this run's token.
        const std::string_view site = r.header("Sec-Fetch-Site");
        const bool allowed = site.empty() ? svc::sameToken(r.header("X-Token"), token)
                                          : equalFold(site, "same-origin") || equalFold(site, "none");
        if (!allowed) return svc::plainText(403, "forbidden");
        if (!last->take(std::chrono::steady_clock::now())) return svc::plainText(429, "too many");
        svc::openBrowser(std::string(app::siteUrl) + "/");
        return svc::noContent();
    });
}

}  // namespace news
