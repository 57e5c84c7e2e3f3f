// The JSON envelope every answer is written in, and the shared reader of request bodies.
#pragma once

#include <boost/json/fwd.hpp>
#include <boost/json/parse_options.hpp>

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace svc {

// The message for a request body that cannot be read into its record.
inline constexpr std::string_view invalidData = "המידע שנשלח לא תקין";

// Options for every parse of outside JSON: deep nesting is allowed up to a sane bound, and
// bytes that are not UTF-8 are taken in (strings read from them get U+FFFD instead).
boost::json::parse_options parseOptions();

// Browsers write a lone UTF-16 surrogate (half an emoji cut by a length limit) as a \uD8xx
// escape, which Boost.JSON refuses. Such escapes are rewritten to \ufffd, of the same length,
// so that offsets into the copy are offsets into the original. Gives empty when none occur.
std::string withoutLoneSurrogates(std::string_view text);

// Answer text in envelope form: compact JSON with "<", ">" and "&" written as \u003c,
// \u003e and \u0026, so an answer can never be taken for markup.
class JsonText {
public:
    // Objects keep their members' order: records are built in field order and maps are
    // built with sorted keys (see sortedObject).
    static JsonText of(const boost::json::value& v);
    // A JSON text already known to be valid, compacted without touching its tokens: a
    // stored number such as 299.70 stays 299.70.
    static JsonText raw(std::string_view validJson);
    // An object of members in the given order.
    static JsonText object(std::initializer_list<std::pair<std::string_view, JsonText>> members);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// An object with the map's keys in sorted order, as maps are written.
boost::json::object sortedObject(std::vector<std::pair<std::string, boost::json::value>> members);

// The answer body: the text followed by one line feed.
std::string envelope(const JsonText& t);

// Escapes "<" and U+2028/U+2029 so that JSON can stand inside a script element.
std::string scriptSafe(std::string_view json);

// Replaces bytes that are not UTF-8 by U+FFFD, as text read from outside JSON is kept.
std::string validUtf8(std::string_view s);

// The length (1 to 4) of the well-formed UTF-8 character that starts at s[i], its code point in
// cp; 0 when the bytes there start none (a stray byte, an overlong form, a surrogate, past U+10FFFF).
std::size_t utf8At(std::string_view s, std::size_t i, char32_t& cp);

// The first JSON value of text, without the white space around it; anything after it is
// ignored. Fails on an empty or malformed text.
std::expected<std::string_view, std::string> firstValue(std::string_view text);

// A raw JSON member: the bytes exactly as posted; absent when the key was missing.
struct Raw {
    std::optional<std::string> text;
};

// Where one key of a request record goes.
using Slot = std::variant<std::string*, Raw*, std::optional<std::vector<std::string>>*,
                          std::optional<std::int64_t>*, bool*>;
struct Key {
    std::string_view name;
    Slot slot;
};

// Reads the first JSON value of body into the record's keys. Keys match exactly or else
// without regard to letter case; unknown keys are ignored; a null leaves a key as it is; a
// value of the wrong type, malformed JSON or an empty body fails with the invalid-data message.
std::expected<void, std::string> decodeBody(std::string_view body, std::initializer_list<Key> keys);

}  // namespace svc
