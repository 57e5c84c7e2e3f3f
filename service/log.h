// The program's own log, tavlinor.log in the data folder, for a director to send to support:
// starts and ends, failures of sessions, routes and saves, PDF runs and hand-offs. It never
// holds camp data: callers write fixed words, numbers and the system's reasons, never a name,
// a file name of an export, or anything a page sent.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace svc::log {

// A file grows to this size before it is rotated: tavlinor.log becomes tavlinor.1.log, and so
// on, keeping this many files in all.
inline constexpr std::uintmax_t fileLimit = 1 << 20;
inline constexpr int keptFiles = 3;

// The log's file: "tavlinor.log" in the data folder.
std::filesystem::path logPath();

// Adds one line, the local time before it. Line breaks in text become spaces. A log that
// cannot be written is given up silently: it never costs the user a save.
void write(std::string_view text);

// The last lines of the log (the previous file's end too when the current one is short),
// at most lines of them.
std::string lastLines(std::size_t lines);

// The reason in a platform failure text ("operation path: reason"), with the path left out:
// a path can hold a name the user gave an export. Gives "operation: reason".
std::string reasonOf(std::string_view failure);

}  // namespace svc::log
