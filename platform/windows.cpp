// Windows side of the platform layer. Every path and text reaches the system as UTF-16, paths
// past the short limit in their \\?\ form; the user's folders come from the shell.
#include "platform/platform.h"
#include "platform/winpath.h"

#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
#include <shellapi.h>
#include <shlobj.h>
#include <knownfolders.h>
#include <malloc.h>

#include <algorithm>
#include <limits>
#include <cstdlib>
#include <cwchar>
#include <thread>

namespace platform {
namespace fs = std::filesystem;

namespace {

std::wstring widen(std::string_view s) {
    if (s.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(std::wstring_view w) {
    if (w.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// One argument quoted by the rules the C runtime uses to split a command line: a value
// with spaces, tabs or quotes goes in double quotes, inner quotes are escaped, and the
// backslashes before a quote (or before the closing quote) are doubled.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (std::size_t i = 0;; ++i) {
        std::size_t slashes = 0;
        while (i < arg.size() && arg[i] == L'\\') { ++i; ++slashes; }
        if (i == arg.size()) {
            line.append(slashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            line.append(slashes * 2 + 1, L'\\');
            line += L'"';
        } else {
            line.append(slashes, L'\\');
            line += arg[i];
        }
    }
    line += L'"';
}

// Starts the program; gives the process handle (the caller closes it) or nullptr.
HANDLE start(const fs::path& program, const std::vector<std::string>& args, bool hidden) {
    if (program.empty()) return nullptr;
    std::wstring line;
    appendQuoted(line, program.wstring());
    for (const auto& a : args) {
        line += L' ';
        appendQuoted(line, widen(a));
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (hidden) {
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
    }
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &si, &pi))
        return nullptr;
    ::CloseHandle(pi.hThread);
    return pi.hProcess;
}

// A program that comes with Windows, by its full path in the system folder (System32) or the
// Windows folder. Never by the search path: that tries the program's own folder and the current
// folder first, where a planted rundll32.exe (say, beside tavlinor.exe in Downloads) would run.
fs::path systemProgram(const wchar_t* name, bool windowsFolder) {
    wchar_t buf[MAX_PATH * 4];
    const UINT size = static_cast<UINT>(std::size(buf));
    const UINT n = windowsFolder ? ::GetWindowsDirectoryW(buf, size) : ::GetSystemDirectoryW(buf, size);
    // Without the folder the program is not started at all (CreateProcessW gets an empty path).
    if (n == 0 || n >= size) return {};
    return fs::path(std::wstring(buf, n)) / name;
}

// A path as the file functions take it at any length (the manifest declares the program
// long-path aware, but only a machine with long paths turned on honours that).
std::wstring osPath(const fs::path& path) { return extendedPath(path.native()); }

// A folder the shell knows, as it names it now (a Documents folder moved to another drive or
// into a synced folder included); empty when the shell has none. Not checked for existence:
// the program makes the folders it writes into.
fs::path knownFolder(REFKNOWNFOLDERID id) {
    PWSTR found = nullptr;
    fs::path result;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &found)) && found)
        result = fs::path(std::wstring(found, ::wcsnlen(found, 32768)));
    if (found) ::CoTaskMemFree(found);
    return result;
}

}  // namespace

bool randomBytes(std::span<unsigned char> out) {
    return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

std::string env(const char* name) {
    // The process's own block, never the C runtime's copy: with a narrow entry point that copy
    // is made through the ANSI code page, and a Hebrew user name becomes question marks.
    const std::wstring key = widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return {};
        if (n < value.size()) return narrow(std::wstring_view(value.data(), n));
        value.resize(n);  // n counts the closing zero when the value did not fit
    }
}

fs::path cacheHome() {
    if (fs::path local = knownFolder(FOLDERID_LocalAppData); !local.empty()) return local;
    const std::string local = env("LocalAppData");
    return local.empty() ? fs::path() : fromUtf8(local);
}

