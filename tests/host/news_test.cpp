// Site channel: versions, the site's announcement files read with hostile and odd inputs, the
// fetch against a fake site on loopback, the 30-minute cache, and /api/news and /api/adseen.
#include "news/news.h"

#include "service/app.h"
#include "service/files.h"
#include "service/prefs.h"
#include "support.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace {
namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

// ---- versions ----

TEST(NewsVersion, ComparesThreeNumericParts) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    const Case cases[] = {
        {"1.0.1", "1.0.0", true},      {"1.1", "1.0.0", true},       {"2", "1.0.0", true},
        {"1.0", "1.0.0", false},       {"1.0.0.9", "1.0.0", false},  {"1.0.0-beta", "1.0.0", false},
        {"0.9.9", "1.0.0", false},     {"1.10.0", "1.9.0", true},    {"1.9.0", "1.10.0", false},
        {"1.0.0", "1.0.0", false},     {"v2.0.0", "1.0.0", false},   {"", "1.0.0", false},
        {"1.0.0", "", true},           {"1.2x.0", "1.2.0", false},   {"1.3x.0", "1.2.0", true},
        {"01.0.0", "1.0.0", false},    {"1..1", "1.0.0", true},      {"99999999999999999999999", "1.0.0", true},
    };
    for (const Case& c : cases) EXPECT_EQ(news::newerThan(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(NewsVersion, KeysMatchWithoutCaseAndWrongTypesFail) {
    auto v = news::readVersion(R"({"VERSION":"1.2.0","Url":"https://x.example/get","notes":"n","other":5})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->version, "1.2.0");
    EXPECT_EQ(v->url, "https://x.example/get");
    EXPECT_EQ(v->notes, "n");
    for (const char* bad : {R"({"version":2})", R"(["1.2.0"])", "", "{", R"("1.2.0")"})
        EXPECT_FALSE(news::readVersion(bad)) << bad;
}

// ---- announcements ----

std::vector<std::string> ids(const std::vector<news::NewsAd>& ads) {
    std::vector<std::string> out;
    for (const auto& a : ads) out.push_back(a.id);
    return out;
}

TEST(NewsAds, ShapesOfTheFile) {
    struct Case {
        const char* file;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {R"({"ads":[{"id":"a","title":"A"},{"id":"b","text":"B"}]})", {"a", "b"}},
        {R"({"id":"one","title":"only"})", {"one"}},                       // a single object
        {R"({"ads":[]})", {}},                                             // an empty list
        {R"([{"id":"a","title":"A"}])", {}},                               // a bare list
        {R"({"ADS":[{"ID":"a","TITLE":"A"}]})", {"a"}},                    // keys without case
        {R"({"ads":null,"id":"w","title":"W"})", {"w"}},                   // no list: the object itself
        {R"({"ads":[{"id":"a","title":5}],"id":"w","title":"W"})", {"w"}}, // a wrong type spoils the list
        {R"({"ads":[{"id":"a","title":"A"}, 3]})", {}},
        {R"({"ads":"x"})", {}},
        {R"({"ads":[null,{"id":"a","title":"A"}]})", {"a"}},               // a null entry is an empty one
        {"null", {}},
        {"7", {}},
        {"\"text\"", {}},
        {"{broken", {}},
        {R"({"ads":[{"id":"a","title":"A"}]} trailing words)", {"a"}},    // only the first value counts
    };
    for (const Case& c : cases) {
        auto got = news::firstJson(c.file, false);
        std::vector<std::string> have;
        if (got) have = ids(news::pickAds(news::readAds(*got), "2026-07-01"));
        EXPECT_EQ(have, c.ids) << c.file;
    }
}

TEST(NewsAds, IdsInTheirTextForm) {
    struct Case {
        const char* member;
        const char* id;
    };
    const Case cases[] = {
        {R"("id":"7",)", "7"},     {R"("id":7,)", "7"},        {R"("id":7.0,)", "7"},
        {R"("id":" 7 \n",)", "7"}, {R"("id":true,)", "true"},  {R"("id":7.5,)", "7.5"},
        {R"("id":-3,)", "-3"},     {R"("id":null,)", "T|X"},   {"", "T|X"},
        {R"("id":"",)", "T|X"},    {R"("id":"\u00a0",)", "T|X"}, {R"("Id":"k",)", "k"},
        {R"("id":18446744073709551615,)", "18446744073709551615"},
        {R"("id":1e21,)", "1e+21"},
    };
    for (const Case& c : cases) {
        const std::string file = std::string("{") + c.member + R"("title":"T","text":"X"})";
        const auto ads = news::pickAds(news::readAds(file), "2026-07-01");
        ASSERT_EQ(ads.size(), 1u) << file;
        EXPECT_EQ(ads[0].id, c.id) << file;
    }
}

TEST(NewsAds, ConversionAndFilters) {
    const std::string file = R"J({"ads":[
        {"id":1,"title":"t1","body":"b1","text":"x1","link":"https://a.example/1","linkText":"lt","label":"lb"},
        {"id":2,"text":"x2","label":"lb2","link":"http://plain.example/"},
        {"id":3,"title":"","body":"","text":""},
        {"id":4,"title":"t4","until":"2026-07-01"},
        {"id":5,"title":"t5","until":"2026-06-30"},
        {"id":6,"title":"t6","link":"javascript:alert(1)"},
        {"id":7,"title":"<b>t7</b>","until":""}
    ]})J";
    const auto ads = news::pickAds(news::readAds(file), "2026-07-01");
    ASSERT_EQ(ids(ads), (std::vector<std::string>{"1", "2", "4", "6", "7"}));
    EXPECT_EQ(ads[0].title, "t1");
    EXPECT_EQ(ads[0].text, "b1");  // body before text
    EXPECT_EQ(ads[0].label, "lt"); // linkText before label
    EXPECT_EQ(ads[0].link, "https://a.example/1");
    EXPECT_EQ(ads[1].text, "x2");
    EXPECT_EQ(ads[1].label, "lb2");
    EXPECT_EQ(ads[1].link, "");    // only https links survive; the label stays
    EXPECT_EQ(ads[2].until, "2026-07-01");
    EXPECT_EQ(ads[3].link, "");

    news::News n;
    n.latest = "1.1.0";
    n.url = "https://x.example/";
    n.newer = true;
    n.ads = ads;
    const auto text = news::toJson(n).text();
    EXPECT_EQ(text.substr(0, text.find("\"ads\"")), R"({"latest":"1.1.0","url":"https://x.example/","newer":true,)");
    // keys in order, empty ones left out; markup from the site cannot come out as markup
    EXPECT_NE(text.find(R"({"id":"1","title":"t1","text":"b1","link":"https://a.example/1","label":"lt"})"),
              std::string::npos);
    EXPECT_NE(text.find(R"({"id":"2","text":"x2","label":"lb2"})"), std::string::npos);
    EXPECT_NE(text.find(R"({"id":"4","title":"t4","text":"","until":"2026-07-01"})"), std::string::npos);
    EXPECT_NE(text.find(R"(\u003cb\u003et7\u003c/b\u003e)"), std::string::npos);
    EXPECT_EQ(text.find("error"), std::string::npos);
    n.error = true;
    n.notes = "fixes";
    const auto withError = news::toJson(n).text();
    EXPECT_NE(withError.find(R"("url":"https://x.example/","notes":"fixes","newer":true)"), std::string::npos);
    EXPECT_EQ(withError.substr(withError.size() - 14), R"(,"error":true})");
}

TEST(NewsAds, BadUtf8AndDeepNestingDoNoHarm) {
    const auto ads = news::pickAds(news::readAds("{\"title\":\"a\xff" "b\",\"id\":\"x\"}"), "2026-07-01");
    ASSERT_EQ(ads.size(), 1u);
    EXPECT_EQ(ads[0].title, "a\xEF\xBF\xBD" "b");
    // Half an emoji, as a length limit may leave it, spoils only its own character.
    const auto cut = news::pickAds(news::readAds(R"({"id":"s","text":"x\ud83d"})"), "2026-07-01");
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].text, "x\xEF\xBF\xBD");
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    EXPECT_TRUE(news::readAds(deep).empty());
}

TEST(NewsAds, AValueCutAtTheLimitDoesNotCount) {
    EXPECT_FALSE(news::firstJson("12345", true));
    EXPECT_TRUE(news::firstJson("12345", false));
    EXPECT_FALSE(news::firstJson(R"({"version":"1.)", true));
    EXPECT_EQ(*news::firstJson(R"( {"a":1}   )", true), R"({"a":1})");
}

// ---- keys of dismissals ----

// n Hebrew letters: two bytes each.
std::string hebrew(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\xD7\x90";
    return s;
}

TEST(NewsAds, LongKeysBecomeFixedDigests) {
    struct Case {
        const char* what;
        std::string file;
        std::string id;
    };
    // "כותרת|" and 40 letters: a made-up key of 91 bytes. The digests are CRC-64 as xz gives it
    // (printf '%s' "$key" | xz --check=crc64 | xz -lvv - shows it as CheckVal).
    const std::string title = "\xD7\x9B\xD7\x95\xD7\xAA\xD7\xA8\xD7\xAA";
    const Case cases[] = {
        {"made up, 79 bytes: as before", R"({"title":"T","text":")" + std::string(77, 'x') + "\"}",
         "T|" + std::string(77, 'x')},
        {"made up, 80 bytes", R"({"title":"T","text":")" + std::string(78, 'x') + "\"}",
         "crc64:4b5866fd7d271ca2"},
        {"made up, Hebrew", R"({"title":")" + title + R"(","text":")" + hebrew(40) + "\"}",
         "crc64:9cfcc895d534d6a7"},
        {"the site's id, 78 bytes", R"({"id":")" + hebrew(39) + R"(","text":"x"})", hebrew(39)},
        {"the site's id, 80 bytes", R"({"id":")" + hebrew(40) + R"(","text":"x"})",
         "crc64:459baa624f68ef60"},
    };
    for (const Case& c : cases) {
        const auto ads = news::pickAds(news::readAds(c.file), "2026-07-01");
        ASSERT_EQ(ads.size(), 1u) << c.what;
        EXPECT_EQ(ads[0].id, c.id) << c.what;
        EXPECT_LT(ads[0].id.size(), news::longSeenKey) << c.what;
        EXPECT_EQ(news::seenKey(ads[0].id), ads[0].id) << c.what << ": a key keys to itself";
    }
    // Texts that differ only at their end keep apart.
    EXPECT_NE(news::seenKey(std::string(100, 'x') + "1"), news::seenKey(std::string(100, 'x') + "2"));
}

