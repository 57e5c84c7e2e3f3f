// The storage routes. The host never looks inside the data document: posted texts are kept
// byte for byte (the first JSON value of the body) and handed back as JSON values.
#include "storage/storage.h"

#include "platform/platform.h"
#include "service/app.h"
#include "service/files.h"
#include "service/json.h"
#include "service/log.h"
#include "service/prefs.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace storage {
namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

constexpr std::string_view notFoundText = "לא נמצא";

using Fail = std::unexpected<std::string>;

// Guards saves of "data.json", the daily backup and trimming.
std::mutex dataLock;

// The first JSON value of the body, exactly as posted.
std::expected<std::string_view, std::string> postedValue(svc::Request& r) {
    const auto body = r.readBody();
    if (!body) return Fail(std::string(svc::invalidData));
    return svc::firstValue(*body);
}

// True when text is one whole JSON value (white space around it allowed).
bool oneValue(std::string_view text) {
    const auto value = svc::firstValue(text);
    if (!value) return false;
    const std::size_t end = static_cast<std::size_t>(value->data() - text.data()) + value->size();
    for (std::size_t i = end; i < text.size(); ++i) {
        const char c = text[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    }
    return true;
}

// The stored text when it is one whole JSON value.
std::optional<std::string> storedJson(const fs::path& path) {
    auto read = platform::readRegularFile(path, campFileLimit);
    std::optional<std::string> text;
    if (read) text = std::move(*read);
    if (!text || !oneValue(*text)) return std::nullopt;
    return text;
}

fs::path dayBackup(const std::string& day) { return svc::backupDir() / platform::fromUtf8("data-" + day + ".json"); }

// The names in a folder as UTF-8; empty when the folder is missing or unreadable.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) names.push_back(platform::toUtf8(it->path().filename()));
    return names;
}

svc::JsonText pathAnswer(const fs::path& path) {
    json::object o;
    o["path"] = svc::validUtf8(platform::toUtf8(path));
    return svc::JsonText::of(o);
}

}  // namespace

std::string dayKey(const std::tm& local) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

bool isDayForm(std::string_view day) {
    if (day.size() != 10) return false;
    for (std::size_t i = 0; i < day.size(); ++i) {
        const bool hyphen = i == 4 || i == 7;
        if (hyphen ? day[i] != '-' : (day[i] < '0' || day[i] > '9')) return false;
    }
    return true;
}

std::optional<std::string_view> backupDay(std::string_view name) {
    constexpr std::string_view head = "data-", tail = ".json";
    if (name.size() != head.size() + 10 + tail.size() || !name.starts_with(head) || !name.ends_with(tail))
        return std::nullopt;
    const std::string_view day = name.substr(head.size(), 10);
    if (!isDayForm(day)) return std::nullopt;
    return day;
}

namespace {

// True for a regular file (never a link or a folder) last written on a day before today.
bool regularFileOfEarlierDay(const fs::path& path, std::string_view today) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec)) || ec) return false;
    const auto when = platform::modifiedTime(path);
    return when && dayKey(platform::localTime(*when)) < today;
}

}  // namespace

void trimBackups(std::string_view today) {
    const fs::path folder = svc::backupDir();
    std::vector<std::string> names;
    for (auto& n : namesIn(folder)) {
        if (backupDay(n)) {
            names.push_back(std::move(n));
            continue;
        }
        // What a safe write of a backup leaves when the program is ended before its rename: a
        // backup's name, then the write's own tag and ".tmp" (or ".tmp" alone, from earlier
        // copies). One of an earlier day, by its name and by its last write, belongs to no write
        // still going on (today's may be one of this day's writes).
        const std::size_t tmp = n.find(".json.");
        if (tmp == std::string::npos) continue;
        const std::string_view backup = std::string_view(n).substr(0, tmp + 5);
        const auto day = backupDay(backup);
        if (!day || !svc::isTemporaryOf(n, backup)) continue;
        const fs::path path = folder / platform::fromUtf8(n);
        if (*day < today && regularFileOfEarlierDay(path, today)) {
            std::error_code ec;
            fs::remove(path, ec);
        }
    }
    std::sort(names.begin(), names.end());
    for (std::size_t i = 0; i + keptBackups < names.size(); ++i) {
        std::error_code ec;
        fs::remove(folder / platform::fromUtf8(names[i]), ec);
    }
}

