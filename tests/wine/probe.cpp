// Windows halves of the platform layer that only a Windows process can show, run under wine by
// tests/wine/platform.test.js (built beside tavlinor.exe, never shipped):
//   probe.exe folders <out>            the folders and environment as the program takes them
//   probe.exe open <path> <out>        platform::openFile, then waits for the shell's thread
//   probe.exe refusal <folder> <out>   a write refused as Controlled Folder Access refuses it
//   probe.exe hold <file> read|all <ms> <marker>   holds a file open, as a backup tool or a
//                                      scanner does (shared for reading only, or for all)
// Results go to <out> as one JSON object, texts in UTF-8.
#include "platform/platform.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace fs = std::filesystem;

std::string json(std::string_view s) {
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string field(std::string_view key, const std::string& value) { return json(key) + ":" + json(value); }

int writeOut(const fs::path& out, const std::vector<std::string>& fields) {
    std::string text = "{";
    for (std::size_t i = 0; i < fields.size(); ++i) text += (i ? "," : "") + fields[i];
    text += "}\n";
    return platform::writeFile(out, text, false, false) ? 0 : 3;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<fs::path> args(argv + 1, argv + argc);
    const std::wstring what = args.empty() ? L"" : args[0].native();
    if (what == L"folders" && args.size() == 2) {
        // A value set in the process's own block after start: a C runtime copy of the
        // environment never sees it, the program must.
        ::SetEnvironmentVariableW(L"TAVLINOR_PROBE", L"דנה 😀");
        // The shell's folders win over what the variables say.
        ::SetEnvironmentVariableW(L"APPDATA", L"C:\\nowhere\\roaming");
        ::SetEnvironmentVariableW(L"LOCALAPPDATA", L"C:\\nowhere\\local");
        return writeOut(args[1], {field("env", platform::env("TAVLINOR_PROBE")),
                                  field("config", platform::toUtf8(platform::configHome())),
                                  field("cache", platform::toUtf8(platform::cacheHome())),
                                  field("documents", platform::toUtf8(platform::documentsDir())),
                                  field("temp", platform::toUtf8(platform::tempDir()))});
    }
    if (what == L"open" && args.size() == 3) {
        platform::openFile(args[1]);
        std::this_thread::sleep_for(std::chrono::seconds(5));  // the shell's thread is detached
        return writeOut(args[2], {field("opened", platform::toUtf8(args[1]))});
    }
    if (what == L"refusal" && args.size() == 3) {
        // Access denied in the folder, as the guard gives it: a folder cannot be written as a
        // file (and, unlike a read-only file, not even by root under wine).
        const fs::path folder = args[1], file = folder / L"locked.csv";
        (void)platform::makeDirs(file);
        const auto written = platform::writeFile(file, "y", false, false);
        std::string refused = platform::writeRefusal(folder);
        ::RemoveDirectoryW(file.c_str());
        // Another failure (a name that cannot be made) is no refusal of the guard.
        (void)platform::writeFile(folder / L"missing" / L"x.csv", "z", false, true);
        return writeOut(args[2], {field("written", written ? "yes" : "no"), field("refusal", refused),
                                  field("other", platform::writeRefusal(folder))});
    }
    if (what == L"hold" && args.size() == 5) {
        const DWORD share = args[2] == L"all" ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ;
        HANDLE h = ::CreateFileW(args[1].c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return 2;
        char first[4096] = {};
        DWORD got = 0;
        ::ReadFile(h, first, sizeof first - 1, &got, nullptr);
        (void)platform::writeFile(args[4], "held\n", false, false);
        ::Sleep(static_cast<DWORD>(std::stoul(args[3].native())));
        // What the holder read stays what the file held when it was opened.
        LARGE_INTEGER zero{};
        ::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN);
        char again[4096] = {};
        ::ReadFile(h, again, sizeof again - 1, &got, nullptr);
        ::CloseHandle(h);
        return writeOut(args[4], {field("first", first), field("last", again)});
    }
    return 2;
}
