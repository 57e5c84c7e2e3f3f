// Preferences: reading "prefs.json" as far as it is sound, and writing it in its one form.
#include "service/prefs.h"

#include "service/files.h"
#include "service/json.h"

#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>

namespace svc {
namespace json = boost::json;

namespace {

// Folds only ASCII letters, so "Seen" matches "seen" ('S' is 83, and 83 + 32 gives 's') while
// bytes of other scripts must be equal as they stand. The length test comes first because the loop
// indexes both texts by the size of a.
bool sameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Fills the record while the parser walks the file, so that a file damaged halfway still
// gives the fields that came before the damage. Keys match exactly or without regard to
// letter case; values of another type are passed over.
struct PrefsReader {
    // Boost.JSON's basic_parser requires these four limits of its handler; the largest size_t
    // means that no limit applies.
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    explicit PrefsReader(Prefs* p) : out(p) {}
    Prefs* out;
    // Objects and arrays both count, so a member of the top object is met at depth 1 and an entry
    // of "seen" at depth 2.
    int depth = 0;
    bool topIsObject = false;
    bool inSeen = false;
    // topKey keeps the last key of depth 1 while nested values are walked; key is the latest key
    // at any depth.
    std::string part, topKey, key;

    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }
    bool on_object_begin(boost::system::error_code&) {
        ++depth;
        if (depth == 1) topIsObject = true;
        // An object inside an array, as in "seen": [{"a": true}], opens at depth 3 and is not
        // taken for the record.
        if (depth == 2 && topIsObject && sameKey(topKey, "seen")) inSeen = true;
        return true;
    }
    bool on_object_end(std::size_t, boost::system::error_code&) {
        // Tested before depth goes down, so closing an object nested inside "seen" (depth 3)
        // leaves the flag set for the entries after it.
        if (depth == 2) inSeen = false;
        --depth;
        return true;
    }
    bool on_array_begin(boost::system::error_code&) { ++depth; return true; }
    bool on_array_end(std::size_t, boost::system::error_code&) { --depth; return true; }
    // The parser may hand over a long or escaped key in pieces; they gather here until on_key
    // brings the last one.
    bool on_key_part(json::string_view s, std::size_t, boost::system::error_code&) {
        part.append(s.data(), s.size());
        return true;
    }
    bool on_key(json::string_view s, std::size_t, boost::system::error_code&) {
        part.append(s.data(), s.size());
        key = validUtf8(part);
        // Without this the next key would begin with the text of this one.
        part.clear();
        if (depth == 1) topKey = key;
        return true;
    }
    bool on_string_part(json::string_view, std::size_t, boost::system::error_code&) { return true; }
    bool on_string(json::string_view, std::size_t, boost::system::error_code&) { return true; }
    bool on_number_part(json::string_view, boost::system::error_code&) { return true; }
    bool on_int64(std::int64_t, json::string_view, boost::system::error_code&) { return true; }
    bool on_uint64(std::uint64_t, json::string_view, boost::system::error_code&) { return true; }
    bool on_double(double, json::string_view, boost::system::error_code&) { return true; }
    bool on_bool(bool b, boost::system::error_code&) {
        if (depth == 1 && topIsObject && sameKey(topKey, "accepted")) out->accepted = b;
        // A repeated id takes its last value, and a second "seen" object adds to the first. Ids
        // keep their letter case, unlike the two field names.
        if (depth == 2 && inSeen) out->seen[key] = b;
        return true;
    }
    bool on_null(boost::system::error_code&) { return true; }
    bool on_comment_part(json::string_view, boost::system::error_code&) { return true; }
    bool on_comment(json::string_view, boost::system::error_code&) { return true; }
};

std::string quoted(const std::string& s) { return JsonText::of(json::value(json::string(s))).text(); }

}  // namespace

std::mutex& prefsLock() {
    static std::mutex lock;
    return lock;
}

Prefs loadPrefs() {
    Prefs prefs;
    const auto text = readFile(configDir() / "prefs.json");
    if (!text) return prefs;
    // A lone surrogate escape (a hand edit) spoils one character, not the rest of the file.
    const std::string fixed = withoutLoneSurrogates(*text);
    const std::string_view checked = fixed.empty() ? std::string_view(*text) : std::string_view(fixed);
    json::basic_parser<PrefsReader> parser(parseOptions(), &prefs);
    boost::system::error_code ec;
    // The false says that no more input follows. The error is left unread on purpose: for a file
    // cut off after {"accepted": true, "seen": {"a": true, both values are already in prefs.
    parser.write_some(false, checked.data(), checked.size(), ec);
    return prefs;
}

std::string prefsText(const Prefs& prefs) {
    std::string out = "{\n \"accepted\": ";
    out += prefs.accepted ? "true" : "false";
    if (!prefs.seen.empty()) {
        out += ",\n \"seen\": {";
        bool first = true;
        for (const auto& [id, value] : prefs.seen) {
            // The comma goes before each entry but the first, so none trails after the last.
            out += first ? "\n  " : ",\n  ";
            first = false;
            out += quoted(id) + ": " + (value ? "true" : "false");
        }
        out += "\n }";
    }
    out += "\n}";
    return out;
}

json::object prefsJson(const Prefs& prefs) {
    json::object o;
    o["accepted"] = prefs.accepted;
    // Leaves "seen" out under the same condition as prefsText, so both forms have the same
    // members.
    if (!prefs.seen.empty()) {
        std::vector<std::pair<std::string, json::value>> members;
        for (const auto& [id, value] : prefs.seen) members.emplace_back(id, value);
        o["seen"] = sortedObject(std::move(members));
    }
    return o;
}

// Takes no lock itself. The text is built from these two fields alone, so other members that
// loadPrefs passed over are not carried into it.
std::expected<void, std::string> savePrefs(bool accepted, const Seen& seen) {
    return writeFileSafe(configDir() / "prefs.json", prefsText(Prefs{accepted, seen}));
}

Prefs readPrefs() {
    std::lock_guard hold(prefsLock());
    return loadPrefs();
}

std::expected<void, std::string> changePrefs(const std::function<void(Prefs&)>& change) {
    std::lock_guard hold(prefsLock());
    Prefs prefs = loadPrefs();
    // Runs with the lock held, and std::mutex is not recursive: change must not call readPrefs or
    // changePrefs. If it throws, the lock is released and nothing is written.
    change(prefs);
    return savePrefs(prefs.accepted, prefs.seen);
}

}  // namespace svc
