// The JSON envelope and the request-body reader. Parsing is Boost.JSON's; the small scanner
// here only finds where the members of an already validated object begin and end, because
// Boost.JSON reports no source offsets and raw members must be kept byte for byte.
#include "service/json.h"

#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>

namespace svc {
namespace json = boost::json;

namespace {

// Deep enough for any real document, and as deep as browsers' own JSON goes in practice.
constexpr std::size_t maxDepth = 10000;

// Validates without building a tree: memory stays flat however large or deep the value.
struct NullHandler {
    // The cast turns -1 into the largest size_t, so the handler sets no practical bound on sizes.
    // Nesting is still bounded, by max_depth in parseOptions.
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);
    // Returning true tells the parser to go on; a false would stop it. Since the callbacks drop
    // what they get, firstValue learns the outcome from the parser's error code and done() alone.
    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }
    bool on_object_begin(boost::system::error_code&) { return true; }
    bool on_object_end(std::size_t, boost::system::error_code&) { return true; }
    bool on_array_begin(boost::system::error_code&) { return true; }
    bool on_array_end(std::size_t, boost::system::error_code&) { return true; }
    bool on_key_part(json::string_view, std::size_t, boost::system::error_code&) { return true; }
    bool on_key(json::string_view, std::size_t, boost::system::error_code&) { return true; }
    bool on_string_part(json::string_view, std::size_t, boost::system::error_code&) { return true; }
    bool on_string(json::string_view, std::size_t, boost::system::error_code&) { return true; }
    bool on_number_part(json::string_view, boost::system::error_code&) { return true; }
    bool on_int64(std::int64_t, json::string_view, boost::system::error_code&) { return true; }
    bool on_uint64(std::uint64_t, json::string_view, boost::system::error_code&) { return true; }
    bool on_double(double, json::string_view, boost::system::error_code&) { return true; }
    bool on_bool(bool, boost::system::error_code&) { return true; }
    bool on_null(boost::system::error_code&) { return true; }
    bool on_comment_part(json::string_view, boost::system::error_code&) { return true; }
    bool on_comment(json::string_view, boost::system::error_code&) { return true; }
};

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Takes only digits that passed isHex and checks nothing itself. Setting bit 0x20 folds "D" onto
// "d", so both cases take one path: "d83d" goes 13, 216, 3459, 55357, which is 0xD83D.
int hexValue(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    return v;
}

// Where the value that starts at i ends, in a text already known to be valid JSON.
std::size_t valueEnd(std::string_view t, std::size_t i) {
    // Gives the index just past the closing quote: for "a\"b" with its quotes, starting at 0, the
    // escaped quote at 3 is passed over and the result is 6.
    auto stringEnd = [&](std::size_t j) {  // j at the opening quote
        for (++j; j < t.size(); ++j) {
            if (t[j] == '\\') ++j;
            else if (t[j] == '"') return j + 1;
        }
        return t.size();
    };
    // Reads without a bounds test, so i must lie inside the text.
    const char c = t[i];
    if (c == '"') return stringEnd(i);
    if (c == '{' || c == '[') {
        // One counter serves both bracket kinds, because validated text already pairs them
        // correctly. In [{"a":1}] it goes 1, 2, 1 and reaches 0 at index 8, so the result is 9.
        std::size_t depth = 0;
        for (std::size_t j = i; j < t.size();) {
            const char d = t[j];
            // Strings are jumped whole; a bracket inside one would otherwise upset the count.
            if (d == '"') {
                j = stringEnd(j);
                continue;
            }
            if (d == '{' || d == '[') ++depth;
            // The decrement runs only for a closing bracket, because && stops before it for other
            // characters.
            if ((d == '}' || d == ']') && --depth == 0) return j + 1;
            ++j;
        }
        return t.size();
    }
    // What remains is a number, true, false or null. Letters cover the words and the exponent, the
    // signs and the point cover -1.5e+3, and a comma, bracket or space ends the run. The cast
    // matters because isalnum is undefined for negative char values.
    std::size_t j = i;
    while (j < t.size() && (std::isalnum(static_cast<unsigned char>(t[j])) || t[j] == '-' ||
                            t[j] == '+' || t[j] == '.'))
        ++j;
    return j;
}