fs::path tempDir() {
    wchar_t buf[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(static_cast<DWORD>(std::size(buf)), buf);
    if (n > 0 && n < std::size(buf)) return fs::path(std::wstring(buf, n));
    const fs::path windows = systemProgram(L"Temp", true);
    return windows.empty() ? fs::path(L"C:\\Windows\\Temp") : windows;
}

fs::path browserPath() {
    for (const char* var : {"ProgramFiles(x86)", "ProgramFiles", "LocalAppData"}) {
        // A per-user Edge lies in the user's own folder, which may hold a Hebrew name.
        const fs::path base = std::string_view(var) == "LocalAppData" ? cacheHome() : fromUtf8(env(var));
        if (base.empty()) continue;
        fs::path p = base / "Microsoft" / "Edge" / "Application" / "msedge.exe";
        std::error_code ec;
        if (fs::exists(p, ec)) return p;
    }
    return {};
}

std::vector<std::string> browserExtraArgs() { return {}; }

bool startDetached(const fs::path& program, const std::vector<std::string>& args, bool hidden) {
    HANDLE h = start(program, args, hidden);
    if (!h) return false;
    ::CloseHandle(h);
    return true;
}

bool runWaited(const fs::path& program, const std::vector<std::string>& args,
               std::chrono::milliseconds limit) {
    HANDLE h = start(program, args, true);
    if (!h) return false;
    if (::WaitForSingleObject(h, static_cast<DWORD>(limit.count())) == WAIT_TIMEOUT) {
        ::TerminateProcess(h, 1);
        ::WaitForSingleObject(h, 5000);
    }
    ::CloseHandle(h);
    return true;
}

bool openWithDefault(const std::string& target) {
    // url.dll's handler has no wide entry point: rundll32 hands it the address in the ANSI code
    // page. Bytes outside ASCII go percent-encoded, which every browser reads as the same address.
    std::string ascii;
    for (const unsigned char c : target) {
        if (c < 0x80) {
            ascii += static_cast<char>(c);
        } else {
            static constexpr char hex[] = "0123456789ABCDEF";
            ascii += '%';
            ascii += hex[c >> 4];
            ascii += hex[c & 15];
        }
    }
    return startDetached(systemProgram(L"rundll32.exe", false), {"url.dll,FileProtocolHandler", ascii}, true);
}

// A desktop session always has its windows.
bool canShowWindows() { return true; }

void messageBox(const std::string& caption, const std::string& text) {
    // MB_OK | MB_ICONINFORMATION | MB_RIGHT | MB_RTLREADING: right-aligned, read right to left.
    ::MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), 1572928);
}

namespace {

// The system's words for an error code, in the form "operation path: reason".
std::unexpected<std::string> failure(const char* operation, const fs::path& path, DWORD err) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring reason = n && text ? std::wstring(text, n) : L"error " + std::to_wstring(err);
    if (text) ::LocalFree(text);
    while (!reason.empty() && (reason.back() == L'\r' || reason.back() == L'\n' || reason.back() == L' '))
        reason.pop_back();
    return std::unexpected(std::string(operation) + " " + toUtf8(path) + ": " + narrow(reason));
}

}  // namespace

fs::path configHome() {
    if (fs::path roaming = knownFolder(FOLDERID_RoamingAppData); !roaming.empty()) return roaming;
    const std::string roaming = env("AppData");
    return roaming.empty() ? fs::path() : fromUtf8(roaming);
}

fs::path documentsDir() {
    if (fs::path documents = knownFolder(FOLDERID_Documents); !documents.empty()) return documents;
    fs::path profile = knownFolder(FOLDERID_Profile);
    if (profile.empty()) profile = fromUtf8(env("USERPROFILE"));
    return profile / "Documents";
}

std::string shownFolder(const fs::path& folder) {
    // Explorer shows the Documents folder by its Hebrew name wherever it really lies.
    if (folder.has_filename() && folder.parent_path() == documentsDir())
        return std::string("מסמכים\\").append(toUtf8(folder.filename()));
    return toUtf8(folder);
}

