// Folders, safe writes and export file names. The OS-specific steps (folders, durable writes,
// renames) are the platform layer's; the rules for names are here, the same on every system.
#include "service/files.h"

#include "platform/platform.h"
#include "service/app.h"
#include "service/json.h"
#include "service/log.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>


namespace svc {
namespace fs = std::filesystem;

fs::path configDir() {
    const fs::path config = platform::configHome();
    const fs::path id = platform::fromUtf8(app::appId);
    return config.empty() ? platform::tempDir() / id : config / id;
}

fs::path backupDir() { return configDir() / "backups"; }

fs::path dataPath() { return configDir() / "data.json"; }

fs::path documentsDir() { return platform::documentsDir(); }

fs::path outputDir() {
    const fs::path out = documentsDir() / platform::fromUtf8(app::productName);
    (void)platform::makeDirs(out);  // a failure shows later, when a file cannot be written there
    return out;
}

namespace {

// One lock for each file that safe writes replace, made on first use and kept: writes to one
// file wait for each other, writes to others do not. A leaf lock: nothing else is taken while
// it is held (the caller may hold its own, such as the data lock, around the whole write).
std::mutex& writeLockOf(const fs::path& target) {
    static std::mutex tableLock;
    static std::map<fs::path, std::unique_ptr<std::mutex>> table;
    std::lock_guard g(tableLock);
    auto& slot = table[target.lexically_normal()];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

}  // namespace

fs::path temporaryFor(const fs::path& target) {
    // Random, so two writes (of this process or of another copy) never share one.
    fs::path temporary = target;
    std::string tag = app::newID();
    if (tag.empty()) tag = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    // Appended piece by piece: GCC 12 misreads a joined temporary string here as an overlapping copy.
    std::string ending(1, '.');
    ending.append(tag, 0, 16);
    ending.append(".tmp");
    temporary += ending;
    return temporary;
}

bool isTemporaryOf(std::string_view name, std::string_view target) {
    if (!name.starts_with(target)) return false;
    std::string_view rest = name.substr(target.size());
    if (rest == ".tmp") return true;
    if (rest.size() != 1 + 16 + 4 || rest.front() != '.' || !rest.ends_with(".tmp")) return false;
    for (char c : rest.substr(1, 16))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::expected<fs::path, std::string> writeTarget(const fs::path& path) {
    // A link is written through to its target, so a camp kept in a synced folder stays there;
    // the temporary file goes beside the target, where the rename can take it in one step.
    fs::path at = path;
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(at, ec);
        if (!fs::is_symlink(st)) return at;
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) return std::unexpected("readlink " + platform::toUtf8(at) + ": " + ec.message());
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return std::unexpected("readlink " + platform::toUtf8(path) + ": too many levels of links");
}

std::expected<void, std::string> writeFileSafe(const fs::path& path, std::string_view bytes) {
    const auto target = writeTarget(path);
    if (!target) return std::unexpected(target.error());
    // A link whose target's folder is missing is not followed by making that folder: it may be
    // a synced or removable one that is not there now.
    if (*target != path && presence(target->parent_path()) != Presence::present)
        return std::unexpected("open " + platform::toUtf8(*target) + ": the link's folder is not there");
    if (auto made = platform::makeDirs(target->parent_path()); !made) return made;
    std::lock_guard one(writeLockOf(*target));
    const fs::path temporary = temporaryFor(*target);
    auto done = platform::writeFile(temporary, bytes, true, true);
    if (done) done = platform::replaceFile(temporary, *target, true);
    if (!done) {
        // A half-written temporary file on a full disk would keep it full for every later save.
        std::error_code ec;
        fs::remove(temporary, ec);
        log::write("safe write of " + platform::toUtf8(target->filename()) + " failed: " + log::reasonOf(done.error()));
    }
    return done;
}

std::optional<std::string> readFile(const fs::path& path) { return platform::readFile(path); }

Presence presence(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    if (st.type() == fs::file_type::not_found) return Presence::absent;
    if (ec || st.type() == fs::file_type::none) return Presence::unknown;
    return Presence::present;
}

namespace {

// The code point that starts at s[i] (valid UTF-8) and its length in bytes.
std::pair<char32_t, std::size_t> codePoint(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return {c, 1};
    const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    return {cp, len};
}

// Unicode's White_Space property.
bool isSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool isForbidden(char32_t c) {
    return c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' || c == '|' ||
           c == '?' || c == '*';
}

// Windows opens a device, not a file, for these names whatever follows the first dot. Gives
// the length of such a name at the start of stem, or 0.
std::size_t deviceNameLength(std::string_view stem) {
    std::string base(stem.substr(0, stem.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
        return base.size();
    if (!base.starts_with("COM") && !base.starts_with("LPT")) return 0;
    // Windows also reserves COM0, LPT0 and the superscript digits one to three (UTF-8 here).
    const std::string_view digit = std::string_view(base).substr(3);
    const bool numbered = (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
                          digit == "\xC2\xB2" || digit == "\xC2\xB3";
    return numbered ? base.size() : 0;
}

}  // namespace

std::string safeName(std::string_view title, std::string_view fallback) {
    const std::string text = validUtf8(title);
    // Steps 1 to 3 at once: forbidden runs and white space both end a word; words are joined
    // by single spaces.
    std::string folded;
    bool gap = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto [cp, len] = codePoint(text, i);
        if (isForbidden(cp) || isSpace(cp)) {
            gap = true;
        } else {
            if (gap && !folded.empty()) folded += ' ';
            gap = false;
            folded.append(text, i, len);
        }
        i += len;
    }
    while (!folded.empty() && (folded.back() == '.' || folded.back() == ' ')) folded.pop_back();
    std::size_t end = 0;
    for (int n = 0; end < folded.size() && n < 60; ++n) end += codePoint(folded, end).second;
    folded.resize(end);
    // The cut may end the name in a space or a dot again, which Windows drops from a name.
    while (!folded.empty() && (folded.back() == '.' || folded.back() == ' ')) folded.pop_back();
    if (folded.empty()) return std::string(fallback);
    // One character, not a string: GCC 12 misreads a string insert here as an overlapping copy.
    if (const std::size_t n = deviceNameLength(folded)) folded.insert(folded.begin() + static_cast<std::ptrdiff_t>(n), '_');
    return folded;
}

std::expected<fs::path, std::string> freePath(const fs::path& folder, std::string_view stem,
                                              std::string_view extension) {
    for (int n = 1; n <= freePathLimit; ++n) {
        std::string name(stem);
        if (n > 1) name += " (" + std::to_string(n) + ")";
        name += extension;
        const fs::path candidate = folder / platform::fromUtf8(name);
        switch (presence(candidate)) {
            case Presence::absent: return candidate;
            case Presence::present: continue;
            case Presence::unknown: return std::unexpected(std::string(saveFailed));
        }
    }
    return std::unexpected(std::string(saveFailed));
}

std::expected<fs::path, std::string> writeExport(const fs::path& folder, std::string_view stem,
                                                 std::string_view extension, std::string_view bytes) {
    // Two exports of the same name at once may both find the same free name; the one that
    // loses the creation race looks again instead of replacing the other's file.
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto path = freePath(folder, stem, extension);
        if (!path) return path;
        if (platform::writeFile(*path, bytes, false, true)) return path;
        if (presence(*path) != Presence::present) {
            // Refused by the system's guard of Documents: say so, not just that it failed.
            if (std::string refused = platform::writeRefusal(folder); !refused.empty()) return std::unexpected(refused);
            break;
        }
    }
    return std::unexpected(std::string(saveFailed));
}

}  // namespace svc