// ---- a fake site on loopback ----

struct Page {
    Page(unsigned s = 200, std::string b = "", std::chrono::milliseconds d = 0ms, std::string to = "")
        : status(s), body(std::move(b)), delay(d), location(std::move(to)) {}
    unsigned status;
    std::string body;
    std::chrono::milliseconds delay;
    std::string location;  // a redirect
};

class FakeSite {
public:
    FakeSite() {
        port_ = test::serveInBackground([this](svc::Request& r) {
            Page p;
            {
                std::lock_guard g(lock_);
                ++hits_[std::string(r.path)];
                const auto it = pages_.find(std::string(r.path));
                if (it == pages_.end()) return svc::plainText(404, "no");
                p = it->second;
                noCache_ = noCache_ && r.header("Cache-Control") == "no-cache";
            }
            if (p.delay.count()) std::this_thread::sleep_for(p.delay);
            svc::Response res;
            res.status = p.status;
            res.body = p.body;
            res.headers = {{"Content-Type", "application/json"}};
            if (!p.location.empty()) res.headers.push_back({"Location", p.location});
            return res;
        });
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void set(const std::string& file, Page p) {
        std::lock_guard g(lock_);
        pages_["/apps/morvela/" + file] = std::move(p);
    }
    void remove(const std::string& file) {
        std::lock_guard g(lock_);
        pages_.erase("/apps/morvela/" + file);
    }
    int hits(const std::string& file) {
        std::lock_guard g(lock_);
        return hits_["/apps/morvela/" + file];
    }
    int allHits() {
        std::lock_guard g(lock_);
        int n = 0;
        for (const auto& [k, v] : hits_) n += v;
        return n;
    }
    bool sentNoCache() {
        std::lock_guard g(lock_);
        return noCache_;
    }
    news::Site site(std::chrono::milliseconds limit = 8000ms) const {
        news::Site s;
        s.address = address();
        s.options.httpsOnly = false;
        s.options.limit = limit;
        return s;
    }

private:
    unsigned short port_ = 0;
    std::mutex lock_;
    std::map<std::string, Page> pages_;
    std::map<std::string, int> hits_;
    bool noCache_ = true;
};

FakeSite& site() {
    static FakeSite* s = new FakeSite();  // serves for the rest of the test program
    return *s;
}

constexpr const char* goodVersion = R"({"version":"1.2.0","url":"https://x.example/get","notes":"new things"})";
constexpr const char* twoAds = R"({"ads":[{"id":"a","title":"A","text":"first"},{"id":7,"text":"second"}]})";

TEST(NewsFetch, ShapesOfAnswersFromTheSite) {
    const std::string big = "{\"pad\":\"" + std::string(2 * 1048576, 'x') + "\",\"version\":\"9.0.0\"}";
    const std::string fitsThenSpace = std::string(goodVersion) + std::string(2 * 1048576, ' ');
    const std::string exactly = [] {
        std::string s = R"({"version":"1.2.0","pad":")";
        s += std::string(1048576 - s.size() - 2, 'x');
        return s + "\"}";
    }();
    struct Case {
        const char* what;
        Page page;
        bool ok;
    };
    const Case cases[] = {
        {"200 with a version", {200, goodVersion}, true},
        {"404", {404, goodVersion}, false},
        {"500", {500, goodVersion}, false},
        {"204 empty", {204, ""}, false},
        {"2 MiB", {200, big}, false},
        {"a value inside the first MiB, then more", {200, fitsThenSpace}, true},
        {"exactly 1 MiB", {200, exactly}, true},
        {"not JSON", {200, "<html>hello</html>"}, false},
        {"empty", {200, ""}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Built by appending: GCC 12 misreads "literal" + string as an overlapping copy.
        std::string file = "v";
        file += std::to_string(n++) + ".json";
        site().set(file, c.page);
        auto got = news::getJSON(site().address() + "/apps/morvela/" + file, site().site().options);
        EXPECT_EQ(bool(got), c.ok) << c.what << (got ? "" : ": " + got.error());
        if (got && c.ok) {
            EXPECT_TRUE(news::readVersion(*got)) << c.what;
        }
    }
    EXPECT_TRUE(site().sentNoCache());
}

TEST(NewsFetch, FollowsRedirects) {
    site().set("moved.json", {302, "", 0ms, site().address() + "/apps/morvela/target.json"});
    site().set("target.json", {200, goodVersion});
    auto got = news::getJSON(site().address() + "/apps/morvela/moved.json", site().site().options);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(news::readVersion(*got)->version, "1.2.0");
}

TEST(NewsFetch, SlowSiteDownSiteAndPlainHttpFail) {
    // The limit is the whole exchange; a shorter one keeps this test quick.
    site().set("slow.json", {200, goodVersion, 1500ms});
    EXPECT_FALSE(news::getJSON(site().address() + "/apps/morvela/slow.json", site().site(300ms).options));

    // A port nothing listens on.
    unsigned short closed = 0;
    {
        boost::asio::io_context ioc;
        boost::asio::ip::tcp::acceptor a(ioc, {boost::asio::ip::address_v4::loopback(), 0});
        closed = a.local_endpoint().port();
    }
    EXPECT_FALSE(news::getJSON("http://127.0.0.1:" + std::to_string(closed) + "/x.json", {}));

    // The program itself only ever speaks https: plain http is refused before connecting.
    site().set("plain.json", {200, goodVersion});
    const int before = site().hits("plain.json");
    news::FetchOptions strict;  // httpsOnly by default
    EXPECT_FALSE(news::getJSON(site().address() + "/apps/morvela/plain.json", strict));
    EXPECT_EQ(site().hits("plain.json"), before);
    // nor followed by a redirect from the program's https-only client
    EXPECT_TRUE(strict.httpsOnly);
    EXPECT_TRUE(std::string_view(app::siteUrl).starts_with("https://"));
}

// ---- the cache and the answer ----

TEST(NewsCache, BuildsTheAnswerAndCachesItForHalfAnHour) {
    FakeSite fresh;
    fresh.set("version.json", {200, goodVersion});
    fresh.set("ads.json", {200, twoAds});
    news::Channel ch(fresh.site());
    const auto t0 = std::chrono::steady_clock::now();

    const news::News n = ch.fetchNews(t0);
    EXPECT_EQ(n.latest, "1.2.0");
    EXPECT_EQ(n.url, "https://x.example/get");
    EXPECT_EQ(n.notes, "new things");
    EXPECT_TRUE(n.newer);
    EXPECT_FALSE(n.error);
    EXPECT_EQ(ids(n.ads), (std::vector<std::string>{"a", "7"}));
    EXPECT_EQ(fresh.allHits(), 2);

    // Within 30 minutes the site is not asked again, even when it changed meanwhile.
    fresh.set("version.json", {200, R"({"version":"0.1"})"});
    EXPECT_EQ(ch.fetchNews(t0 + 29min + 59s).latest, "1.2.0");
    EXPECT_EQ(fresh.allHits(), 2);
    const news::News later = ch.fetchNews(t0 + 30min);
    EXPECT_EQ(fresh.allHits(), 4);
    EXPECT_EQ(later.latest, "0.1");
    EXPECT_FALSE(later.newer);
    EXPECT_EQ(later.url, fresh.address() + "/");  // no https url: the site's root page

    // A failed check is cached like a good one.
    fresh.remove("version.json");
    fresh.remove("ads.json");
    const news::News failed = ch.fetchNews(t0 + 61min);
    EXPECT_TRUE(failed.error);
    EXPECT_EQ(failed.latest, "");
    EXPECT_EQ(failed.url, "");
    EXPECT_FALSE(failed.newer);
    EXPECT_TRUE(failed.ads.empty());
    fresh.set("version.json", {200, goodVersion});
    EXPECT_TRUE(ch.fetchNews(t0 + 62min).error);
    EXPECT_EQ(fresh.allHits(), 6);
}

TEST(NewsCache, EachFileFailsOnItsOwn) {
    struct Case {
        const char* what;
        std::optional<Page> version, ads;
        bool error;
        std::size_t ads_count;
    };
    const Case cases[] = {
        {"no version file", std::nullopt, Page{200, twoAds}, true, 2},
        {"no ads file", Page{200, goodVersion}, std::nullopt, false, 0},
        {"version of the wrong type", Page{200, R"({"version":1})"}, Page{200, twoAds}, true, 2},
        {"ads not JSON", Page{200, goodVersion}, Page{200, "nope"}, false, 0},
        {"url not https", Page{200, R"({"version":"1.0.0","url":"http://x.example/"})"}, std::nullopt, false, 0},
    };
    for (const Case& c : cases) {
        FakeSite fresh;
        if (c.version) fresh.set("version.json", *c.version);
        if (c.ads) fresh.set("ads.json", *c.ads);
        news::Channel ch(fresh.site());
        const news::News n = ch.fetchNews();
        EXPECT_EQ(n.error, c.error) << c.what;
        EXPECT_EQ(n.ads.size(), c.ads_count) << c.what;
        if (!n.error) {
            EXPECT_FALSE(n.url.empty()) << c.what;
            EXPECT_TRUE(n.url.starts_with("https://") || n.url == fresh.address() + "/") << c.what;
        }
    }
}

TEST(NewsCache, TheUsersOwnCheckRetriesOnlyAFailure) {
    FakeSite fresh;
    fresh.set("ads.json", {200, twoAds});
    news::Channel ch(fresh.site());
    const auto t0 = std::chrono::steady_clock::now();
    const bool quiet = false, visible = true;

    // The quiet check at start-up fails: the site is not there yet.
    EXPECT_TRUE(ch.fetchNews(t0, quiet).error);
    EXPECT_EQ(fresh.allHits(), 2);
    fresh.set("version.json", {200, goodVersion});
    EXPECT_TRUE(ch.fetchNews(t0 + 1min, quiet).error);  // a quiet check takes any cached answer
    EXPECT_EQ(fresh.allHits(), 2);

    // The user's own check asks again, and the answer it builds is the one cached.
    const news::News got = ch.fetchNews(t0 + 2min, visible);
    EXPECT_FALSE(got.error);
    EXPECT_EQ(got.latest, "1.2.0");
    EXPECT_EQ(ids(got.ads), (std::vector<std::string>{"a", "7"}));
    EXPECT_EQ(fresh.allHits(), 4);

    // A cached success still answers for its half hour, to the user's check too.
    fresh.set("version.json", {200, R"({"version":"0.1"})"});
    EXPECT_EQ(ch.fetchNews(t0 + 3min, visible).latest, "1.2.0");
    EXPECT_EQ(ch.fetchNews(t0 + 4min, quiet).latest, "1.2.0");
    EXPECT_EQ(fresh.allHits(), 4);

    // A retry that fails again is cached again, and the next user's check tries once more.
    fresh.remove("version.json");
    EXPECT_TRUE(ch.fetchNews(t0 + 33min, quiet).error);
    EXPECT_TRUE(ch.fetchNews(t0 + 34min, visible).error);
    EXPECT_EQ(fresh.allHits(), 8);
    fresh.set("version.json", {200, goodVersion});
    EXPECT_FALSE(ch.fetchNews(t0 + 35min, visible).error);
    EXPECT_EQ(fresh.allHits(), 10);
}

TEST(NewsCache, AUsersCheckThatWaitedTakesTheFailureBuiltMeanwhile) {
    // The quiet check is still asking a slow, failing site when the user asks: the user's
    // check waits for it and takes its answer instead of asking the site a second time.
    FakeSite fresh;
    fresh.set("version.json", {500, "", 800ms});
    news::Channel ch(fresh.site());
    std::thread first([&] { ch.fetchNews(std::chrono::steady_clock::now(), false); });
    std::this_thread::sleep_for(150ms);
    const news::News second = ch.fetchNews(std::chrono::steady_clock::now(), true);
    first.join();
    EXPECT_TRUE(second.error);
    EXPECT_EQ(fresh.hits("version.json"), 1);
    // Once that answer was there before it, the user's check asks again.
    fresh.set("version.json", {500, ""});
    EXPECT_TRUE(ch.fetchNews(std::chrono::steady_clock::now(), true).error);
    EXPECT_EQ(fresh.hits("version.json"), 2);
}

// ---- the routes, in-process, with the data folder in a temporary home ----

class NewsRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() / ("tavlinor-news-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home_);
        fs::create_directories(home_);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
            if (const char* v = std::getenv(name)) saved_[name] = v;
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);

        site_.set("version.json", {200, goodVersion});
        site_.set("ads.json", {200, std::string(R"({"ads":[{"id":"a","title":"A"},{"id":7,"text":"seven"},)") +
                                        R"({"id":")" + longId(40) + R"(","text":"long"},)" + R"({"id":")" +
                                        longId(39) + R"(","text":"shorter"}]})"});
        shared_.token = std::string(48, 'a');
        svc::Router router;
        news::addRoutes(router, shared_, std::make_shared<news::Channel>(site_.site()));
        port_ = test::serveInBackground(std::move(router));
    }
    void TearDown() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            if (saved_.count(name)) ::setenv(name, saved_[name].c_str(), 1);
            else ::unsetenv(name);
        }
        fs::remove_all(home_);
    }
    // n Hebrew letters: two bytes each.
    static std::string longId(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "\xD7\x90";
        return s;
    }
    std::optional<test::Answer> call(const std::string& path, const std::string& body = "") {
        return test::request(port_, body.empty() ? "GET" : "POST", path, shared_.token, body);
    }
    std::vector<std::string> newsIds() {
        auto a = call("/api/news");
        EXPECT_TRUE(a && a->status == 200);
        std::vector<std::string> out;
        if (!a) return out;
        const json::value v = json::parse(a->body);
        for (const auto& ad : v.at("ads").as_array()) out.emplace_back(ad.at("id").as_string());
        return out;
    }

    fs::path home_;
    std::map<std::string, std::string> saved_;
    FakeSite site_;
    svc::Shared shared_;
    unsigned short port_ = 0;
};

