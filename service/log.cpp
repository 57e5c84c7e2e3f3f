// The rotating log. One lock serialises the writers of this process; each line is appended
// and the file closed again, so a line is on the disk whatever ends the process after it.
#include "service/log.h"

#include "platform/platform.h"
#include "service/files.h"

#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>

namespace svc::log {
namespace fs = std::filesystem;

namespace {

std::mutex lock;

fs::path rotated(int n) {
    return n == 0 ? logPath() : svc::configDir() / platform::fromUtf8("tavlinor." + std::to_string(n) + ".log");
}

std::string stamp() {
    const std::tm t = platform::localTime(std::time(nullptr));
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

}  // namespace

fs::path logPath() { return svc::configDir() / "tavlinor.log"; }

void write(std::string_view text) {
    std::string line = stamp() + " " + std::string(text);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    try {
        std::lock_guard g(lock);
        const fs::path path = logPath();
        std::error_code ec;
        (void)platform::makeDirs(path.parent_path());
        const auto size = fs::file_size(path, ec);
        if (!ec && size + line.size() > fileLimit) {
            for (int n = keptFiles - 1; n > 0; --n) fs::rename(rotated(n - 1), rotated(n), ec);
        }
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << line;
    } catch (...) {  // a log is never worth a failed request
    }
}

std::string lastLines(std::size_t lines) {
    std::deque<std::string> kept;
    try {
        std::lock_guard g(lock);
        for (int n = 0; n < keptFiles && kept.size() < lines; ++n) {
            std::ifstream in(rotated(n), std::ios::binary);
            if (!in) break;
            std::deque<std::string> file;
            for (std::string line; std::getline(in, line);) {
                file.push_back(std::move(line));
                if (file.size() > lines) file.pop_front();
            }
            // An older file's lines come before the newer ones.
            while (!file.empty() && kept.size() < lines) {
                kept.push_front(std::move(file.back()));
                file.pop_back();
            }
        }
    } catch (...) {
    }
    std::string out;
    for (const auto& l : kept) out += l + "\n";
    return out;
}

std::string reasonOf(std::string_view failure) {
    const std::size_t space = failure.find(' ');
    const std::size_t colon = failure.rfind(": ");
    if (space == std::string_view::npos || colon == std::string_view::npos || colon < space)
        return std::string(failure.substr(0, failure.find(' ')));
    return std::string(failure.substr(0, space)) + ": " + std::string(failure.substr(colon + 2));
}

}  // namespace svc::log
