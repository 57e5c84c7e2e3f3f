// The request body decoder and the JSON helpers around it, fed any bytes.
// Checks: nothing throws or crashes; what is read back is valid UTF-8 and valid JSON where it
// must be; the envelope never holds a markup character; a failure is the invalid-data message.
#include "check.h"
#include "service/json.h"

#include <boost/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

bool isValidUtf8(std::string_view s) { return svc::validUtf8(s) == s; }

bool hasMarkup(std::string_view s) { return s.find_first_of("<>&") != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view body = asText(data, size);

    // The surrogate rewrite keeps every offset: same length, or nothing to rewrite.
    const std::string fixed = svc::withoutLoneSurrogates(body);
    FUZZ_CHECK(fixed.empty() || fixed.size() == body.size(), "surrogate rewrite changed the length");

    // The UTF-8 cleaner gives valid UTF-8, is stable, and agrees with the character reader.
    const std::string clean = svc::validUtf8(body);
    FUZZ_CHECK(svc::validUtf8(clean) == clean, "validUtf8 is not stable");
    for (std::size_t i = 0; i < clean.size();) {
        char32_t cp = 0;
        const std::size_t len = svc::utf8At(clean, i, cp);
        FUZZ_CHECK(len >= 1 && len <= 4, "cleaned text holds a byte that starts no character");
        i += len;
    }

    const std::string safe = svc::scriptSafe(body);
    FUZZ_CHECK(safe.find('<') == std::string::npos, "scriptSafe left a \"<\"");

    // The first value: a slice of the body that is itself one whole JSON value.
    const auto first = svc::firstValue(body);
    if (first) {
        FUZZ_CHECK(!first->empty(), "empty first value");
        FUZZ_CHECK(first->data() >= body.data() && first->data() + first->size() <= body.data() + body.size(),
                   "first value is not a slice of the body");
        const auto again = svc::firstValue(*first);
        FUZZ_CHECK(again && *again == *first, "the first value does not read as itself");
        // The stored form of a valid value is valid JSON without markup characters.
        const std::string fixedFirst = svc::withoutLoneSurrogates(*first);
        boost::system::error_code ec;
        const boost::json::value v =
            boost::json::parse(fixedFirst.empty() ? *first : std::string_view(fixedFirst), ec, {}, svc::parseOptions());
        FUZZ_CHECK(!ec, "Boost.JSON refuses a value firstValue took");
        if (v.is_object() || v.is_array() || v.is_string()) {
            const auto raw = svc::JsonText::raw(fixedFirst.empty() ? *first : std::string_view(fixedFirst));
            FUZZ_CHECK(!hasMarkup(raw.text()), "raw JSON text holds a markup character");
        }
        // Deep values are refused by serialize's own recursion only past the parse limit.
        if (isValidUtf8(*first)) {
            const auto text = svc::JsonText::of(v);
            FUZZ_CHECK(!hasMarkup(text.text()), "JSON text holds a markup character");
        }
    } else {
        FUZZ_CHECK(first.error() == svc::invalidData, "firstValue failed with another message");
    }

    // A record with a slot of every kind.
    std::string name;
    svc::Raw raw;
    std::optional<std::vector<std::string>> parts;
    std::optional<std::int64_t> number;
    bool flag = false;
    const auto decoded = svc::decodeBody(body, {{"name", &name}, {"data", &raw}, {"parts", &parts},
                                                {"n", &number}, {"flag", &flag}});
    if (!decoded) {
        FUZZ_CHECK(decoded.error() == svc::invalidData, "decodeBody failed with another message");
        return 0;
    }
    FUZZ_CHECK(first.has_value(), "decodeBody took a body without a JSON value");
    FUZZ_CHECK(isValidUtf8(name), "a text slot holds bytes that are not UTF-8");
    if (parts)
        for (const auto& p : *parts) FUZZ_CHECK(isValidUtf8(p), "a list slot holds bytes that are not UTF-8");
    if (raw.text) {
        // A raw member is kept byte for byte: exactly one JSON value.
        const auto value = svc::firstValue(*raw.text);
        FUZZ_CHECK(value && *value == *raw.text, "a raw member is not one whole JSON value");
    }
    return 0;
}
