// The Doc reader and the Word writer, fed any /api/docx body.
// The oracle opens the package as a word processor would: the ZIP archive is read through its
// central directory with zlib (every entry inflated, its CRC-32 and sizes checked), and every
// XML part is parsed by libxml2, which must find it well formed, namespaces included. The
// package must hold the parts Word needs to open it.
#include "check.h"
#include "documents/docx.h"

#include <libxml/parser.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace {

std::uint32_t le(std::string_view s, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}

std::string inflateRaw(std::string_view in, std::size_t size) {
    std::string out(size, '\0');
    z_stream z{};
    FUZZ_CHECK(inflateInit2(&z, -MAX_WBITS) == Z_OK, "zlib did not start");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const bool whole = rc == Z_STREAM_END && z.total_out == size && z.avail_in == 0;
    inflateEnd(&z);
    FUZZ_CHECK(whole, "an entry does not inflate to its size");
    return out;
}

void noMessages(void*, const char*, ...) {}

void checkXml(const std::string& name, const std::string& text) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    FUZZ_CHECK(ctxt, "libxml2 did not start");
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), name.c_str(), nullptr,
                                      XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool sound = doc && ctxt->wellFormed && ctxt->nsWellFormed;
    if (!sound) std::fprintf(stderr, "part %s is not well-formed XML\n", name.c_str());
    if (doc) xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    FUZZ_CHECK(sound, "a part of the package is not well-formed XML");
}

// Every entry of the archive, read as an unzip tool reads it; the names of the entries.
std::set<std::string> checkArchive(std::string_view zip) {
    FUZZ_CHECK(zip.size() >= 22, "archive too short");
    const std::size_t end = zip.size() - 22;  // the writer adds no archive comment
    FUZZ_CHECK(le(zip, end, 4) == 0x06054b50, "no end of central directory");
    const std::uint32_t count = le(zip, end + 10, 2);
    const std::uint32_t dirSize = le(zip, end + 12, 4);
    std::size_t at = le(zip, end + 16, 4);
    FUZZ_CHECK(at + dirSize == end, "central directory not where its record says");
    std::set<std::string> names;
    for (std::uint32_t n = 0; n < count; ++n) {
        FUZZ_CHECK(at + 46 <= end && le(zip, at, 4) == 0x02014b50, "bad central directory entry");
        const std::uint32_t method = le(zip, at + 10, 2), crc = le(zip, at + 16, 4);
        const std::uint32_t packed = le(zip, at + 20, 4), size = le(zip, at + 24, 4);
        const std::uint32_t nameLen = le(zip, at + 28, 2), extra = le(zip, at + 30, 2), comment = le(zip, at + 32, 2);
        const std::uint32_t local = le(zip, at + 42, 4);
        const std::string name(zip.substr(at + 46, nameLen));
        FUZZ_CHECK(names.insert(name).second, "an entry name twice");
        at += 46 + nameLen + extra + comment;

        FUZZ_CHECK(local + 30 <= zip.size() && le(zip, local, 4) == 0x04034b50, "bad local header");
        FUZZ_CHECK(le(zip, local + 8, 2) == method, "local and central methods differ");
        const std::uint32_t localName = le(zip, local + 26, 2), localExtra = le(zip, local + 28, 2);
        FUZZ_CHECK(zip.substr(local + 30, localName) == name, "local and central names differ");
        const std::size_t dataAt = local + 30 + localName + localExtra;
        FUZZ_CHECK(dataAt + packed <= zip.size(), "entry data past the archive");
        const std::string_view packedData = zip.substr(dataAt, packed);
        FUZZ_CHECK(method == 8 || method == 0, "unknown compression method");
        const std::string bytes = method == 8 ? inflateRaw(packedData, size) : std::string(packedData);
        FUZZ_CHECK(bytes.size() == size, "stored entry of the wrong size");
        const auto sum = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
        FUZZ_CHECK(sum == crc, "entry CRC-32 differs");
        if (name.ends_with(".xml") || name.ends_with(".rels")) checkXml(name, bytes);
    }
    FUZZ_CHECK(at == end, "central directory holds more than its entries");
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, noMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const auto request = documents::decodeDocx(asText(data, size));
    if (!request) return 0;
    const auto package = documents::makeDocx(request->doc.title, request->doc.credit, request->doc.blocks);
    if (!package) return 0;  // a document past what one build may produce is refused, never written
    const auto names = checkArchive(*package);
    for (const char* part : {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/_rels/document.xml.rels"})
        FUZZ_CHECK(names.count(part) == 1, "the package lacks a part Word needs");
    return 0;
}