TEST_F(NewsRoutes, NewsAnswerAndDismissals) {
    auto first = call("/api/news");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->headers[boost::beast::http::field::content_type], "application/json; charset=utf-8");
    EXPECT_EQ(first->body.substr(0, 30), R"({"latest":"1.2.0","url":"https)");
    // An id of 80 bytes comes as its digest, one of 78 bytes as it is.
    const std::string digest = news::seenKey(longId(40));
    EXPECT_TRUE(digest.starts_with("crc64:")) << digest;
    EXPECT_EQ(newsIds(), (std::vector<std::string>{"a", "7", digest, longId(39)}));

    // The number 7 of the site and the text "7" of the page are one announcement.
    EXPECT_EQ(call("/api/adseen", R"({"id":"7"})")->body, "{\"ok\":true}\n");
    // 78 bytes: remembered as they are.
    EXPECT_EQ(call("/api/adseen", R"({"id":")" + longId(39) + R"("})")->status, 200);
    EXPECT_EQ(newsIds(), (std::vector<std::string>{"a", digest}));
    // The digest the page got is remembered, and so is the long id itself, under the digest.
    EXPECT_EQ(call("/api/adseen", R"({"ID":")" + digest + R"("})")->status, 200);
    EXPECT_EQ(newsIds(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(call("/api/adseen", R"({"id":")" + longId(41) + R"("})")->status, 200);

    const auto prefs = svc::readFile(svc::configDir() / "prefs.json");
    ASSERT_TRUE(prefs);
    EXPECT_NE(prefs->find("\"7\": true"), std::string::npos) << *prefs;
    EXPECT_NE(prefs->find(digest), std::string::npos) << *prefs;
    EXPECT_EQ(prefs->find(longId(40)), std::string::npos);
    EXPECT_EQ(svc::readPrefs().seen, (svc::Seen{{"7", true}, {longId(39), true}, {digest, true},
                                                {news::seenKey(longId(41)), true}}));
    EXPECT_EQ(site_.allHits(), 2);  // every answer above came from the cache
}

TEST_F(NewsRoutes, LongAnnouncementsWithoutIdStayDismissedAndOldKeysStillMatch) {
    // One dismissed by an earlier version under its short made-up key, one whose made-up key
    // is 91 bytes, one untouched.
    const std::string longText = longId(40);
    site_.set("ads.json", {200, R"({"ads":[{"title":"T","text":"X"},{"title":"חדש","text":")" + longText +
                                    R"("},{"title":"B","text":"b"}]})"});
    ASSERT_TRUE(svc::savePrefs(true, {{"T|X", true}}));
    const std::string key = news::seenKey("חדש|" + longText);
    EXPECT_TRUE(key.starts_with("crc64:")) << key;
    EXPECT_EQ(newsIds(), (std::vector<std::string>{key, "B|b"}));

    // The page posts back the id it got.
    EXPECT_EQ(call("/api/adseen", R"({"id":")" + key + R"("})")->status, 200);
    EXPECT_EQ(newsIds(), (std::vector<std::string>{"B|b"}));

    // The next start: a new channel with an empty cache asks the site again, and the
    // announcement stays dismissed.
    svc::Router router;
    news::addRoutes(router, shared_, std::make_shared<news::Channel>(site_.site()));
    port_ = test::serveInBackground(std::move(router));
    EXPECT_EQ(newsIds(), (std::vector<std::string>{"B|b"}));
    EXPECT_EQ(site_.allHits(), 4);
    EXPECT_TRUE(svc::readPrefs().accepted);
}

