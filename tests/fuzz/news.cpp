// What the site sends: the version file and the announcement file, as fetched bodies.
// Checks: nothing throws or crashes; every text that reaches the page is valid UTF-8; a link
// that is not https never reaches the page; the answer of /api/news is valid JSON without
// markup characters; the version order is a strict order.
#include "check.h"
#include "news/news.h"
#include "service/json.h"

#include <boost/json.hpp>

#include <string>

namespace {

bool isValidUtf8(std::string_view s) { return svc::validUtf8(s) == s; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view body = asText(data, size);

    // Both ways a fetch may end: whole, or cut at the read limit.
    for (const bool cut : {false, true}) {
        const auto first = news::firstJson(body, cut);
        if (!first) continue;
        FUZZ_CHECK(svc::firstValue(*first).has_value(), "firstJson gave what is not a JSON value");
        if (cut) {
            const std::size_t end = std::size_t(first->data() - body.data()) + first->size();
            FUZZ_CHECK(end < body.size() || first->front() == '{' || first->front() == '[' || first->front() == '"',
                       "a word or number that reaches the cut was taken as whole");
        }
    }

    news::News answer;
    if (const auto version = news::readVersion(body)) {
        FUZZ_CHECK(isValidUtf8(version->version) && isValidUtf8(version->url) && isValidUtf8(version->notes),
                   "version fields are not UTF-8");
        answer.latest = version->version;
        answer.url = version->url;
        answer.notes = version->notes;
        answer.newer = news::newerThan(version->version, "1.0.0");
    }

    const auto ads = news::readAds(body);
    for (const auto& ad : ads)
        for (const std::string* field : {&ad.id, &ad.title, &ad.body, &ad.text, &ad.link, &ad.linkText, &ad.label, &ad.until})
            FUZZ_CHECK(isValidUtf8(*field), "announcement field is not UTF-8");

    answer.ads = news::pickAds(ads, "2026-07-01");
    FUZZ_CHECK(answer.ads.size() <= ads.size(), "more announcements picked than read");
    for (const auto& ad : answer.ads) {
        FUZZ_CHECK(!ad.id.empty(), "a picked announcement without an id");
        FUZZ_CHECK(ad.id.size() < news::longSeenKey, "a picked id too long to be remembered as seen");
        FUZZ_CHECK(!ad.title.empty() || !ad.text.empty(), "a picked announcement without title and text");
        FUZZ_CHECK(ad.link.empty() || ad.link.starts_with("https://"), "a link that is not https");
        FUZZ_CHECK(ad.until.empty() || ad.until >= "2026-07-01", "an announcement past its day");
    }

    const auto text = news::toJson(answer).text();
    FUZZ_CHECK(text.find_first_of("<>&") == std::string::npos, "the news answer holds a markup character");
    boost::system::error_code ec;
    (void)boost::json::parse(text, ec);
    FUZZ_CHECK(!ec, "the news answer is not JSON");

    // The version order, on the two halves of the input.
    const std::size_t cut = body.find('\n');
    const std::string_view a = body.substr(0, cut);
    const std::string_view b = cut == std::string_view::npos ? std::string_view() : body.substr(cut + 1);
    FUZZ_CHECK(!news::newerThan(a, a), "a version is newer than itself");
    FUZZ_CHECK(!(news::newerThan(a, b) && news::newerThan(b, a)), "two versions are each newer than the other");
    return 0;
}