svc::OpResult state(svc::Request&) {
    svc::Prefs prefs = svc::readPrefs();
    auto asValue = [](const std::optional<std::string>& text) {
        return text ? svc::JsonText::raw(*text) : svc::JsonText::raw("null");
    };
    const auto draft = storedJson(svc::configDir() / "draft.json");
    // A camp that is there but cannot be read is a failure the page shows, never "no camp":
    // the page would otherwise save its blank stand-in over it.
    auto data = loadData(std::time(nullptr));
    if (!data) return Fail(data.error());
    const fs::path docs = svc::outputDir();
    const svc::JsonText prefsText = svc::JsonText::of(svc::prefsJson(prefs)), draftText = asValue(draft),
                        dataText = asValue(data->text), folder = svc::JsonText::of(json::string(app::productName)),
                        version = svc::JsonText::of(json::string(app::version)),
                        docsText = svc::JsonText::of(json::string(svc::validUtf8(platform::toUtf8(docs)))),
                        // the output folder as the user's system names it, for the page's messages
                        where = svc::JsonText::of(json::string(svc::validUtf8(platform::shownFolder(docs))));
    if (data->moved.empty())
        return svc::JsonText::object({{"prefs", prefsText}, {"draft", draftText}, {"data", dataText},
                                      {"folder", folder}, {"version", version}, {"docs", docsText},
                                      {"where", where}});
    // Only after a damaged file was moved aside: the page then tells the user and waits.
    return svc::JsonText::object({{"prefs", prefsText}, {"draft", draftText}, {"data", dataText},
                                  {"folder", folder}, {"version", version}, {"docs", docsText},
                                  {"where", where}, {"damaged", svc::JsonText::of(json::string(svc::validUtf8(data->moved)))}});
}

svc::OpResult accept(svc::Request&) {
    auto saved = svc::changePrefs([](svc::Prefs& p) { p.accepted = true; });
    if (!saved) return Fail(saved.error());
    return std::nullopt;
}

namespace {

// Bodies from this size on are checked on a second thread while their bytes are written.
constexpr std::size_t overlapFrom = 1 << 20;

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isJsonSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isJsonSpace(s.back())) s.remove_suffix(1);
    return s;
}

enum class SaveError { invalid, failed };

// The safe write of "data.json" for a large body, under the data lock. Reading the body as
// JSON costs about as much as writing it, so the check runs beside the write of the temporary
// file; the rename happens only after the check passed, and a body that fails it leaves no
// file behind. Gives the stored value's text.
std::expected<std::string_view, SaveError> writeChecked(const fs::path& path, std::string_view body) {
    std::expected<std::string_view, std::string> value = std::unexpected(std::string());
    std::jthread check;
    try {
        check = std::jthread([&] { value = svc::firstValue(body); });
    } catch (const std::exception&) {  // no thread to be had: check first, as for small bodies
        value = svc::firstValue(body);
        if (!value) return std::unexpected(SaveError::invalid);
        if (!svc::writeFileSafe(path, *value)) return std::unexpected(SaveError::failed);
        return *value;
    }
    const std::string_view guess = trimmed(body);  // the value, unless text follows it
    const auto target = svc::writeTarget(path);
    const fs::path temporary = svc::temporaryFor(target.value_or(path));
    bool written = target && (*target == path || svc::presence(target->parent_path()) == svc::Presence::present);
    written = written && platform::makeDirs(target->parent_path());
    written = written && platform::writeFile(temporary, guess, true, true);
    check.join();
    std::error_code ec;
    if (!value) {
        fs::remove(temporary, ec);
        return std::unexpected(SaveError::invalid);
    }
    if (written && (value->data() != guess.data() || value->size() != guess.size()))
        written = bool(platform::writeFile(temporary, *value, true, false));
    if (!written || !platform::replaceFile(temporary, *target, true)) {
        svc::log::write("save of data.json failed");
        fs::remove(temporary, ec);  // a full disk stays full for the next save otherwise
        return std::unexpected(SaveError::failed);
    }
    return *value;
}

}  // namespace

