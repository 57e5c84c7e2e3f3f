// Page assembly from the carried templates, and the store of print jobs.
#pragma once

#include <chrono>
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
    std::string_view about;     // shared overlays
    std::string_view sig;       // footer signature
    std::string_view baseCss;
    std::string_view baseJs;
    std::string_view core;
    std::string_view emblem;    // PNG bytes
    std::string_view logo;      // PNG bytes
    std::string_view sheet;     // spreadsheet reading rules (import)
    std::string_view screens;   // web/screens/*.js joined in file-name order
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

// Print jobs by id, in memory, for two hours after they were filed.
class JobStore {
public:
    static constexpr std::chrono::seconds maxAge{7200};
    // Files the job and gives its id; empty when the system gives no random bytes.
    std::string addJob(std::optional<std::string> data, std::optional<std::vector<std::string>> parts,
                       std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    std::optional<Job> getJob(const std::string& id) const;
    std::size_t size() const;

private:
    mutable std::mutex lock_;
    std::map<std::string, Job, std::less<>> jobs_;
};

}  // namespace svc
