// A ZIP archive built in memory, entry after entry, as the Word package needs it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace documents {

// Writes every entry with Deflate (method 8). A local header carries only the name and the
// method (no time, no extra field, no comment); the checksum and sizes follow the data in a
// data descriptor, and the central directory closes the archive. Archives past the plain
// format's bounds (4 GiB, 65,535 entries) are refused rather than written wrong.
class ZipWriter {
public:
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
    std::string out_;
    std::vector<Entry> entries_;
    bool failed_ = false;
};

}  // namespace documents
