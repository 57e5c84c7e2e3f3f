// The user's preferences ("prefs.json" in the data folder): the accepted first-run terms and
// the announcements the user closed. Every read-modify-write holds prefsLock().
#pragma once

#include <boost/json/fwd.hpp>

#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace svc {

// Announcement ids to true, in sorted order (looked up by string_view too).
using Seen = std::map<std::string, bool, std::less<>>;

struct Prefs {
    bool accepted = false;             // "accepted"
    Seen seen;            // "seen": announcement ids the user closed
};

// The one preferences lock of the process. Hold it from loadPrefs to the end of savePrefs
// when changing the record; a plain reader holds it around loadPrefs only.
std::mutex& prefsLock();

// The record in "prefs.json"; never fails. A missing or unreadable file gives the empty
// record; a damaged one gives what was read before the damage.
Prefs loadPrefs();

// Writes the record with writeFileSafe; the error is the file system's own words.
std::expected<void, std::string> savePrefs(bool accepted, const Seen& seen);

// loadPrefs under the preferences lock, for a reader that changes nothing.
Prefs readPrefs();

// One whole read-modify-write under the preferences lock: load, change, save (saved even
// when change did nothing). The error of the save, or nothing.
std::expected<void, std::string> changePrefs(const std::function<void(Prefs&)>& change);

// The stored form: indented one space per level, keys in record order, map keys sorted,
// "seen" left out when empty, no line feed at the end.
std::string prefsText(const Prefs& prefs);

// The record as a JSON object: {"accepted": ...} plus "seen" when it has entries.
boost::json::object prefsJson(const Prefs& prefs);

}  // namespace svc
