// What differs between operating systems: random bytes, per-user folders, finding the
// browser, starting programs, the default handler and the message box.
// One source per system (posix.cpp, windows.cpp) implements this header; CMake picks it.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <optional>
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

// The value of an environment variable as UTF-8, or empty when unset (on Windows read as
// UTF-16 from the process itself, never through a code page).
std::string env(const char* name);

// The per-user cache folder (the LocalAppData known folder; on Linux XDG_CACHE_HOME or
// ~/.cache); empty when unknown.
std::filesystem::path cacheHome();

// The system's temporary folder.
std::filesystem::path tempDir();

// The browser that shows app windows and prints PDFs, or empty when none is installed.
// On Windows this is Edge under ProgramFiles(x86), ProgramFiles or LocalAppData; on Linux
// Edge, then Chromium, then Chrome, on PATH and in their usual install folders.
std::filesystem::path browserPath();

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

// Opens an address with the system's default handler (rundll32 url.dll,FileProtocolHandler on
// Windows, with what lies outside ASCII percent-encoded, since that handler reads the ANSI
// code page; xdg-open on Linux). True when the handler started; its own failures are not seen.
bool openWithDefault(const std::string& target);

// Whether this session can show windows at all (on Linux: an X or Wayland display is named).
bool canShowWindows();

// Shows a modal message with the product name as caption (MessageBoxW on Windows; a dialog
// tool when one is installed on Linux, else standard error).
void messageBox(const std::string& caption, const std::string& text);

// The per-user configuration folder (the RoamingAppData known folder; on Linux XDG_CONFIG_HOME
// or ~/.config); empty when unknown.
std::filesystem::path configHome();

// The user's Documents folder: the known folder on Windows (USERPROFILE\Documents when the
// system names none); on Linux XDG_DOCUMENTS_DIR of user-dirs.dirs, else ~/Documents.
std::filesystem::path documentsDir();

// A folder named as this system shows it to its user, for messages: on Windows a folder in
// Documents is "מסמכים\name", as Explorer names it; on Linux a folder in the home is
// "~/...", kept left to right inside Hebrew text.
std::string shownFolder(const std::filesystem::path& folder);

// Makes a folder and any missing parents (permission bits 0755). The error is the system's
// own words: operation, path and reason.
std::expected<void, std::string> makeDirs(const std::filesystem::path& folder);

// Writes bytes to a file (permission bits 0644), created or truncated; with exclusive only
// created, failing when the name exists (and removed again when writing it fails). durable
// forces the bytes to the disk before the file is closed. Errors as for makeDirs.
std::expected<void, std::string> writeFile(const std::filesystem::path& path, std::string_view bytes,
                                           bool durable, bool exclusive);

// When this thread's last writeFile into folder was refused by the system's guard of the
// user's folders, the words that tell the user so and what to do; empty for any other
// failure. On Windows that guard is Controlled Folder Access (Windows Security keeps programs
// it does not know out of Documents, and says only "access denied"); Linux has none.
std::string writeRefusal(const std::filesystem::path& folder);

// The whole content of a regular file, or nothing when it cannot be read. The file is opened
// so that it can still be renamed over or removed while it is read (Windows shares it for that).
std::optional<std::string> readFile(const std::filesystem::path& path);

// Renames from to to, replacing whatever is there, in one step. durable also forces the
// folder's new entry to the disk (a failure of that alone is not reported). On Windows a file
// that another program holds is waited for a few seconds, and one that it reads with delete
// sharing is replaced under it (the reader keeps the old content).
std::expected<void, std::string> replaceFile(const std::filesystem::path& from,
                                             const std::filesystem::path& to, bool durable);

// The local calendar time of t.
std::tm localTime(std::time_t t);

// Opens a file or a folder with the program the system associates with it (ShellExecuteExW,
// verb open, on Windows, where the path reaches the shell as UTF-16 and a program or script
// is never opened this way; xdg-open on Linux). Failures are ignored; the caller never waits.
void openFile(const std::filesystem::path& path);

// Opens a file-manager window on the folder of path with that file selected (explorer /select,
// on Windows; the desktop's FileManager1 over D-Bus on Linux, else the folder itself).
// Failures are ignored; the caller never waits.
void selectInFolder(const std::filesystem::path& path);

// Applies this system's rules for a listening socket before bind (native handle).
void prepareListener(std::uintptr_t nativeSocket);

// The system's own exclusive lock on a file (flock on Linux, LockFileEx on Windows), taken
// without waiting. The system drops it when the process ends, however it ends, so a crashed
// copy never leaves it behind. taken: the file (made if missing) now holds text and stays
// locked for the life of the process; held: another process holds it.
enum class LockState { taken, held, failed };
LockState lockFile(const std::filesystem::path& path, std::string_view text);

// The local time at which a file was last written, or nothing when it cannot be told.
std::optional<std::time_t> modifiedTime(const std::filesystem::path& path);

// Sets the memory allocator up for a long-running server: large blocks go straight back to
// the system when freed and few heaps are kept. Called once, before any thread starts.
void tuneMemory();

// Hands memory the allocator keeps free back to the system (after a large request).
void releaseMemory();

}  // namespace platform

namespace platform {

// Whether the other end of a connected loopback TCP socket (native handle) belongs to the
// user this process runs as: the owner of the peer's own socket in the system's table of TCP
// connections (Linux: the kernel's socket diagnostics, else /proc/net/tcp; Windows: the owning
// process of the row in GetExtendedTcpTable, then its token's user). No answer at all (the
// peer has left, the table cannot be read) counts as another user.
bool peerIsOwnUser(std::uintptr_t nativeSocket);

// What reading a file the program keeps (the camp, the draft, the preferences) found.
enum class ReadFailure {
    missing,      // no file there
    notRegular,   // a folder, a pipe, a device: never opened for reading
    tooLarge,     // above the bound the caller gave, left unread
    danglingLink, // a symbolic link whose target is missing
    failed,       // anything else the system refused
};

// The whole content of a regular file of at most limit bytes, read once into a buffer of its
// size. The file is opened without waiting (a pipe put in its place never blocks the caller)
// and can still be renamed over or removed while it is read.
std::expected<std::string, ReadFailure> readRegularFile(const std::filesystem::path& path, std::uintmax_t limit);

// As runWaited, and how the program ended: its exit status, -1 when it was killed at the
// limit (or by a signal); nothing when it could not be started.
std::optional<int> runWaitedStatus(const std::filesystem::path& program, const std::vector<std::string>& args,
                                   std::chrono::milliseconds limit);

// True when another process holds the system's lock (lockFile's) on path; the lock is not
// kept when it could be taken.
bool lockHeldElsewhere(const std::filesystem::path& path);

}  // namespace platform
