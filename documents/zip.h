// A ZIP archive built in memory, entry after entry, as the Word package needs it.
#pragma once

#include <cstdint>
#include <ctime>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace documents {

// A local time in the ZIP format's DOS form: time (hours, minutes, seconds / 2) and date
// (years since 1980, month, day). Times before 1980 or after 2107, which the form cannot
// hold, become its first or last day; a zero date (month 0, day 0) is no date at all, and
// Explorer and unzip show it as invalid.
struct DosTime {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};
DosTime dosTime(const std::tm& local);

// Writes every entry with Deflate (method 8). A local header carries the name, the method and
// the time the archive was made (no extra field, no comment); the checksum and sizes follow
// the data in a data descriptor, and the central directory closes the archive. Archives past
// the plain format's bounds (4 GiB, 65,535 entries) are refused rather than written wrong.
class ZipWriter {
public:
    // Every entry carries made, in local time; by default the time the writer is made.
    explicit ZipWriter(std::time_t made = std::time(nullptr));

    // Appends one entry holding data under name, compressed at zlib's default level.
    std::expected<void, std::string> add(std::string_view name, std::string_view data);

    // Writes the central directory and hands over the archive's bytes; the writer is empty after.
    std::expected<std::string, std::string> finish();

private:
    struct Entry {
        std::string name;
        std::uint32_t crc = 0;
        std::uint32_t compressed = 0;
        std::uint32_t size = 0;
        std::uint32_t offset = 0;
    };
    DosTime stamp_;
    std::string out_;
    std::vector<Entry> entries_;
    bool failed_ = false;
};

}  // namespace documents
