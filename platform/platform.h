// What differs between operating systems: random bytes, per-user folders, finding the
// browser, starting programs, the default handler and the message box.
// One source per system (posix.cpp, windows.cpp) implements this header; CMake picks it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Paths inside the program are std::filesystem::path; text is UTF-8. These two convert
// without ever going through a narrow code page (on Windows the path is UTF-16 inside).
inline std::filesystem::path fromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
inline std::string toUtf8(const std::filesystem::path& path) {
    const std::u8string u = path.u8string();
    return std::string(u.begin(), u.end());
}

// Fills out with bytes from the system's cryptographic source; false when it cannot.
bool randomBytes(std::span<unsigned char> out);

// The value of an environment variable as UTF-8, or empty when unset.
std::string env(const char* name);

// The per-user cache folder (LocalAppData; on Linux XDG_CACHE_HOME or ~/.cache); empty when unknown.
std::filesystem::path cacheHome();

// The system's temporary folder.
std::filesystem::path tempDir();

// The browser that shows app windows and prints PDFs, or empty when none is installed.
// On Windows this is Edge under ProgramFiles(x86), ProgramFiles or LocalAppData; on Linux
// Edge, then Chromium, then Chrome, on PATH and in their usual install folders.
std::filesystem::path edgePath();

// Arguments the browser needs on this system and no other (a sandbox the system forbids).
std::vector<std::string> browserExtraArgs();

// Starts program with args, one argument each, not waiting for it. hidden asks for no
// window (Windows start-up information). True when the program started.
bool startDetached(const std::filesystem::path& program, const std::vector<std::string>& args,
                   bool hidden);

// Starts program and waits for it at most limit; past the limit the child is killed.
// True when the program started (its exit status is not looked at).
bool runWaited(const std::filesystem::path& program, const std::vector<std::string>& args,
               std::chrono::milliseconds limit);

// Opens an address, a file or a folder with the system's default handler (rundll32
// url.dll,FileProtocolHandler on Windows, xdg-open on Linux). Failures are ignored.
void openWithDefault(const std::string& target);

// Shows a modal message with the product name as caption (MessageBoxW on Windows; a dialog
// tool when one is installed on Linux, else standard error).
void messageBox(const std::string& caption, const std::string& text);

// Applies this system's rules for a listening socket before bind (native handle).
void prepareListener(std::uintptr_t nativeSocket);

}  // namespace platform
