// The storage routes. The host never looks inside the data document: posted texts are kept
// byte for byte (the first JSON value of the body) and handed back as JSON values.
#include "storage/storage.h"

#include "platform/platform.h"
#include "service/app.h"
#include "service/files.h"
#include "service/json.h"
#include "service/launch.h"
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
constexpr std::string_view badLink = "קישור לא תקין";

using Fail = std::unexpected<std::string>;

// Guards saves of "data.json", the daily backup and trimming.
std::mutex dataLock;

// The first JSON value of the body, exactly as posted.
std::expected<std::string_view, std::string> postedValue(svc::Request& r) {
    const auto body = r.readBody();
    if (!body) return Fail(std::string(svc::invalidData));
    return svc::firstValue(*body);
}

// The stored text when it is one whole JSON value (white space around it allowed).
std::optional<std::string> storedJson(const fs::path& path) {
    auto text = svc::readFile(path);
    if (!text) return std::nullopt;
    const auto value = svc::firstValue(*text);
    if (!value) return std::nullopt;
    const std::size_t end = static_cast<std::size_t>(value->data() - text->data()) + value->size();
    for (std::size_t i = end; i < text->size(); ++i) {
        const char c = (*text)[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return std::nullopt;
    }
    return text;
}

std::string today() { return dayKey(platform::localTime(std::time(nullptr))); }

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

void trimBackups() {
    std::vector<std::string> names;
    for (auto& n : namesIn(svc::backupDir()))
        if (n.starts_with("data-")) names.push_back(std::move(n));
    std::sort(names.begin(), names.end());
    const fs::path folder = svc::backupDir();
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
    const auto data = storedJson(svc::dataPath());
    const fs::path docs = svc::outputDir();
    return svc::JsonText::object({
        {"prefs", svc::JsonText::of(svc::prefsJson(prefs))},
        {"draft", asValue(draft)},
        {"data", asValue(data)},
        {"folder", svc::JsonText::of(json::string(app::productName))},
        {"version", svc::JsonText::of(json::string(app::version))},
        {"docs", svc::JsonText::of(json::string(svc::validUtf8(platform::toUtf8(docs))))},
    });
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
    fs::path temporary = path;
    temporary += ".tmp";
    bool written = bool(platform::makeDirs(path.parent_path()));
    written = written && platform::writeFile(temporary, guess, true, false);
    check.join();
    std::error_code ec;
    if (!value) {
        fs::remove(temporary, ec);
        return std::unexpected(SaveError::invalid);
    }
    if (written && (value->data() != guess.data() || value->size() != guess.size()))
        written = bool(platform::writeFile(temporary, *value, true, false));
    if (!written || !platform::replaceFile(temporary, path, true)) return std::unexpected(SaveError::failed);
    return *value;
}

}  // namespace

svc::OpResult saveData(svc::Request& r) {
    const auto body = r.readBody();
    if (!body) return Fail(std::string(svc::invalidData));
    std::string_view text;
    std::unique_lock hold(dataLock, std::defer_lock);
    if (body->size() < overlapFrom) {
        const auto value = svc::firstValue(*body);
        if (!value) return Fail(value.error());
        text = *value;
        hold.lock();
        if (!svc::writeFileSafe(svc::dataPath(), text)) return Fail(std::string(svc::saveFailed));
    } else {
        hold.lock();
        const auto stored = writeChecked(svc::dataPath(), *body);
        if (!stored)
            return Fail(std::string(stored.error() == SaveError::invalid ? svc::invalidData : svc::saveFailed));
        text = *stored;
    }
    const fs::path backup = svc::backupDir() / platform::fromUtf8("data-" + today() + ".json");
    if (svc::presence(backup) == svc::Presence::absent) {
        (void)svc::writeFileSafe(backup, text);  // the next save of the day tries again
        trimBackups();
    }
    return std::nullopt;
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
        if (!n.starts_with("data-") || !n.ends_with(".json") || n.size() < 10) continue;
        std::error_code ec;
        const auto size = fs::file_size(folder / platform::fromUtf8(n), ec);
        json::object o;
        o["day"] = svc::validUtf8(std::string_view(n).substr(5, n.size() - 10));
        o["size"] = ec ? std::uint64_t(0) : static_cast<std::uint64_t>(size);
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
    if (auto d = svc::decodeBody(*body, {{"name", &name}, {"data", &data}}); !d) return Fail(d.error());
    const auto path = svc::writeExport(svc::outputDir(), svc::safeName(name, app::productName),
                                       app::backupExtension, data.text.value_or(""));
    if (!path) return Fail(path.error());
    platform::selectInFolder(*path);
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

svc::OpResult openFolder(svc::Request&) {
    platform::openFile(svc::outputDir());
    return std::nullopt;
}

svc::OpResult openLink(svc::Request& r) {
    const auto body = r.readBody();
    if (!body) return Fail(std::string(svc::invalidData));
    std::string url;
    if (auto d = svc::decodeBody(*body, {{"url", &url}}); !d) return Fail(d.error());
    // Only web addresses reach the shell: never a file, a program or another scheme.
    if (url.size() < 8 || !url.starts_with("https://")) return Fail(std::string(badLink));
    svc::openBrowser(url);
    return std::nullopt;
}

void addRoutes(svc::Router& router, svc::Shared& shared) {
    const std::pair<const char*, svc::OpResult (*)(svc::Request&)> routes[] = {
        {"/api/state", state},           {"/api/accept", accept},     {"/api/draft", saveDraft},
        {"/api/data", saveData},         {"/api/backupfile", exportBackup}, {"/api/csv", exportCsv},
        {"/api/backups", listBackups},   {"/api/backupread", readBackup},   {"/api/folder", openFolder},
        {"/api/link", openLink},
    };
    for (const auto& [path, op] : routes) router.add(path, svc::apiGuard(shared.token, op));
}

}  // namespace storage