std::expected<void, std::string> makeDirs(const fs::path& folder) {
    if (folder.empty()) return {};
    const DWORD attributes = ::GetFileAttributesW(osPath(folder).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
        return failure("mkdir", folder, ERROR_DIRECTORY);
    }
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder && parent != folder.root_path()) {
        if (auto r = makeDirs(parent); !r) return r;
    }
    if (!::CreateDirectoryW(osPath(folder).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return failure("mkdir", folder, ::GetLastError());
    return {};
}

std::optional<std::string> readFile(const fs::path& path) {
    auto text = readRegularFile(path, std::numeric_limits<std::uintmax_t>::max());
    if (!text) return std::nullopt;
    return std::move(*text);
}

namespace {
// Why this thread's last writeFile could not open its file (for writeRefusal).
thread_local DWORD lastOpenError = ERROR_SUCCESS;
}  // namespace

std::expected<void, std::string> writeFile(const fs::path& path, std::string_view bytes, bool durable,
                                           bool exclusive) {
    const std::wstring name = osPath(path);
    HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, exclusive ? CREATE_NEW : CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    lastOpenError = h == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
    if (h == INVALID_HANDLE_VALUE) return failure("open", path, lastOpenError);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(h, bytes.data() + done, chunk, &written, nullptr)) {
            const DWORD err = ::GetLastError();
            ::CloseHandle(h);
            if (exclusive) ::DeleteFileW(name.c_str());  // ours, and incomplete
            return failure("write", path, err);
        }
        done += written;
    }
    if (durable && !::FlushFileBuffers(h)) {
        const DWORD err = ::GetLastError();
        ::CloseHandle(h);
        if (exclusive) ::DeleteFileW(name.c_str());
        return failure("sync", path, err);
    }
    ::CloseHandle(h);
    return {};
}

std::string writeRefusal(const fs::path& folder) {
    // Controlled Folder Access answers a program it does not trust with access denied, and it
    // guards Documents and the Desktop (and whatever else the user adds); the user's own
    // folders refuse nothing else to the user's own programs.
    if (lastOpenError != ERROR_ACCESS_DENIED) return {};
    const auto inside = [&](const fs::path& guarded) {
        if (guarded.empty()) return false;
        const std::wstring f = folder.lexically_normal().native(), g = guarded.lexically_normal().native();
        return f.size() >= g.size() && ::CompareStringOrdinal(f.c_str(), static_cast<int>(g.size()), g.c_str(),
                                                              static_cast<int>(g.size()), TRUE) == CSTR_EQUAL &&
               (f.size() == g.size() || f[g.size()] == L'\\');
    };
    if (!inside(documentsDir()) && !inside(knownFolder(FOLDERID_Desktop))) return {};
    return "אבטחת Windows לא הרשתה ל-Tavlinor לשמור בתיקייה \"" + shownFolder(folder) +
           "\" (ההגנה „גישה מבוקרת לתיקיות” פועלת). כדי שהקבצים יישמרו שם, יש לאשר את Tavlinor: "
           "אבטחת Windows ← הגנה מפני וירוסים ואיומים ← ניהול הגנה מפני תוכנת כופר ← "
           "התרת אפליקציה דרך גישה מבוקרת לתיקיות ← הוספת אפליקציה מותרת, ולנסות שוב.";
}

