// App windows and the default browser, the local data folder their profiles live in, and the
// launches a page asks for (/api/folder, /api/link).
#pragma once

#include "service/http.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace svc {

// The per-user cache folder, then the application identifier; the temporary folder instead
// when the cache folder is unknown.
std::filesystem::path localDir();
// The browser profile of every app window, and the one of headless printing.
std::filesystem::path windowProfile();
std::filesystem::path printProfile();

// The exact arguments of an app window on url, width by height pixels.
std::vector<std::string> appWindowArgs(const std::string& url, int width, int height);

// Opens an app window on url; when the browser is missing or does not start and fallback
// is on, opens url in the default browser instead. False when no window can have opened:
// nothing could be started, or the session has no display to show one on.
bool openApp(const std::string& url, int width, int height, bool fallback);

// Opens a web address in the user's default browser. True when the handler started.
bool openBrowser(const std::string& url);

// Opens the main window (1400 by 900) on url, falling back to the default browser; when no
// window can have opened, says on standard error where to go (noWindowText), since the
// program has no window of its own to say it in, and gives false.
bool openMainWindow(const std::string& url);

// What the program says on standard error when it could open no window of its own: the
// address to open by hand, how long it waits for the first window, and that it ends idle
// after its last window closes.
std::string noWindowText(const std::string& url, std::chrono::seconds idle, std::chrono::minutes firstWait);

// The message of a link that is not a web address.
inline constexpr std::string_view badLink = "קישור לא תקין";

// /api/folder: opens the output folder in the file manager.
OpResult openFolder(Request& r);
// /api/link: opens {"url"} in the default browser; only https addresses reach the shell.
OpResult openLink(Request& r);

// Registers /api/folder and /api/link.
void addLaunchRoutes(Router& router, const std::string& token);

}  // namespace svc