// May return t.size(), so a caller has to test the bound before reading at the result.
std::size_t skipSpace(std::string_view t, std::size_t i) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
    return i;
}

// A small valid JSON text (one token or a shallow value) as a tree.
json::value parseSmall(std::string_view text) {
    // An empty result means nothing was rewritten, and then the original is parsed. The copy needs
    // a name because the view handed to the parser points into it. This form of parse throws on
    // malformed text, so callers pass slices of a text that firstValue has accepted.
    const std::string fixed = withoutLoneSurrogates(text);
    return json::parse(fixed.empty() ? text : std::string_view(fixed), {}, parseOptions());
}

// The sizes are compared first, since std::equal with three iterators would read past a shorter b.
// Only ASCII letters are folded; other bytes must match exactly.
bool equalFold(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

using Fail = std::unexpected<std::string>;

// Expects one whole value with no white space around it, and not empty, since front() is read. The
// pointer type held by the slot selects the branch. Each type check comes before the assignment,
// so a value of the wrong type leaves the target as it was.
std::expected<void, std::string> store(const Slot& slot, std::string_view value) {
    const bool isNull = value == "null";
    return std::visit(
        [&](auto* target) -> std::expected<void, std::string> {
            using T = std::remove_pointer_t<decltype(target)>;
            // Raw comes before the null test: a posted null is kept as the text "null", which a
            // reader can tell from a missing key, where the optional stays empty.
            if constexpr (std::is_same_v<T, Raw>) {
                target->text = std::string(value);
                return {};
            } else {
                if (isNull) return {};  // a null leaves the field as it is
                if constexpr (std::is_same_v<T, std::string>) {
                    // The check comes first because as_string throws on other kinds. Afterwards
                    // validUtf8 replaces the bad bytes that parseOptions lets through.
                    if (value.front() != '"') return Fail(std::string(invalidData));
                    *target = validUtf8(parseSmall(value).as_string());
                } else if constexpr (std::is_same_v<T, bool>) {
                    if (value != "true" && value != "false") return Fail(std::string(invalidData));
                    *target = value == "true";
                } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
                    // The first character rules out strings, lists and objects before a tree is
                    // built for them.
                    if (value.front() != '-' && !std::isdigit(static_cast<unsigned char>(value.front())))
                        return Fail(std::string(invalidData));
                    const json::value v = parseSmall(value);
                    // Boost.JSON gives an int64 only for a whole number in range: 12 is taken,
                    // while 12.0 arrives as a double and 9223372036854775808 as a uint64, and both
                    // fail.
                    if (!v.is_int64()) return Fail(std::string(invalidData));
                    *target = v.as_int64();
                } else {  // a list of texts, read element by element without building deep trees
                    if (value.front() != '[') return Fail(std::string(invalidData));
                    // Filled apart and moved over at the end, so a bad element leaves the old list
                    // in place. An empty [] still sets the optional, to a list without elements.
                    std::vector<std::string> list;
                    std::size_t i = skipSpace(value, 1);
                    // For ["a", null] the first item spans 1 to 4, the comma and space lead to 6,
                    // and the null ends at 10, where the closing bracket stops the loop.
                    while (i < value.size() && value[i] != ']') {
                        const std::size_t end = valueEnd(value, i);
                        const std::string_view item = value.substr(i, end - i);
                        // A null element becomes an empty text, so the elements after it keep
                        // their positions.
                        if (item == "null") list.emplace_back();
                        else if (item.front() == '"') list.push_back(validUtf8(parseSmall(item).as_string()));
                        else return Fail(std::string(invalidData));
                        i = skipSpace(value, end);
                        if (i < value.size() && value[i] == ',') i = skipSpace(value, i + 1);
                    }
                    *target = std::move(list);
                }
                return {};
            }
        },
        slot);
}

// Appends to out, which lets JsonText::object escape a key in the middle of its text. The reserve
// is only a lower bound, as each escape turns one byte into six: a<b grows from 3 bytes to 8. A
// JSON reader decodes the escapes back to the same characters.
void escapeHtmlInto(std::string& out, std::string_view json) {
    out.reserve(out.size() + json.size());
    for (char c : json) {
        switch (c) {
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default: out += c;
        }
    }
}

}  // namespace

