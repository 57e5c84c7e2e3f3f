// Starting browser windows: an app-mode window with its own profile, else the default browser.
#include "service/launch.h"

#include "platform/platform.h"
#include "service/app.h"

#include <cstdio>

namespace svc {
namespace fs = std::filesystem;

fs::path localDir() {
    const fs::path cache = platform::cacheHome();
    const fs::path id = platform::fromUtf8(app::appId);
    return cache.empty() ? platform::tempDir() / id : cache / id;
}

fs::path windowProfile() { return localDir() / "window"; }
fs::path printProfile() { return localDir() / "print"; }

std::vector<std::string> appWindowArgs(const std::string& url, int width, int height) {
    char size[64];
    std::snprintf(size, sizeof size, "--window-size=%d,%d", width, height);
    std::vector<std::string> args = {
        "--app=" + url,
        "--user-data-dir=" + platform::toUtf8(windowProfile()),
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-features=Translate",
        "--autoplay-policy=no-user-gesture-required",
        size,
    };
    for (auto& extra : platform::browserExtraArgs()) args.push_back(std::move(extra));
    return args;
}

void openApp(const std::string& url, int width, int height, bool fallback) {
    const fs::path browser = platform::edgePath();
    if (!browser.empty() && platform::startDetached(browser, appWindowArgs(url, width, height), false))
        return;
    if (fallback) openBrowser(url);
}

void openBrowser(const std::string& url) { platform::openWithDefault(url); }

}  // namespace svc