TEST_F(NewsRoutes, TheUsersOwnCheckPostsFreshAndRetriesAFailure) {
    site_.remove("version.json");
    auto news = [&](const std::string& body) {
        auto a = body == "GET" ? call("/api/news") : call("/api/news", body);
        EXPECT_TRUE(a && a->status == 200) << body;
        return a ? json::parse(a->body) : json::value();
    };
    EXPECT_TRUE(news("GET").as_object().contains("error"));
    EXPECT_EQ(site_.allHits(), 2);
    site_.set("version.json", {200, goodVersion});
    // Anything but "fresh": true takes the cached failure; no body is refused for it.
    for (const char* body : {"GET", "{}", R"({"fresh":false})", R"({"fresh":"yes"})", "not json", "null"})
        EXPECT_TRUE(news(body).as_object().contains("error")) << body;
    EXPECT_EQ(site_.allHits(), 2);

    const json::value retried = news(R"({"Fresh":true})");
    EXPECT_FALSE(retried.as_object().contains("error"));
    EXPECT_EQ(retried.at("latest").as_string(), "1.2.0");
    EXPECT_EQ(site_.allHits(), 4);
    // The success is cached: the next checks of either kind are answered by it.
    EXPECT_EQ(news(R"({"fresh":true})").at("latest").as_string(), "1.2.0");
    EXPECT_EQ(news("GET").at("latest").as_string(), "1.2.0");
    EXPECT_EQ(site_.allHits(), 4);
}