namespace {

// Under the data lock, before "data.json" is replaced: on the first save of a day, the camp as
// it was last saved becomes the backup of that day, so a day's backup holds its last state
// (the first save of the next day is the first moment the host knows that day has ended).
// The old file is read now; checking and writing the copy runs beside the write of the new
// data.json (about as costly), and the caller joins it before it lets go of the lock.
class LastDay {
public:
    explicit LastDay(const std::string& today) {
        if (svc::presence(dayBackup(today)) != svc::Presence::absent) return;  // today has been saved before
        const auto when = platform::modifiedTime(svc::dataPath());
        if (!when) return;  // no camp stored yet
        day_ = dayKey(platform::localTime(*when));
        // A clock set back (a "last day" after today) makes no backup of a day still to come.
        if (!isDayForm(day_) || day_ >= today) return;
        std::error_code ec;
        stamp_ = fs::last_write_time(svc::dataPath(), ec);
        if (ec) return;
        if (auto read = platform::readRegularFile(svc::dataPath(), campFileLimit)) text_ = std::move(*read);
        if (!text_) return;
        try {
            copy_ = std::jthread([this] { keep(); });
        } catch (const std::exception&) {  // no thread to be had: the copy is made here
            keep();
        }
    }
    void join() {
        if (copy_.joinable()) copy_.join();
    }
    ~LastDay() { join(); }

private:
    void keep() {
        if (!oneValue(*text_)) return;  // a damaged file never replaces a sound backup
        if (!svc::writeFileSafe(dayBackup(day_), *text_)) return;
        // The backup shows when that day's work was last saved, not when it was copied.
        std::error_code ec;
        fs::last_write_time(dayBackup(day_), stamp_, ec);
    }
    std::string day_;
    fs::file_time_type stamp_;
    std::optional<std::string> text_;
    std::jthread copy_;
};

// Under the data lock, after "data.json" was replaced: the day's first save is its backup until
// the next day's first save puts the day's last state there.
void keepToday(std::string_view text, const std::string& today) {
    if (svc::presence(dayBackup(today)) != svc::Presence::absent) return;
    (void)svc::writeFileSafe(dayBackup(today), text);  // the next save of the day tries again
    trimBackups(today);
}

}  // namespace

std::expected<void, std::string> storeDocument(std::string_view text, std::time_t now) {
    const std::string today = dayKey(platform::localTime(now));
    std::lock_guard hold(dataLock);
    LastDay last(today);
    const bool written = bool(svc::writeFileSafe(svc::dataPath(), text));
    last.join();
    if (!written) return Fail(std::string(svc::saveFailed));
    keepToday(text, today);
    return {};
}

svc::OpResult saveData(svc::Request& r) {
    const auto body = r.readBody();
    if (!body) return Fail(std::string(svc::invalidData));
    const std::time_t now = std::time(nullptr);
    if (body->size() < overlapFrom) {
        const auto value = svc::firstValue(*body);
        if (!value) return Fail(value.error());
        if (auto stored = storeDocument(*value, now); !stored) return Fail(stored.error());
        return std::nullopt;
    }
    const std::string today = dayKey(platform::localTime(now));
    std::lock_guard hold(dataLock);
    LastDay last(today);
    const auto stored = writeChecked(svc::dataPath(), *body);
    last.join();
    if (!stored) return Fail(std::string(stored.error() == SaveError::invalid ? svc::invalidData : svc::saveFailed));
    keepToday(*stored, today);
    return std::nullopt;
}

namespace {

constexpr std::string_view unreadableData =
    "לא הצלחנו לקרוא את נתוני הקייטנה (הקובץ data.json). ייתכן שתוכנה אחרת, כמו גיבוי או אנטי־וירוס, "
    "מחזיקה אותו פתוח. שום דבר לא נמחק. נסו שוב בעוד רגע.";

// The name a damaged "data.json" is kept under: the moment it was found, and a number when
// that name is taken.
std::expected<fs::path, std::string> damagedName(std::time_t now) {
    const std::tm t = platform::localTime(now);
    char stem[64];
    std::snprintf(stem, sizeof stem, "data.damaged-%s-%02d%02d%02d", dayKey(t).c_str(), t.tm_hour, t.tm_min, t.tm_sec);
    return svc::freePath(svc::configDir(), stem, ".json");
}

}  // namespace

std::expected<StoredData, std::string> loadData(std::time_t now) {
    const fs::path path = svc::dataPath();
    // Another program (a backup tool, a scanner) may hold the file for a moment: the read is
    // tried again as a rename is, and only then counts as failed. Each look is one read, under
    // the data lock, so no save replaces the file between reading it and keeping it aside.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard hold(dataLock);
        auto text = platform::readRegularFile(path, campFileLimit);
        if (!text) {
            switch (text.error()) {
                case platform::ReadFailure::missing: return StoredData{};
                case platform::ReadFailure::danglingLink:
                    svc::log::write("data.json is a link to a missing file");
                    return Fail(std::string(svc::danglingLink));
                case platform::ReadFailure::notRegular:
                    // A folder or a pipe in its place: nothing to wait for, nothing to move.
                    svc::log::write("data.json is not a regular file");
                    return Fail(std::string(unreadableData));
                case platform::ReadFailure::failed: continue;
                case platform::ReadFailure::tooLarge: break;  // damaged, left unread
            }
        } else if (oneValue(*text)) {
            return StoredData{std::move(*text), {}};
        }
        const auto aside = damagedName(now);
        svc::log::write(text ? "data.json damaged: kept aside" : "data.json above the size bound: kept aside");
        if (!aside) return Fail("קובץ הנתונים של הקייטנה פגום, ולא הצלחנו לשמור אותו בצד. שום דבר לא נמחק.");
        if (auto moved = platform::replaceFile(path, *aside, true); !moved) {
            svc::log::write("keeping data.json aside failed: " + svc::log::reasonOf(moved.error()));
            return Fail("קובץ הנתונים של הקייטנה פגום, ולא הצלחנו לשמור אותו בצד: " + moved.error());
        }
        return StoredData{std::nullopt, platform::toUtf8(aside->filename())};
    }
    svc::log::write("data.json could not be read");
    return Fail(std::string(unreadableData));
}

