// Starting browser windows: an app-mode window with its own profile, else the default browser.
#include "service/launch.h"

#include "platform/platform.h"
#include "service/app.h"
#include "service/files.h"
#include "service/json.h"

#include <cstdio>

namespace svc {
namespace fs = std::filesystem;

// Starts a browser as an app window and falls back to the default browser when asked.
// openMainWindow goes through openApp, which takes its command line from appWindowArgs and its
// profile from below localDir(), and prints noWindowText when that gives false. The page routes
// need no app window: openFolder opens the output folder, and openLink hands a checked address to
// openBrowser.
fs::path localDir() {
    const fs::path cache = platform::cacheHome();
    const fs::path id = platform::fromUtf8(app::appId);
    return cache.empty() ? platform::tempDir() / id : cache / id;
}

fs::path windowProfile() { return localDir() / "window"; }
fs::path printProfile() { return localDir() / "print"; }

std::vector<std::string> appWindowArgs(const std::string& url, int width, int height) {
    // Room for any two ints: 14 characters of prefix, at most 11 for each number, a comma and the
    // final zero make 38.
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

bool openApp(const std::string& url, int width, int height, bool fallback) {
    const fs::path browser = platform::browserPath();
    bool started = !browser.empty() && platform::startDetached(browser, appWindowArgs(url, width, height), false);
    if (!started && fallback) started = openBrowser(url);
    // A started process is not enough: without a display the result is false, and openMainWindow
    // then prints the address.
    return started && platform::canShowWindows();
}

bool openBrowser(const std::string& url) { return platform::openWithDefault(url); }

bool openMainWindow(const std::string& url) {
    if (openApp(url, 1400, 900, true)) return true;
    std::fputs(noWindowText(url, app::idleLimit, app::firstWindowWait).c_str(), stderr);
    return false;
}

std::string noWindowText(const std::string& url, std::chrono::seconds idle, std::chrono::minutes firstWait) {
    // Read in a terminal, where Hebrew may show reversed: the English line says the same.
    const std::string product(app::productName), seconds = std::to_string(idle.count()),
                      minutes = std::to_string(firstWait.count());
    // The space between the address and the full stop keeps the stop from being copied as part of
    // the address.
    return product + ": לא נפתח חלון. פתחו בדפדפן את הכתובת " + url + " . התוכנה מחכה לחלון הראשון " + minutes +
           " דקות, ונסגרת מעצמה " + seconds + " שניות אחרי שנסגר החלון האחרון שלה.\n" + product +
           ": no window could be opened. Open " + url + " in a browser; the program waits " + minutes +
           " minutes for the first window, and ends by itself " + seconds + " seconds after its last window closes.\n";
}

OpResult openFolder(Request&) {
    // outputDir() tries to make the folder on each call, so it can be opened before the first
    // export.
    platform::openFile(outputDir());
    return std::nullopt;
}

OpResult openLink(Request& r) {
    using Fail = std::unexpected<std::string>;
    const auto body = r.readBody();
    if (!body) return Fail(std::string(invalidData));
    std::string url;
    if (auto d = decodeBody(*body, {{"url", &url}}); !d) return Fail(d.error());
    // Only web addresses reach the shell: never a file, a program or another scheme.
    if (url.size() < 8 || !url.starts_with("https://")) return Fail(std::string(badLink));
    openBrowser(url);
    return std::nullopt;
}

// apiGuard keeps token by reference, so the string must outlive the router.
void addLaunchRoutes(Router& router, const std::string& token) {
    router.add("/api/folder", apiGuard(token, openFolder));
    router.add("/api/link", apiGuard(token, openLink));
}

}  // namespace svc
