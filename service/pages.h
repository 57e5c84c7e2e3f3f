// Page assembly from the carried templates, and the store of print jobs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace svc {

// The page texts and images by their names under web/ ("main.html", "emblem.png"...), the
// screens of web/screens/ joined as "screens.js" and "screens.css". Either views of the texts
// the executable carries, or (the edit loop of a debug build) a web folder read anew for each
// page; at() gives the texts of the moment either way.
class Assets {
public:
    Assets() = default;
    // Views of texts that outlive every copy of the table.
    Assets(std::initializer_list<std::pair<std::string_view, std::string_view>> named);
    void add(std::string_view name, std::string_view bytes);

    // The bytes of a name; empty when there is no such file.
    std::string_view operator[](std::string_view name) const;
    std::vector<std::string> names() const;

    // The files of a web folder read now as the build reads them: its *.html, *.css, *.js and
    // *.png, the screens joined in file-name order each after a line that names it, and siteUrl
    // in place of every @SITE_URL@ in the texts. A file that cannot be read is left out.
    static Assets read(const std::filesystem::path& web, std::string_view siteUrl);
    // Serve the pages from this folder, read at each page, instead of the views held.
    static Assets fromFolder(std::filesystem::path web, std::string siteUrl);
    bool fromDisk() const { return !folder_.empty(); }
    // The texts to build one page from: the folder read now, else this table itself.
    Assets at() const;

private:
    std::map<std::string, std::string_view, std::less<>> views_;
    std::shared_ptr<const std::map<std::string, std::string, std::less<>>> owned_;  // what views_ sees, when read
    std::filesystem::path folder_;
    std::string siteUrl_;
};

// The carried texts the first pass of fillPage puts in place of each placeholder.
inline constexpr std::pair<std::string_view, std::string_view> insertedAssets[] = {
    {"__OVERLAYS__", "overlays.html"}, {"__BASECSS__", "base.css"},     {"__BASEJS__", "base.js"},
    {"__CORE__", "core.js"},           {"__SHEET__", "sheet.js"},       {"__STATS__", "stats.js"},
    {"__SCREENS__", "screens.js"},     {"__MAINCSS__", "main.css"},     {"__APPJS__", "app.js"},
    {"__SCREENSCSS__", "screens.css"}, {"__SHEETREAD__", "sheetread.js"}, {"__ROUND__", "round.js"},
    {"__PRINT__", "print.js"},
};

// Standard Base64 with padding and no line breaks. Boost has no public Base64 codec (only
// Beast's internal one), so these few lines follow RFC 4648 directly.
std::string base64(std::string_view bytes);

// Replaces every name of the table, in one scan from left to right; inserted text is not
// scanned again. No name may be a prefix of another.
std::string replaceAll(std::string_view text, std::span<const std::pair<std::string_view, std::string_view>> table);
std::string replaceAll(std::string_view text,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> table);

// The assembled page: data is raw JSON text or nothing.
std::string fillPage(const Assets& a, std::string_view token, std::string_view tmpl,
                     const std::optional<std::string>& data);

struct Job {
    std::optional<std::string> data;
    std::chrono::steady_clock::time_point made;
};

// The message of a print job larger than the whole store.
inline constexpr std::string_view jobTooLarge = "ההדפסה גדולה מדי. אפשר להדפיס קבוצה אחת בכל פעם.";

// Print jobs by id, in memory, for two hours after they were filed, and never more than
// maxBytes of them: filing a job drops the oldest ones first until it fits.
class JobStore {
public:
    static constexpr std::chrono::seconds maxAge{7200};
    // A print request carries the whole camp, a few MB even for thousands of children: this
    // keeps dozens of printouts of a large camp while the memory of the host stays bounded.
    static constexpr std::size_t defaultMaxBytes = std::size_t(256) << 20;

    explicit JobStore(std::size_t maxBytes = defaultMaxBytes) : maxBytes_(maxBytes) {}
    // What a job costs the store: its data and a share for bookkeeping, so many tiny jobs
    // count too.
    static std::size_t cost(const std::optional<std::string>& data);
    // True when a job of this cost can be filed at all.
    bool fits(std::size_t cost) const { return cost <= maxBytes_; }
    // Files the job and gives its id; empty when the system gives no random bytes or the job
    // is larger than the whole store (see fits).
    std::string addJob(std::optional<std::string> data,
                       std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    std::optional<Job> getJob(const std::string& id) const;
    std::size_t size() const;
    // The cost of the jobs held now.
    std::size_t bytes() const;

private:
    struct Held {
        Job job;
        std::uint64_t order;  // filing order: the smallest is the oldest
        std::size_t cost;
    };
    const std::size_t maxBytes_;
    mutable std::mutex lock_;
    std::map<std::string, Held, std::less<>> jobs_;
    std::map<std::uint64_t, std::string> byOrder_;  // ids in filing order
    std::uint64_t next_ = 0;
    std::size_t bytes_ = 0;
};

}  // namespace svc