namespace {

// A file held by another program for a moment: a backup tool, a virus scanner, an indexer.
bool heldFor(DWORD err) {
    return err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION ||
           err == ERROR_UNABLE_TO_REMOVE_REPLACED || err == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

// FILE_RENAME_INFO with its flags (the headers give the union only for newer targets).
struct RenameInfo {
    DWORD flags;
    HANDLE root;
    DWORD length;
    WCHAR name[1];
};
constexpr auto fileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD renameReplace = 0x1, renamePosix = 0x2;

// One try at putting from in the place of to; the system's error, or 0.
DWORD replaceOnce(const std::wstring& from, const std::wstring& to, bool durable) {
    // With POSIX semantics (Windows 10 1709 and later, on NTFS) the name changes hands in one
    // step even while another program reads the old file with delete sharing; that reader
    // keeps the old content. A plain rename fails there as long as the reader holds it.
    HANDLE h = ::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return ::GetLastError();
    const std::size_t bytes = sizeof(RenameInfo) + to.size() * sizeof(WCHAR);
    std::vector<unsigned char> buffer(bytes, 0);
    auto* info = reinterpret_cast<RenameInfo*>(buffer.data());
    info->flags = renameReplace | renamePosix;
    info->length = static_cast<DWORD>(to.size() * sizeof(WCHAR));
    std::copy(to.begin(), to.end(), info->name);
    const BOOL renamed = ::SetFileInformationByHandle(h, fileRenameInfoEx, info, static_cast<DWORD>(bytes));
    DWORD err = renamed ? ERROR_SUCCESS : ::GetLastError();
    ::CloseHandle(h);
    if (renamed) return ERROR_SUCCESS;
    if (err != ERROR_INVALID_PARAMETER && err != ERROR_NOT_SUPPORTED && err != ERROR_INVALID_FUNCTION) return err;
    // Older systems, FAT and network drives: ReplaceFileW, which also works under a reader
    // with delete sharing, and a plain rename where no old file is there to replace. A holder
    // that does not share deletion is waited for first: some ReplaceFileW (wine's) leave a
    // temporary file behind each time they fail.
    HANDLE old = ::CreateFileW(to.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (old == INVALID_HANDLE_VALUE) {
        err = ::GetLastError();
        if (err == ERROR_SHARING_VIOLATION || err == ERROR_ACCESS_DENIED || err == ERROR_LOCK_VIOLATION) return err;
    } else {
        ::CloseHandle(old);
    }
    if (::ReplaceFileW(to.c_str(), from.c_str(), nullptr,
                       REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr))
        return ERROR_SUCCESS;
    err = ::GetLastError();
    if (err != ERROR_FILE_NOT_FOUND) return err;
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
    return ::MoveFileExW(from.c_str(), to.c_str(), flags) ? ERROR_SUCCESS : ::GetLastError();
}

}  // namespace

std::expected<void, std::string> replaceFile(const fs::path& from, const fs::path& to, bool durable) {
    const std::wstring source = osPath(from), target = osPath(to);
    // A folder at the file's name is never replaced (some ReplaceFileW, wine's, would report
    // it done): the save fails at once, as a rename onto a folder does.
    const DWORD attrs = ::GetFileAttributesW(target.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        auto f = failure("rename", to, ERROR_ACCESS_DENIED);
        return std::unexpected("rename " + toUtf8(from) + " " + f.error().substr(7));
    }
    // A program that holds the old file without delete sharing (a backup run, a scanner) is
    // waited for a few seconds, with a growing pause, before the save counts as failed.
    DWORD err = ERROR_SUCCESS, pause = 50, waited = 0;
    for (;;) {
        err = replaceOnce(source, target, durable);
        if (err == ERROR_SUCCESS) return {};
        if (!heldFor(err) || waited >= 4000) break;
        ::Sleep(pause);
        waited += pause;
        pause = std::min<DWORD>(pause * 2, 1000);
    }
    auto f = failure("rename", to, err);  // "rename <to>: reason", made "rename <from> <to>: reason"
    return std::unexpected("rename " + toUtf8(from) + " " + f.error().substr(7));
}

std::tm localTime(std::time_t t) {
    std::tm out{};
    ::localtime_s(&out, &t);
    return out;
}

void openFile(const fs::path& path) {
    // Only files the program made and its folders come here; a program or script is never
    // started this way, whatever its name (the shell would run it).
    std::wstring ext = path.extension().native();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](wchar_t c) { return static_cast<wchar_t>(::towlower(c)); });
    for (const wchar_t* runs : {L".exe", L".com", L".bat", L".cmd", L".scr", L".pif", L".lnk", L".url", L".js",
                                L".jse", L".vbs", L".vbe", L".wsf", L".wsh", L".ps1", L".msi", L".hta", L".cpl"})
        if (ext == runs) return;
    // The shell takes the path whole as UTF-16 (rundll32's url.dll handler is ANSI only, and a
    // Hebrew or emoji name reached it as question marks). On a thread of its own: the shell
    // may take its time to find and start the handler, and no caller waits for that.
    // The shell and the programs it starts take no path of MAX_PATH or more: such a file goes
    // by its short (8.3) name, and where the disk keeps none, its folder opens with it selected.
    std::wstring target = path.native();
    if (target.size() >= MAX_PATH) {
        const std::wstring longForm = extendedPath(target);
        std::wstring shortForm(longForm.size() + 1, L'\0');
        const DWORD n = ::GetShortPathNameW(longForm.c_str(), shortForm.data(), static_cast<DWORD>(shortForm.size()));
        shortForm.resize(n < shortForm.size() ? n : 0);
        if (shortForm.starts_with(L"\\\\?\\UNC\\")) shortForm = L"\\\\" + shortForm.substr(8);
        else if (shortForm.starts_with(L"\\\\?\\")) shortForm.erase(0, 4);
        if (shortForm.empty() || shortForm.size() >= MAX_PATH) {
            selectInFolder(path);
            return;
        }
        target = shortForm;
    }
    try {
        std::thread([target = std::move(target)] {
            const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
            SHELLEXECUTEINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = SEE_MASK_NOASYNC;  // this thread ends right after
            info.lpVerb = L"open";
            info.lpFile = target.c_str();
            info.nShow = SW_SHOWNORMAL;
            ::ShellExecuteExW(&info);
            if (SUCCEEDED(com)) ::CoUninitialize();
        }).detach();
    } catch (const std::exception&) {  // no thread to be had: nothing opens, as with any failure here
    }
}

