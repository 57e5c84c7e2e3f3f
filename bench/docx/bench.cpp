// Times reading a posted Doc and building its .docx package, and reports the peak memory:
// a 1,000-row table with 50 pictures of 100 KB each, and a 3,000-row table; and how fast
// bodies past the budgets are refused.
#include "documents/docx.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <expected>
#include <random>
#include <string>
#include <vector>

namespace {

// Packs three bytes at a time into 24 bits and writes them as four 6-bit digits. Bytes missing
// from the last group count as zero, and "=" takes the place of their digits: the single byte 0x4D
// gives v = 0x4D0000, digits 19 and 16, so "TQ==". The padding matters because base64Decode
// refuses a text whose length is no multiple of four.
std::string base64(const std::string& in) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, in.size() - i);
        unsigned v = 0;
        // The cast keeps a byte above 0x7F from being sign-extended, which would overwrite the
        // bytes already shifted into v.
        for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? (unsigned char)in[i + k] : 0);
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += n > 1 ? abc[(v >> 6) & 63] : '=';
        out += n > 2 ? abc[v & 63] : '=';
    }
    return out;
}

// The JSON body a page would post: a heading, the pictures, then the table.
std::string body(int rows, int pictures) {
    // The fixed seed gives the same picture bytes on every run, so the figures of two runs can be
    // compared.
    std::mt19937 rng(7);
    std::string b = R"({"name":"מדידה","doc":{"title":"רשימת ילדים","credit":"נוצר בתבלינור","blocks":[)";
    b += R"({"t":"h1","runs":[{"text":"קבוצת הדולפינים"}]})";
    for (int i = 0; i < pictures; ++i) {
        std::string raw(100 * 1024, '\0');
        for (char& c : raw) c = char(rng());  // as incompressible as a real photograph
        // appendPic checks only the prefix and the Base64, so random bytes are stored as a .jpg
        // part. Each picture adds 136,536 digits: 102,400 bytes make 34,134 groups of four.
        b += R"(,{"t":"p","runs":[{"img":"data:image/jpeg;base64,)" + base64(raw) + R"(","w":120,"h":90}]})";
    }
    b += R"(,{"t":"table","head":true,"widths":[8,30,22,20,20],"rows":[)";
    for (int r = 0; r < rows; ++r) {
        if (r) b += ',';
        b += "[";
        // None of these texts holds a quote or a backslash, so they go into the JSON without
        // escaping.
        const std::string cells[] = {std::to_string(r + 1), "נועה כהן " + std::to_string(r), "קבוצת הדולפינים",
                                     "050-" + std::to_string(1000000 + r), "רחוב הזית " + std::to_string(r % 90)};
        for (int c = 0; c < 5; ++c) {
            if (c) b += ',';
            b += R"({"paras":[[{"text":")" + cells[c] + R"(","b":)" + (r == 0 ? "true" : "false") + R"(}]]})";
            // Shades odd rows. The insert goes just before the cell's closing brace, which has to
            // be the last character of b at this point.
            if (r % 2) b.insert(b.size() - 1, R"(,"shade":"F2F2F7")");
        }
        b += "]";
    }
    b += "]}]}}";
    return b;
}

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void measure(const char* what, int rows, int pictures) {
    const std::string b = body(rows, pictures);
    std::vector<double> decode, build;
    std::size_t size = 0;
    for (int i = 0; i < 7; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto req = documents::decodeDocx(b);
        const auto t1 = std::chrono::steady_clock::now();
        const auto zip = documents::makeDocx(req->doc.title, req->doc.credit, req->doc.blocks);
        // The model and the package are freed at the end of the round, after this reading, so
        // neither figure includes that.
        const auto t2 = std::chrono::steady_clock::now();
        if (!req || !zip) {
            std::printf("%s: failed\n", what);
            return;
        }
        size = zip->size();
        decode.push_back(ms(t1 - t0));
        build.push_back(ms(t2 - t1));
    }
    // The two series are sorted apart, so the medians, at index 3 of 7, may come from different
    // rounds.
    std::sort(decode.begin(), decode.end());
    std::sort(build.begin(), build.end());
    std::printf("%-34s body %6.1f MB  package %6.1f MB  decode %6.1f ms  build %6.1f ms  (medians of 7)\n", what,
                b.size() / 1e6, size / 1e6, decode[3], build[3]);
}

// Bodies past the budgets: the time and memory it takes to refuse them.
std::string hostile(const std::string& which) {
    std::string blocks;
    if (which == "zeros") {  // 20 million numbers where blocks belong: 38 MiB
        blocks.reserve(40'000'000);
        // At 16 bytes a value the tree would need 320 MB, more than the 256 MiB of maxTree, so the
        // parse itself fails and no block is read.
        for (int i = 0; i < 20'000'000; ++i) blocks += i ? ",0" : "0";
    } else {  // a table of 3,000 rows padded to the first row's 3,000 cells: 24 KB
        // This body decodes, since it draws only 8,999 rows and cells from the budget. makeDocx
        // then refuses it in cellsWithin: 3,000 rows are more than 500,000 / 3,000 = 166.
        blocks = R"({"t":"table","rows":[[)";
        for (int i = 0; i < 3000; ++i) blocks += i ? ",{}" : "{}";
        blocks += "]";
        for (int i = 1; i < 3000; ++i) blocks += ",[{}]";
        blocks += "]}";
    }
    return R"({"name":"x","doc":{"blocks":[)" + blocks + "]}}";
}

void refuse(const char* what, const std::string& which) {
    const std::string b = hostile(which);
    std::vector<double> took;
    std::string answer;
    for (int i = 0; i < 7; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto req = documents::decodeDocx(b);
        // Starts as the decoder's error and is replaced only when decoding succeeded, so a refusal
        // by either step ends up in zip.
        std::expected<std::string, std::string> zip = std::unexpected(req ? std::string() : req.error());
        if (req) zip = documents::makeDocx(req->doc.title, req->doc.credit, req->doc.blocks);
        took.push_back(ms(std::chrono::steady_clock::now() - t0));
        answer = zip ? "built (not refused)" : zip.error();
    }
    std::sort(took.begin(), took.end());
    std::printf("%-34s body %7.3f MB  refused in %6.1f ms (median of 7): %s\n", what, b.size() / 1e6, took[3],
                answer.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "both";
    if (which == "both" || which == "pictures") measure("1,000 rows, 50 pictures of 100 KB", 1000, 50);
    if (which == "both" || which == "rows") measure("3,000 rows, no pictures", 3000, 0);
    if (which == "zeros") refuse("20 million zeros as blocks", "zeros");
    if (which == "table") refuse("3,000 x 3,000 padded table", "table");
    rusage u{};
    // The peak covers the whole process, the posted body included, and never falls, so a case run
    // by its own name gives its own peak. Linux counts it in KiB.
    getrusage(RUSAGE_SELF, &u);
    std::printf("peak memory (max RSS) %.1f MB\n", u.ru_maxrss / 1024.0);
}
