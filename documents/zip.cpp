// The ZIP container of the Word package, written by hand over zlib. The layout is small and
// fixed (Deflate only, headers with name, method and time alone, a data descriptor after each
// entry), and the container libraries at hand choose their own header fields (times, extra
// fields, versions), so they would not give this exact layout. Deflate and CRC-32 are zlib's.
#include "documents/zip.h"

#include "platform/platform.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace documents {

namespace {

constexpr std::uint32_t localSig = 0x04034b50;
constexpr std::uint32_t descriptorSig = 0x08074b50;
constexpr std::uint32_t centralSig = 0x02014b50;
constexpr std::uint32_t endSig = 0x06054b50;
constexpr std::uint16_t version20 = 20;       // 2.0: Deflate
constexpr std::uint16_t flagDescriptor = 0x0008;
constexpr std::uint16_t flagUtf8 = 0x0800;    // only for names outside ASCII
constexpr std::uint16_t methodDeflate = 8;
constexpr std::uint64_t max32 = std::numeric_limits<std::uint32_t>::max();

void put16(std::string& out, std::uint16_t v) {
    out += char(v & 0xff);
    out += char(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
}

std::uint16_t flagsFor(std::string_view name) {
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x80; });
    return ascii ? flagDescriptor : std::uint16_t(flagDescriptor | flagUtf8);
}

// Raw Deflate of data appended to out; false when zlib fails.
bool deflateInto(std::string& out, std::string_view data, int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    const std::size_t start = out.size();
    out.resize(start + deflateBound(&z, uLong(data.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data() + start);
    z.avail_out = uInt(out.size() - start);
    const int rc = deflate(&z, Z_FINISH);
    const std::size_t written = z.total_out;
    deflateEnd(&z);
    out.resize(start + (rc == Z_STREAM_END ? written : 0));
    return rc == Z_STREAM_END;
}

}  // namespace

DosTime dosTime(const std::tm& local) {
    const int year = local.tm_year + 1900;
    if (year < 1980) return {0, (1 << 5) | 1};                                          // 1980-01-01 00:00
    if (year > 2107) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};  // 2107-12-31 23:59:58
    const auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
    const int month = clamp(local.tm_mon + 1, 1, 12), day = clamp(local.tm_mday, 1, 31);
    const int hour = clamp(local.tm_hour, 0, 23), minute = clamp(local.tm_min, 0, 59);
    const int second = clamp(local.tm_sec, 0, 59);  // a leap second 60 would overflow its 5 bits
    return {std::uint16_t((hour << 11) | (minute << 5) | (second / 2)),
            std::uint16_t(((year - 1980) << 9) | (month << 5) | day)};
}

ZipWriter::ZipWriter(std::time_t made) : stamp_(dosTime(platform::localTime(made))) {}

std::expected<void, std::string> ZipWriter::add(std::string_view name, std::string_view data) {
    if (failed_) return std::unexpected("the archive has already failed");
    auto fail = [this](std::string why) {
        failed_ = true;
        return std::unexpected(std::move(why));
    };
    // zlib's single-call interface takes 32-bit lengths, and so does the plain format.
    if (name.empty() || name.size() > 0xffff) return fail("entry name of bad length");
    if (data.size() > max32 || out_.size() > max32) return fail("archive larger than 4 GiB");
    if (entries_.size() >= 0xffff) return fail("more than 65,535 entries");

    Entry e;
    e.name = std::string(name);
    e.offset = std::uint32_t(out_.size());
    e.size = std::uint32_t(data.size());
    e.crc = std::uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));

    put32(out_, localSig);
    put16(out_, version20);
    put16(out_, flagsFor(name));
    put16(out_, methodDeflate);
    put16(out_, stamp_.time);
    put16(out_, stamp_.date);
    put32(out_, 0);  // checksum and sizes: in the data descriptor
    put32(out_, 0);
    put32(out_, 0);
    put16(out_, std::uint16_t(name.size()));
    put16(out_, 0);  // no extra field
    out_ += name;

    const std::size_t dataStart = out_.size();
    if (!deflateInto(out_, data, Z_DEFAULT_COMPRESSION)) return fail("compression failed");
    const std::uint64_t compressed = out_.size() - dataStart;
    if (compressed > max32 || out_.size() > max32) return fail("archive larger than 4 GiB");
    e.compressed = std::uint32_t(compressed);

    put32(out_, descriptorSig);
    put32(out_, e.crc);
    put32(out_, e.compressed);
    put32(out_, e.size);
    entries_.push_back(std::move(e));
    return {};
}

std::expected<std::string, std::string> ZipWriter::finish() {
    if (failed_) return std::unexpected("the archive has already failed");
    const std::uint64_t dirStart = out_.size();
    for (const Entry& e : entries_) {
        put32(out_, centralSig);
        put16(out_, version20);  // made by
        put16(out_, version20);  // needed
        put16(out_, flagsFor(e.name));
        put16(out_, methodDeflate);
        put16(out_, stamp_.time);
        put16(out_, stamp_.date);
        put32(out_, e.crc);
        put32(out_, e.compressed);
        put32(out_, e.size);
        put16(out_, std::uint16_t(e.name.size()));
        put16(out_, 0);  // extra field
        put16(out_, 0);  // comment
        put16(out_, 0);  // disk
        put16(out_, 0);  // internal attributes
        put32(out_, 0);  // external attributes
        put32(out_, e.offset);
        out_ += e.name;
    }
    const std::uint64_t dirSize = out_.size() - dirStart;
    if (dirStart > max32 || dirSize > max32 || out_.size() > max32) {
        failed_ = true;
        return std::unexpected("archive larger than 4 GiB");
    }
    put32(out_, endSig);
    put16(out_, 0);  // this disk
    put16(out_, 0);  // disk of the directory
    put16(out_, std::uint16_t(entries_.size()));
    put16(out_, std::uint16_t(entries_.size()));
    put32(out_, std::uint32_t(dirSize));
    put32(out_, std::uint32_t(dirStart));
    put16(out_, 0);  // comment
    entries_.clear();
    return std::exchange(out_, std::string());
}

}  // namespace documents