void selectInFolder(const fs::path& path) {
    startDetached(systemProgram(L"explorer.exe", true), {"/select,", toUtf8(path)}, false);
}

void prepareListener(std::uintptr_t nativeSocket) {
    // No other program may bind the same address while we listen on it.
    BOOL on = TRUE;
    ::setsockopt(static_cast<SOCKET>(nativeSocket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&on), sizeof on);
}

void tuneMemory() {
    // The process heap already uses the low-fragmentation front end on Windows 10 and later.
}

void releaseMemory() { ::_heapmin(); }

LockState lockFile(const fs::path& path, std::string_view text) {
    // Shared for reading and writing: a newcomer must be able to open the file to read the port
    // in it and to try the lock.
    HANDLE h = ::CreateFileW(osPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LockState::failed;
    // The locked range lies far past the text: a lock on Windows also bars reading its bytes,
    // and the text must stay readable.
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000;
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD err = ::GetLastError();
        ::CloseHandle(h);
        return err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING ? LockState::held : LockState::failed;
    }
    DWORD written = 0;
    LARGE_INTEGER zero{};
    const bool ok = ::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) && ::SetEndOfFile(h) &&
                    ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size();
    if (!ok) {
        ::CloseHandle(h);
        return LockState::failed;
    }
    return LockState::taken;  // the handle stays open, and the lock with it, until the process ends
}

std::optional<std::time_t> modifiedTime(const fs::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA a{};
    if (!::GetFileAttributesExW(osPath(path).c_str(), GetFileExInfoStandard, &a)) return std::nullopt;
    ULARGE_INTEGER t;
    t.LowPart = a.ftLastWriteTime.dwLowDateTime;
    t.HighPart = a.ftLastWriteTime.dwHighDateTime;
    // 100 ns steps since 1601 to seconds since 1970.
    return static_cast<std::time_t>(t.QuadPart / 10000000ULL - 11644473600ULL);
}

}  // namespace platform

// The peer check and the bounded read, kept apart from the functions above.
#include <iphlpapi.h>
#include <limits>
#include <memory>
#include <vector>

