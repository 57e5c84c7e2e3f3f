// App windows and the default browser, and the local data folder their profiles live in.
#pragma once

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
// is on, opens url in the default browser instead.
void openApp(const std::string& url, int width, int height, bool fallback);

// Opens a web address in the user's default browser. Failures are ignored.
void openBrowser(const std::string& url);

}  // namespace svc