// The scan reads t throughout and writes only to out; the indexes fit both because a replacement
// keeps the length.
std::string withoutLoneSurrogates(std::string_view t) {
    std::string out;
    auto escapeAt = [&](std::size_t i) -> int {  // the \uXXXX value at i, or -1
        // The length test also covers the look-ahead call at i + 6, which may lie past the end.
        if (i + 6 > t.size() || t[i] != '\\' || t[i + 1] != 'u') return -1;
        for (std::size_t k = 2; k < 6; ++k)
            if (!isHex(t[i + k])) return -1;
        return hexValue(t.substr(i + 2, 4));
    };
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '\\' || i + 1 >= t.size()) continue;
        if (t[i + 1] != 'u') {
            ++i;  // a two-character escape; its second character is not a backslash to look at
            continue;
        }
        const int u = escapeAt(i);
        if (u < 0) continue;
        const int next = escapeAt(i + 6);
        if (u >= 0xD800 && u <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            i += 11;  // a proper pair
            continue;
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            // The copy is made at the first replacement, so a text without lone surrogates costs
            // no allocation.
            if (out.empty()) out.assign(t);
            out.replace(i + 2, 4, "fffd");
        }
        i += 5;
    }
    return out;
}

// firstValue and parseSmall must share these options: a slice of a text that passed the first has
// to pass the second too, which throws on an error.
json::parse_options parseOptions() {
    json::parse_options o;
    o.max_depth = maxDepth;
    o.allow_invalid_utf8 = true;
    return o;
}

JsonText JsonText::of(const json::value& v) {
    JsonText t;
    // "<", ">" and "&" can stand only inside strings in serialised JSON, so a pass over the
    // whole text escapes exactly the characters inside strings.
    escapeHtmlInto(t.text_, json::serialize(v));
    return t;
}

// Works by characters, not by a parsed tree, so number tokens keep their spelling: { "a" : 1.50 }
// becomes {"a":1.50}. White space is dropped only outside strings.
JsonText JsonText::raw(std::string_view valid) {
    JsonText t;
    t.text_.reserve(valid.size());
    bool inString = false;
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const char c = valid[i];
        if (inString) {
            // An escape is copied as a pair, so \" does not end the string. Skipping the switch
            // loses nothing, as valid JSON has no "<", ">" or "&" right after a backslash.
            if (c == '\\' && i + 1 < valid.size()) {
                t.text_ += c;
                t.text_ += valid[++i];
                continue;
            }
            if (c == '"') inString = false;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            continue;
        } else if (c == '"') {
            inString = true;
        }
        switch (c) {
            case '<': t.text_ += "\\u003c"; break;
            case '>': t.text_ += "\\u003e"; break;
            case '&': t.text_ += "\\u0026"; break;
            default: t.text_ += c;
        }
    }
    return t;
}

// Values are appended untouched because a JsonText is already escaped; escaping happens here for
// the keys alone. Keys are not compared, so a repeated one is written twice. An empty list gives
// {}.
JsonText JsonText::object(std::initializer_list<std::pair<std::string_view, JsonText>> members) {
    JsonText t;
    t.text_ = "{";
    bool first = true;
    for (const auto& [key, value] : members) {
        if (!first) t.text_ += ',';
        first = false;
        escapeHtmlInto(t.text_, json::serialize(json::string_view(key.data(), key.size())));
        t.text_ += ':';
        t.text_ += value.text_;
    }
    t.text_ += '}';
    return t;
}

// Keys sort by byte value, so "B" comes before "a". The stable sort keeps equal keys in their
// given order, and since assignment overwrites, the last of them wins. The order lasts because a
// Boost.JSON object keeps insertion order.
json::object sortedObject(std::vector<std::pair<std::string, json::value>> members) {
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    json::object o;
    for (auto& [k, v] : members) o[k] = std::move(v);
    return o;
}

std::string envelope(const JsonText& t) { return t.text() + "\n"; }