svc::OpResult saveDraft(svc::Request& r) {
    const auto text = postedValue(r);
    if (!text) return Fail(text.error());
    if (auto w = svc::writeFileSafe(svc::configDir() / "draft.json", *text); !w) return Fail(w.error());
    return std::nullopt;
}

svc::OpResult listBackups(svc::Request&) {
    std::vector<std::string> names = namesIn(svc::backupDir());
    std::sort(names.begin(), names.end(), std::greater<>());
    const fs::path folder = svc::backupDir();
    json::array list;
    for (const auto& n : names) {
        // The names trimming counts, the only ones /api/backupread can read back.
        const auto day = backupDay(n);
        if (!day) continue;
        std::error_code ec;
        const auto size = fs::file_size(folder / platform::fromUtf8(n), ec);
        json::object o;
        o["day"] = std::string(*day);
        o["size"] = ec ? std::uint64_t(0) : static_cast<std::uint64_t>(size);
        // When it was last written (milliseconds since 1970), so the page can tell the hour.
        if (const auto when = platform::modifiedTime(folder / platform::fromUtf8(n)))
            o["changed"] = static_cast<std::int64_t>(*when) * 1000;
        list.push_back(std::move(o));
    }
    return svc::JsonText::of(list);
}

svc::OpResult readBackup(svc::Request& r) {
    const auto body = r.readBody();
    if (!body) return Fail(std::string(notFoundText));
    std::string day;
    if (!svc::decodeBody(*body, {{"day", &day}}) || !isDayForm(day)) return Fail(std::string(notFoundText));
    const auto text = storedJson(svc::backupDir() / platform::fromUtf8("data-" + day + ".json"));
    if (!text) return Fail(std::string(notFoundText));
    return svc::JsonText::raw(*text);
}

svc::OpResult exportBackup(svc::Request& r) {
    const auto body = r.readBody();
    if (!body) return Fail(std::string(svc::invalidData));
    std::string name;
    svc::Raw data;
    bool quiet = false;  // a safety copy before a deletion: kept, not shown
    if (auto d = svc::decodeBody(*body, {{"name", &name}, {"data", &data}, {"quiet", &quiet}}); !d) return Fail(d.error());
    const auto path = svc::writeExport(svc::outputDir(), svc::safeName(name, app::productName),
                                       app::backupExtension, data.text.value_or(""));
    if (!path) return Fail(path.error());
    if (!quiet) platform::selectInFolder(*path);
    return pathAnswer(*path);
}

svc::OpResult exportCsv(svc::Request& r) {
    const auto body = r.readBody();
    if (!body) return Fail(std::string(svc::invalidData));
    std::string name, text;
    if (auto d = svc::decodeBody(*body, {{"name", &name}, {"text", &text}}); !d) return Fail(d.error());
    const auto path = svc::writeExport(svc::outputDir(), svc::safeName(name, app::productName), ".csv",
                                       "\xEF\xBB\xBF" + text);
    if (!path) return Fail(path.error());
    platform::openFile(*path);
    return pathAnswer(*path);
}

void addRoutes(svc::Router& router, svc::Shared& shared) {
    const std::pair<const char*, svc::OpResult (*)(svc::Request&)> routes[] = {
        {"/api/state", state},           {"/api/accept", accept},     {"/api/draft", saveDraft},
        {"/api/data", saveData},         {"/api/backupfile", exportBackup}, {"/api/csv", exportCsv},
        {"/api/backups", listBackups},   {"/api/backupread", readBackup},
    };
    for (const auto& [path, op] : routes) router.add(path, svc::apiGuard(shared.token, op));
}

}  // namespace storage