TEST_F(NewsRoutes, AdSeenBodies) {
    struct Case {
        const char* body;
        unsigned status;
    };
    const Case cases[] = {
        {R"({"id":"a"})", 200}, {"null", 200},     {"{}", 200},          {R"({"id":null})", 200},
        {R"({"id":7})", 400},   {R"(["a"])", 400}, {"not json", 400},    {R"({"id":true})", 400},
    };
    for (const Case& c : cases) {
        auto a = call("/api/adseen", c.body);
        ASSERT_TRUE(a) << c.body;
        EXPECT_EQ(a->status, c.status) << c.body;
        if (c.status == 400) {
            EXPECT_EQ(a->body, "{\"error\":\"המידע שנשלח לא תקין\"}\n") << c.body;
        }
    }
    // GET reads an empty body, which is no JSON.
    EXPECT_EQ(test::request(port_, "GET", "/api/adseen", shared_.token)->status, 400);
    // Only "a" was recorded, and the acceptance of the terms is kept beside it.
    const auto p = svc::readPrefs();
    EXPECT_EQ(p.seen.size(), 1u);
    EXPECT_TRUE(p.seen.count("a"));
    EXPECT_FALSE(p.accepted);
}

TEST_F(NewsRoutes, AdSeenKeepsTheOtherPreferencesAndReportsAFailedSave) {
    ASSERT_TRUE(svc::savePrefs(true, {{"old", true}}));
    EXPECT_EQ(call("/api/adseen", R"({"id":"new"})")->status, 200);
    const auto p = svc::readPrefs();
    EXPECT_TRUE(p.accepted);
    EXPECT_EQ(p.seen.size(), 2u);

    // The data folder cannot be written: the file system's own words come back.
    const fs::path dir = svc::configDir();
    fs::remove_all(dir);
    fs::create_directories(dir.parent_path());
    { std::ofstream(dir) << "a file where the folder should be"; }
    auto a = call("/api/adseen", R"({"id":"x"})");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 400);
    EXPECT_NE(a->body.find("\"error\""), std::string::npos);
    fs::remove(dir);
}

TEST_F(NewsRoutes, TokenIsRequired) {
    EXPECT_EQ(test::request(port_, "GET", "/api/news", "")->status, 403);
    EXPECT_EQ(test::request(port_, "POST", "/api/adseen", "", R"({"id":"a"})")->status, 403);
    EXPECT_EQ(site_.allHits(), 0);
}

}  // namespace