std::string scriptSafe(std::string_view j) {
    std::string out;
    out.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
        if (j[i] == '<') {
            out += "\\u003c";
        } else if (j[i] == '\xE2' && i + 2 < j.size() && j[i + 1] == '\x80' &&
                   (j[i + 2] == '\xA8' || j[i + 2] == '\xA9')) {
            out += j[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += j[i];
        }
    }
    return out;
}

// i must be below s.size(). Use cp only when the result is not 0, since a failed attempt may leave
// a partial value in it.
std::size_t utf8At(std::string_view s, std::size_t i, char32_t& cp) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char c = p[i];
    std::size_t len = 0;
    char32_t min = 0;
    if (c < 0x80) { cp = c; return 1; }
    // The lead byte fixes the length, and min is the smallest code point that needs that length.
    // Continuation bytes, C0, C1 and F5 upwards match no range and leave len at 0.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; min = 0x10000; }
    if (len == 0 || i + len > s.size()) return 0;
    // Each continuation byte adds six bits: D7 90 starts as 0x17, and shifting it and adding 0x10
    // gives 0x5D0.
    for (std::size_t k = 1; k < len; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Refuses what the bit patterns alone let through: E0 80 80 is an overlong 0, ED A0 80 is the
    // surrogate D800, and F4 90 80 80 is 0x110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// A cut-off sequence gives one replacement per byte: E2 80 at the end becomes two U+FFFD. The
// result can be up to three times as long as the input.
std::string validUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        if (const std::size_t len = utf8At(s, i, cp)) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";  // one replacement character per byte that starts no character
            ++i;
        }
    }
    return out;
}

// The result is a view into text, not into the rewritten copy, so text must outlive it and lone
// surrogate escapes stay as posted. Success means at least one character, which lets decodeBody
// call front().
std::expected<std::string_view, std::string> firstValue(std::string_view text) {
    const std::string fixed = withoutLoneSurrogates(text);
    const std::string_view checked = fixed.empty() ? text : std::string_view(fixed);
    json::basic_parser<NullHandler> p(parseOptions());
    boost::system::error_code ec;
    // The false says no more input follows, so a number at the very end counts as complete.
    // write_some stops after the first value instead of failing on what follows it.
    const std::size_t used = p.write_some(false, checked.data(), checked.size(), ec);
    if (ec || !p.done()) return Fail(std::string(invalidData));
    const std::size_t begin = skipSpace(text, 0);
    std::size_t end = used;
    // The parser may also have consumed white space after the value. For "  12  x" begin is 2 and
    // end moves back to 4, which leaves 12.
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' ||
                           text[end - 1] == '\r'))
        --end;
    return text.substr(begin, end - begin);
}

// Members are stored as they are met, so on a failure those before it have already been written. A
// repeated key is stored again over the earlier value, unless the later one is null.
std::expected<void, std::string> decodeBody(std::string_view body, std::initializer_list<Key> keys) {
    const auto value = firstValue(body);
    if (!value) return Fail(value.error());
    const std::string_view v = *value;
    if (v == "null") return {};  // nothing to read, nothing wrong
    if (v.front() != '{') return Fail(std::string(invalidData));
    for (std::size_t i = skipSpace(v, 1); i < v.size() && v[i] != '}';) {
        const std::size_t keyEnd = valueEnd(v, i);
        const std::string name = validUtf8(parseSmall(v.substr(i, keyEnd - i)).as_string());
        std::size_t at = skipSpace(v, skipSpace(v, keyEnd) + 1);  // past the colon
        const std::size_t end = valueEnd(v, at);
        const Key* match = nullptr;
        for (const Key& k : keys)
            if (k.name == name) match = &k;
        // Letter case is ignored only after the exact pass finds nothing, so keys that differ only
        // in case stay distinct. Among several loose matches the first in the list wins.
        if (!match)
            for (const Key& k : keys)
                if (equalFold(k.name, name)) { match = &k; break; }
        // The slice runs from the value's first character to its end, which meets store's need for
        // a non-empty value without white space.
        if (match)
            if (auto r = store(match->slot, v.substr(at, end - at)); !r) return r;
        i = skipSpace(v, end);
        if (i < v.size() && v[i] == ',') i = skipSpace(v, i + 1);
    }
    return {};
}

}  // namespace svc
