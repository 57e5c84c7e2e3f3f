// Page assembly from the carried templates, and the store of print jobs.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace svc {

// The page texts and images the executable carries; bound once by the entry point.
struct Assets {
    std::string_view mainPage;  // main page template
    std::string_view kitPage;   // kit page template
    std::string_view overlays;  // the shared overlays: about box and terms, question dialog, toast, busy veil
    std::string_view sig;       // footer signature
    std::string_view baseCss;
    std::string_view baseJs;
    std::string_view core;
    std::string_view emblem;    // PNG bytes
    std::string_view logo;      // PNG bytes
    std::string_view sheet;     // spreadsheet reading rules (import)
    std::string_view screens;   // web/screens/*.js joined in file-name order
    std::string_view stats;     // figures and charts of the summary (main page and print window)
    std::string_view mainCss;   // the main window's theme
    std::string_view appJs;     // the main window's controller
    std::string_view screensCss;  // web/screens/*.css joined in file-name order
};

// Standard Base64 with padding and no line breaks. Boost has no public Base64 codec (only
// Beast's internal one), so these few lines follow RFC 4648 directly.
std::string base64(std::string_view bytes);

// Replaces every name of the table, in one scan from left to right; inserted text is not
// scanned again. No name may be a prefix of another.
std::string replaceAll(std::string_view text,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> table);

// The assembled page: data is raw JSON text or nothing, parts a list of texts or nothing.
std::string fillPage(const Assets& a, std::string_view token, std::string_view tmpl,
                     const std::optional<std::string>& data,
                     const std::optional<std::vector<std::string>>& parts);

struct Job {
    std::optional<std::string> data;
    std::optional<std::vector<std::string>> parts;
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
    // What a job costs the store: its texts and a share for bookkeeping, so many tiny jobs
    // count too.
    static std::size_t cost(const std::optional<std::string>& data, const std::optional<std::vector<std::string>>& parts);
    // True when a job of this cost can be filed at all.
    bool fits(std::size_t cost) const { return cost <= maxBytes_; }
    // Files the job and gives its id; empty when the system gives no random bytes or the job
    // is larger than the whole store (see fits).
    std::string addJob(std::optional<std::string> data, std::optional<std::vector<std::string>> parts,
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