namespace platform {

namespace {

// The user of a process's token, as a SID copied out; empty when it cannot be told.
std::vector<unsigned char> processUser(HANDLE process) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> info(size);
    std::vector<unsigned char> sid;
    if (size && ::GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
        PSID s = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
        if (::IsValidSid(s)) {
            const auto* bytes = static_cast<const unsigned char*>(s);
            sid.assign(bytes, bytes + ::GetLengthSid(s));
        }
    }
    ::CloseHandle(token);
    return sid;
}

// Under wine the table cannot name the process of a program that is not a Windows one (it
// says 0), so such a peer is taken as the desktop's own user, whose wine session this is.
bool underWine() {
    static const bool wine = [] {
        HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

}  // namespace

bool peerIsOwnUser(std::uintptr_t nativeSocket) {
    const SOCKET s = static_cast<SOCKET>(nativeSocket);
    sockaddr_in mine{}, peer{};
    int mineLen = sizeof mine, peerLen = sizeof peer;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&mine), &mineLen) != 0 ||
        ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0 || peer.sin_family != AF_INET)
        return false;
    // Under wine the table names no owner for a connection of a Linux process (its pid is 0),
    // so it cannot tell users apart there, and wine builds it by scanning every process's
    // descriptors: about a second a connection once many have closed. Wine's own users are the
    // Linux system's, whose build makes this check for real.
    if (underWine()) return true;
    // The connection's other row: its local end is our peer, its remote end is us.
    ULONG size = 0;
    std::unique_ptr<unsigned char[]> table;
    DWORD rc = ERROR_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 4 && rc == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        table = std::make_unique<unsigned char[]>(size ? size : 1);
        rc = ::GetExtendedTcpTable(size ? table.get() : nullptr, &size, FALSE, AF_INET,
                                   TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
        if (rc == ERROR_INSUFFICIENT_BUFFER) size += 4096;  // rows may come while it is asked again
    }
    if (rc != NO_ERROR) return false;
    const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.get());
    std::optional<DWORD> pid;
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = rows->table[i];
        if (row.dwLocalAddr == peer.sin_addr.s_addr && (row.dwLocalPort & 0xFFFF) == peer.sin_port &&
            row.dwRemoteAddr == mine.sin_addr.s_addr && (row.dwRemotePort & 0xFFFF) == mine.sin_port) {
            pid = row.dwOwningPid;
            break;
        }
    }
    if (!pid) return false;
    if (*pid == ::GetCurrentProcessId()) return true;
    if (*pid == 0) return false;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *pid);
    if (!process) return false;  // another user's process, which we may not look into
    const std::vector<unsigned char> theirs = processUser(process);
    ::CloseHandle(process);
    const std::vector<unsigned char> ours = processUser(::GetCurrentProcess());
    return !ours.empty() && theirs == ours;
}

std::expected<std::string, ReadFailure> readRegularFile(const fs::path& path, std::uintmax_t limit) {
    // Shared for writing and deleting too: a save may rename a new file over this one while
    // it is read, and must not fail for that.
    HANDLE h = ::CreateFileW(osPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
            std::error_code ec;
            if (fs::is_symlink(fs::symlink_status(path, ec))) return std::unexpected(ReadFailure::danglingLink);
            return std::unexpected(ReadFailure::missing);
        }
        return std::unexpected(ReadFailure::failed);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    std::expected<std::string, ReadFailure> out = std::unexpected(ReadFailure::failed);
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        out = std::unexpected(ReadFailure::notRegular);
    } else if (::GetFileSizeEx(h, &size)) {
        if (static_cast<std::uintmax_t>(size.QuadPart) > limit) {
            out = std::unexpected(ReadFailure::tooLarge);
        } else {
            try {
                std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
                std::size_t done = 0;
                bool ok = true;
                while (done < text.size()) {
                    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 30));
                    DWORD got = 0;
                    if (!::ReadFile(h, text.data() + done, chunk, &got, nullptr)) {
                        ok = false;
                        break;
                    }
                    if (got == 0) break;
                    done += got;
                }
                text.resize(done);
                if (ok) out = std::move(text);
            } catch (const std::exception&) {  // out of memory: as unreadable
            }
        }
    }
    ::CloseHandle(h);
    return out;
}

bool lockHeldElsewhere(const fs::path& path) {
    HANDLE h = ::CreateFileW(osPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // The same far range lockFile locks.
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000;
    bool held = false;
    if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        ::UnlockFileEx(h, 0, 1, 0, &at);
    } else {
        const DWORD err = ::GetLastError();
        held = err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING;
    }
    ::CloseHandle(h);
    return held;
}

std::optional<int> runWaitedStatus(const fs::path& program, const std::vector<std::string>& args,
                                   std::chrono::milliseconds limit) {
    HANDLE h = start(program, args, true);
    if (!h) return std::nullopt;
    int result = -1;
    if (::WaitForSingleObject(h, static_cast<DWORD>(limit.count())) == WAIT_TIMEOUT) {
        ::TerminateProcess(h, 1);
        ::WaitForSingleObject(h, 5000);
    } else {
        DWORD code = 0;
        if (::GetExitCodeProcess(h, &code)) result = static_cast<int>(code);
    }
    ::CloseHandle(h);
    return result;
}

}  // namespace platform
