// How a Windows path of any length reaches the system: the rule itself, apart from windows.cpp,
// so that it is tested on every system the program is built on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The longest path Windows takes without the \\?\ prefix when long paths are not turned on
// for the machine: MAX_PATH (260) less the 8.3 name a new folder must still have room for
// (CreateDirectoryW's 248), less the closing zero.
inline constexpr std::size_t shortPathLimit = 247;

// The form in which Windows takes an absolute path at any length: unchanged up to
// shortPathLimit; longer, "\\?\" and the path ("\\?\UNC\server\share\..." for a share), with
// "/" made "\", empty and "." steps dropped and ".." steps taken back, since the system does
// none of that for such a path. A relative path, or one already in a "\\?\" or "\\.\" form,
// stays as it is.
inline std::wstring extendedPath(std::wstring_view path) {
    if (path.size() <= shortPathLimit) return std::wstring(path);
    std::wstring p(path);
    for (auto& c : p)
        if (c == L'/') c = L'\\';
    if (p.starts_with(L"\\\\?\\") || p.starts_with(L"\\\\.\\")) return std::wstring(path);
    std::wstring prefix;
    std::wstring_view rest;
    const std::wstring_view v(p);
    const bool drive = v.size() >= 3 && ((v[0] >= L'A' && v[0] <= L'Z') || (v[0] >= L'a' && v[0] <= L'z')) &&
                       v[1] == L':' && v[2] == L'\\';
    if (drive) {
        prefix = L"\\\\?\\" + std::wstring(v.substr(0, 2));
        rest = v.substr(2);
    } else if (v.starts_with(L"\\\\")) {
        // \\server\share: both stay, whatever follows is walked.
        const std::size_t server = v.find(L'\\', 2);
        if (server == std::wstring_view::npos || server == 2) return std::wstring(path);
        const std::size_t share = v.find(L'\\', server + 1);
        const std::size_t end = share == std::wstring_view::npos ? v.size() : share;
        if (end == server + 1) return std::wstring(path);
        prefix = L"\\\\?\\UNC\\" + std::wstring(v.substr(2, end - 2));
        rest = v.substr(end);
    } else {
        return std::wstring(path);  // relative: the system resolves it against the current folder
    }
    std::vector<std::wstring_view> steps;
    for (std::size_t at = 0; at <= rest.size();) {
        std::size_t next = rest.find(L'\\', at);
        if (next == std::wstring_view::npos) next = rest.size();
        const std::wstring_view step = rest.substr(at, next - at);
        if (step == L"..") {
            if (!steps.empty()) steps.pop_back();
        } else if (!step.empty() && step != L".") {
            steps.push_back(step);
        }
        at = next + 1;
    }
    std::wstring out = prefix;
    for (const auto& s : steps) {
        out += L'\\';
        out += s;
    }
    if (steps.empty()) out += L'\\';
    return out;
}

}  // namespace platform
