// Word documents: reading the posted Doc, the body writers, the ZIP package read back entry by
// entry, the XML parts parsed by a real XML parser, /api/docx in-process, and LibreOffice
// reading the result.
#include "documents/docx.h"
#include "documents/zip.h"
#include "host/routes.h"
#include "service/app.h"
#include "service/http.h"
#include "service/json.h"
#include "service/shared.h"
#include "program.h"
#include "support.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace {
namespace fs = std::filesystem;
using documents::Doc;
using documents::DocBlock;
using documents::DocCell;
using documents::DocRun;

// U+FFFD in UTF-8, three bytes. The tests expect it wherever a text holds something the document
// cannot carry.
constexpr std::string_view fffd = "\xEF\xBF\xBD";
// A 1x1 PNG and the start of a JPEG; the writer looks only at the data URI, not the image.
constexpr std::string_view pngB64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
// 36 characters, so nine full groups of four: no padding, and 27 bytes once decoded, the length
// that DocxPicture.SizesAndNumbers compares.
constexpr std::string_view jpegB64 = "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAP/Z";

// n replacement characters.
std::string rep(int n) {
    // Counts characters, not bytes: rep(3) is nine bytes long.
    std::string s;
    for (int i = 0; i < n; ++i) s += fffd;
    return s;
}

// The part before the comma has to be exactly this. DocxPicture.WhatIsNoPicture shows that
// "image/PNG" in capitals, or a leading space, makes the writer refuse the picture.
std::string png() { return "data:image/png;base64," + std::string(pngB64); }
std::string jpeg() { return "data:image/jpeg;base64," + std::string(jpegB64); }

// Counts matches that do not overlap, since each search starts behind the match before it. The
// needle must not be empty: an empty one matches where the search starts and the loop would never
// move on.
std::size_t count(std::string_view hay, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + needle.size())) ++n;
    return n;
}

// Sets the text only, so the run has no colour, picture or size of its own and takes the default
// size of the paragraph that holds it.
DocRun text(std::string t) {
    DocRun r;
    r.text = std::move(t);
    return r;
}

// A width or height of 0 means that no size was asked for; picXML then chooses one, 80 by 80
// points when both are 0.
DocRun picture(std::string img, std::int64_t w = 0, std::int64_t h = 0) {
    DocRun r;
    r.img = std::move(img);
    r.w = w;
    r.h = h;
    return r;
}

// The double braces make one paragraph that holds one run: paras is a list of paragraphs, and each
// of those is a list of runs. An empty shade leaves the cell without a fill element.
DocCell cell(std::string t, std::string shade = "") {
    DocCell c;
    c.paras = {{text(std::move(t))}};
    c.shade = std::move(shade);
    return c;
}

// ---- Reading an archive back, checking every field the writer promises ---------------------

std::uint16_t le16(std::string_view b, std::size_t at) {
    // The casts matter where char is signed: a byte of 0x80 or more would turn negative and set
    // all the upper bits of the result. The bytes 34 12 read as 0x1234. Both bytes must lie inside
    // the view, as its index operator checks nothing.
    return std::uint16_t((unsigned char)b[at] | ((unsigned char)b[at + 1] << 8));
}
// The upper half is widened to 32 unsigned bits before the shift, so a high byte of 0x80 or more
// does not reach the sign bit of an int. The bytes 50 4B 03 04 read as 0x04034b50, the mark of a
// local header.
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at) | (std::uint32_t(le16(b, at + 2)) << 16); }

// One file of the archive, with its contents already decompressed.
struct Entry {
    std::string name;
    std::string data;
};

// Walks the local entries and the central directory; every field is checked on the way.
std::vector<Entry> readZip(std::string_view z) {
    // The checks in here are EXPECT, not ASSERT, because ASSERT returns without a value and so
    // works only in void functions. A wrong field therefore marks the test as failed and the walk
    // goes on; callers that index the result check its size first.
    std::vector<Entry> entries;
    // What the local entries said, kept so that each directory record can be held against its own
    // entry further down. The three vectors grow together, one element per entry, and share their
    // index.
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>> seen;  // offset, crc, csize, size
    std::vector<std::pair<std::uint16_t, std::uint16_t>> stamps;  // time, date of each local header
    std::size_t at = 0;
    // Entries follow each other without a gap, so the walk ends at the first four bytes that are
    // no local header mark, normally the start of the central directory. An archive without
    // entries skips the loop. The length test comes first so that le32 has its four bytes.
    while (at + 4 <= z.size() && le32(z, at) == 0x04034b50) {
        const std::size_t start = at;
        EXPECT_EQ(le16(z, at + 4), 20);        // version needed
        EXPECT_EQ(le16(z, at + 6), 0x0008);    // only the data-descriptor flag
        EXPECT_EQ(le16(z, at + 8), 8);         // Deflate
        // A date that Explorer and unzip can show: month 1 to 12, day 1 to 31, 2 s steps within a day.
        const std::uint16_t time = le16(z, at + 10), date = le16(z, at + 12);
        // The date packs the year above bit 9, the month in bits 5 to 8 and the day in bits 0 to
        // 4. The shift binds tighter than the &, so no inner brackets are needed. Five bits cannot
        // exceed 31, which is why the day is only tested for 0.
        EXPECT_TRUE((date >> 5 & 15) >= 1 && (date >> 5 & 15) <= 12 && (date & 31) >= 1) << "date " << date;
        // The hour sits in the top five bits, the minute in the next six, and the low five hold
        // half the seconds: 29 stands for 58, the last value within a minute.
        EXPECT_TRUE((time >> 11) <= 23 && (time >> 5 & 63) <= 59 && (time & 31) <= 29) << "time " << time;
        EXPECT_EQ(le32(z, at + 14), 0u);       // checksum and sizes live in the descriptor
        EXPECT_EQ(le32(z, at + 18), 0u);
        EXPECT_EQ(le32(z, at + 22), 0u);
        const std::uint16_t nameLen = le16(z, at + 26);
        EXPECT_EQ(le16(z, at + 28), 0);        // no extra field
        Entry e;
        // The name starts right behind the 30 fixed bytes of the local header.
        e.name = std::string(z.substr(at + 30, nameLen));
        // The length of the extra field was expected to be 0 just above, so it is not added. A
        // writer that starts to use that field needs it counted here too, or the data would be
        // read from the wrong place.
        at += 30 + nameLen;
        // zlib tells where the Deflate stream ends; the descriptor must stand right there.
        z_stream s{};
        // A negative window size tells zlib to expect a bare Deflate stream, as ZIP stores it,
        // without the zlib header and checksum. With 15 the first bytes would be taken for a
        // header and refused.
        EXPECT_EQ(inflateInit2(&s, -15), Z_OK);
        std::string out;
        std::array<char, 65536> buf;
        // zlib declares its input pointer without const but does not write through it, so casting
        // the const away does not change the archive.
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data() + at));
        // The local header holds no compressed size, so inflate is given the whole rest of the
        // archive and stops by itself at the end of the stream.
        s.avail_in = uInt(z.size() - at);
        int rc = Z_OK;
        // Every round offers an empty 64 KiB buffer again, and the loop runs until the stream ends
        // or zlib reports an error. The 300000 bytes of DocxZip.EntriesAndBounds need at least
        // five rounds, as four hold only 262144.
        while (rc == Z_OK) {
            s.next_out = reinterpret_cast<Bytef*>(buf.data());
            s.avail_out = uInt(buf.size());
            rc = inflate(&s, Z_NO_FLUSH);
            // avail_out is what inflate left unused, so the difference is the number of bytes
            // written in this round; the last round seldom fills the buffer.
            out.append(buf.data(), buf.size() - s.avail_out);
        }
        EXPECT_EQ(rc, Z_STREAM_END) << e.name;
        // total_in counts only the bytes of this Deflate stream, not the rest of the archive that
        // was offered with it. That makes it both the true compressed size to compare with the
        // descriptor and the step to the descriptor itself.
        const std::size_t csize = s.total_in;
        inflateEnd(&s);
        at += csize;
        EXPECT_EQ(le32(z, at), 0x08074b50u) << "data descriptor after " << e.name;
        // Behind its mark the descriptor holds the checksum, the compressed size and the plain
        // size, four bytes each. With the mark that makes the 16 bytes skipped below.
        const std::uint32_t crc = le32(z, at + 4);
        // The checksum covers the plain bytes, so it is computed from what inflate gave back and
        // not from the compressed stream.
        EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(out.data()), uInt(out.size()))) << e.name;
        EXPECT_EQ(le32(z, at + 8), csize) << e.name;
        EXPECT_EQ(le32(z, at + 12), out.size()) << e.name;
        // The start of the entry is kept because the directory has to point back to the local
        // header, not to the data.
        seen.emplace_back(std::uint32_t(start), crc, std::uint32_t(csize), std::uint32_t(out.size()));
        stamps.emplace_back(time, date);
        at += 16;
        e.data = std::move(out);
        entries.push_back(std::move(e));
    }
    // The central directory: one record per entry, in order, agreeing with the entries.
    const std::size_t dirStart = at;
    // The loop counts the entries that were found instead of looking for directory marks, so a
    // record that is missing or out of order shows up as a mismatch with the entry of the same
    // index.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(le32(z, at), 0x02014b50u);
        EXPECT_EQ(le16(z, at + 8), 0x0008);
        EXPECT_EQ(le16(z, at + 10), 8);
        EXPECT_EQ(le16(z, at + 12), stamps[i].first) << "time as in the local header";
        EXPECT_EQ(le16(z, at + 14), stamps[i].second) << "date as in the local header";
        const auto& [offset, crc, csize, size] = seen[i];
        EXPECT_EQ(le32(z, at + 16), crc);
        EXPECT_EQ(le32(z, at + 20), csize);
        EXPECT_EQ(le32(z, at + 24), size);
        const std::uint16_t nameLen = le16(z, at + 28);
        EXPECT_EQ(le16(z, at + 30), 0);  // extra
        EXPECT_EQ(le16(z, at + 32), 0);  // comment
        // This offset is how unpacking tools find an entry, as they start from the directory. It
        // counts from the beginning of the archive.
        EXPECT_EQ(le32(z, at + 42), offset);
        EXPECT_EQ(z.substr(at + 46, nameLen), entries[i].name);
        // 46 fixed bytes and the name. The extra field and the comment were expected to be empty
        // above and are not counted.
        at += 46 + nameLen;
    }
    // The end record: the number of entries twice (on this disk and in all), then the size of the
    // directory and where it starts. At this point at stands right behind the last directory
    // record, so at - dirStart is that size. With no comment the record is 22 bytes long.
    EXPECT_EQ(le32(z, at), 0x06054b50u);
    EXPECT_EQ(le16(z, at + 8), entries.size());
    EXPECT_EQ(le16(z, at + 10), entries.size());
    EXPECT_EQ(le32(z, at + 12), at - dirStart);
    EXPECT_EQ(le32(z, at + 16), dirStart);
    EXPECT_EQ(le16(z, at + 20), 0);
    EXPECT_EQ(at + 22, z.size()) << "nothing after the end record";
    return entries;
}

// Reads through readZip, so every use repeats all of its checks. The order of the entries is lost,
// and of two entries with one name the later would win; tests that care about either use readZip
// itself. The map is returned by value so that tests can index it: a missing part then reads as an
// empty string and fails the comparison.
std::map<std::string, std::string> parts(const std::string& zip) {
    std::map<std::string, std::string> m;
    for (auto& e : readZip(zip)) m[e.name] = e.data;
    return m;
}

// The process id keeps test programs that run at the same time apart, and the counter does so for
// calls within one of them. The counter has no lock, so call this from the test's own thread only.
// A folder left behind by an earlier process with the same id is cleared first. The caller removes
// the folder.
fs::path tempFolder(const std::string& what) {
    static int n = 0;
    const fs::path p = fs::temp_directory_path() / ("tavlinor-docx-" + std::to_string(::getpid()) + "-" + what + "-" +
                                                    std::to_string(++n));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// Replaces a file that is already there. The folder must exist, and a failure to open or write is
// not reported here; it shows when the file is used.
void writeBytes(const fs::path& p, std::string_view bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

// Runs a command; its exit status and standard output (with standard error).
std::pair<int, std::string> run(const std::string& command) {
    // The command goes through the shell, so paths in it have to be quoted by the caller. The
    // added redirection belongs to the last command of the string only: in "cd x && tool" it
    // catches the errors of tool, not those of cd.
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return {-1, ""};
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // pclose waits for the command to end and gives a wait status, not the exit code. A command
    // killed by a signal has no exit code and is reported as -1, the same as one that could not be
    // started.
    const int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Every part parsed by Python's XML parser, which refuses ill-formed text and unbound prefixes.
void expectWellFormed(const std::map<std::string, std::string>& ps) {
    // The parts are written to files with plain numbered names, because their own names hold
    // slashes and square brackets. Call it with every part of the package: the pictures are
    // skipped by their ending.
    const fs::path dir = tempFolder("xml");
    std::string args;
    int i = 0;
    for (const auto& [name, data] : ps) {
        if (!name.ends_with(".xml") && !name.ends_with(".rels")) continue;
        const fs::path f = dir / ("part" + std::to_string(i++) + ".xml");
        writeBytes(f, data);
        args += " '" + f.string() + "'";
    }
    // "fine" is printed only after the last file was parsed. The first ill-formed one ends Python
    // with a traceback and a status other than 0, and the traceback then appears in the failure
    // message.
    const auto [rc, out] = run(
        "python3 -c 'import sys, xml.etree.ElementTree as E\nfor f in sys.argv[1:]: E.parse(f)\nprint(\"fine\")'" + args);
    EXPECT_EQ(rc, 0) << out;
    // An exact comparison, and standard error is part of the output, so a mere warning from Python
    // fails it too.
    EXPECT_EQ(out, "fine\n");
    fs::remove_all(dir);
}

// ---- Reading the Doc -----------------------------------------------------------------------

TEST(DocxDecode, BodiesThatReadAndBodiesThatDoNot) {
    // ok says whether the body can be read at all, not whether it makes a useful document: null
    // and unknown keys pass, while a value of the wrong type, a fraction for an integer or a body
    // that breaks off is refused as a whole.
    struct Case {
        std::string body;
        bool ok;
    } cases[] = {
        {R"({"name":"x","doc":{"title":"t","blocks":[]}})", true},
        {R"(null)", true},                              // nothing to read, nothing wrong
        {R"({})", true},
        {R"({"doc":null})", true},
        {R"({"doc":{"blocks":[null,{"t":null,"runs":null}]}})", true},
        {R"({"doc":{"blocks":[{"t":"p","unknown":[1,{"x":2}]}]},"extra":5})", true},
        {R"({"doc":{"blocks":[{"t":"p","space":3}]}} trailing words)", true},  // first value only
        {R"({"doc":{"blocks":[{"t":"table","widths":[50,null,-1],"height":-4}]}})", true},
        {R"({"doc":{"blocks":[{"t":"p","runs":[{"w":99999999999999999999}]}]}})", false},  // beyond any integer
        {R"({"doc":{"blocks":[{"t":"p","space":1.0}]}})", false},    // a fraction
        {R"({"doc":{"blocks":[{"t":"p","space":1e1}]}})", false},    // an exponent
        {R"({"doc":{"blocks":[{"t":"p","space":"6"}]}})", false},    // a string for an integer
        {R"({"doc":{"blocks":[{"t":"p","keep":1}]}})", false},       // a number for a boolean
        {R"({"doc":{"blocks":[{"t":7}]}})", false},
        {R"({"doc":{"blocks":{"t":"p"}}})", false},                  // an object for a list
        {R"({"doc":{"blocks":[{"t":"table","rows":[{"paras":[]}]}]}})", false},  // a row must be a list
        {R"({"doc":{"blocks":[{"t":"table","rows":[[{"paras":[{"text":"a"}]}]]}]}})", false},
        {R"({"doc":{"blocks":[{"t":"table","widths":[50.5]}]}})", false},
        {R"({"doc":"text"})", false},
        {R"({"name":5})", false},
        {R"([1,2])", false},
        {R"("just a string")", false},
        {"", false},
        {"   ", false},
        {R"({"doc":{"blocks":[)", false},
        {R"({"name":"x",})", false},
    };
    for (const auto& c : cases) {
        const auto r = documents::decodeDocx(c.body);
        EXPECT_EQ(r.has_value(), c.ok) << c.body;
        // Whatever the reason, a refused body gives one and the same message, the one that
        // /api/docx hands on to the page.
        if (!r) {
            EXPECT_EQ(r.error(), svc::invalidData);
        }
    }
}

TEST(DocxDecode, KeysAnyCaseNullsEmptyValuesKept) {
    // The keys are spelled in changing case on purpose of the test's name: "NAME", "TiTle" and
    // "ROWS" must fill the same fields as their lower-case forms. In a raw string the backslashes
    // in \" and \n reach the JSON reader, which turns them into a quote and a line feed.
    const auto r = documents::decodeDocx(R"({"NAME":"דו\"ח","Doc":{"TiTle":"כותרת","CREDIT":null,"Blocks":[
        {"T":"p","Runs":[{"TEXT":"a\nb","B":true,"Color":"aabbcc","Size":14,"W":3,"H":4,"Img":""}],
         "ALIGN":"center","space":-2,"Keep":true},
        {"t":"table","ROWS":[[{"Paras":[[{"text":"c"}],[]],"SHADE":"EEEEEE"},null],[]],"HEAD":true,
         "Widths":[30,null],"Height":12,"Border":"dashed","Center":true}]}})");
    // Fatal, because the lines below read through r; the size checks further down are fatal for
    // the same reason, as the next lines index the lists.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->name, "דו\"ח");
    EXPECT_EQ(r->doc.title, "כותרת");
    // A null counts as an absent value, so the field keeps its empty form.
    EXPECT_EQ(r->doc.credit, "");
    ASSERT_EQ(r->doc.blocks.size(), 2u);
    const DocBlock& p = r->doc.blocks[0];
    EXPECT_EQ(p.t, "p");
    EXPECT_EQ(p.align, "center");
    EXPECT_EQ(p.space, -2);
    EXPECT_TRUE(p.keep);
    ASSERT_EQ(p.runs.size(), 1u);
    EXPECT_EQ(p.runs[0].text, "a\nb");
    EXPECT_TRUE(p.runs[0].b);
    EXPECT_EQ(p.runs[0].color, "aabbcc");
    EXPECT_EQ(p.runs[0].size, 14);
    EXPECT_EQ(p.runs[0].w, 3);
    EXPECT_EQ(p.runs[0].h, 4);
    const DocBlock& t = r->doc.blocks[1];
    ASSERT_EQ(t.rows.size(), 2u);
    ASSERT_EQ(t.rows[0].size(), 2u);
    // Empty rows and empty paragraphs are kept as they came and not dropped while reading; leaving
    // them out is up to the writers.
    EXPECT_TRUE(t.rows[1].empty());
    ASSERT_EQ(t.rows[0][0].paras.size(), 2u);
    EXPECT_EQ(t.rows[0][0].paras[0][0].text, "c");
    EXPECT_TRUE(t.rows[0][0].paras[1].empty());
    EXPECT_EQ(t.rows[0][0].shade, "EEEEEE");
    EXPECT_TRUE(t.rows[0][1].paras.empty());  // a null cell is an empty cell
    // A null inside the widths becomes 0 and keeps its place. If it were left out, every later
    // width would move to the wrong column.
    EXPECT_EQ(t.widths, (std::vector<std::int64_t>{30, 0}));
    EXPECT_EQ(t.height, 12);
    EXPECT_EQ(t.border, "dashed");
    EXPECT_TRUE(t.head);
    EXPECT_TRUE(t.center);
}

TEST(DocxDecode, BrokenTextStillReads) {
    // Half an emoji as browsers write it, and bytes that are not UTF-8: the body still reads,
    // and what cannot be written becomes U+FFFD in the document.
    const std::string body = "{\"doc\":{\"title\":\"a\\ud83d\",\"blocks\":[{\"t\":\"p\",\"runs\":[{\"text\":\"x\xff\\udc00y\"}]}]}}";
    const auto r = documents::decodeDocx(body);
    ASSERT_TRUE(r);
    // One replacement character, not three. xmlText turns the three bytes of an encoded surrogate
    // into three (see DocxText.Escaping), so the reader must not keep the half in that form.
    EXPECT_EQ(documents::xmlText(r->doc.title), "a" + std::string(fffd));
    EXPECT_EQ(documents::xmlText(r->doc.blocks[0].runs[0].text), "x" + std::string(fffd) + std::string(fffd) + "y");
    // A proper pair is one character.
    const auto pair = documents::decodeDocx(R"({"doc":{"title":"\ud83d\ude00"}})");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->doc.title, "\xF0\x9F\x98\x80");
}

// ---- The body writers ----------------------------------------------------------------------

TEST(DocxText, Escaping) {
    // Two ways of counting meet here. A character that is valid UTF-8 but not allowed in XML, such
    // as U+0001 or U+FFFE, becomes one replacement character however many bytes it has; bytes that
    // are not UTF-8 become one each, so F4 90 80 80 gives four. Tab, line feed and carriage return
    // are written as references, because a parser may otherwise change them. The NUL is added as a
    // separate string since a literal would end at it.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a&b<c>d", "a&amp;b&lt;c&gt;d"},
        {"\"'", "&#34;&#39;"},
        {"\t\n\r", "&#x9;&#xA;&#xD;"},
        {std::string("\x01\x1f") + std::string(1, '\0'), rep(3)},
        {"\x7f", "\x7f"},                                    // allowed by XML 1.0
        {"\xC2\x85", "\xC2\x85"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF", rep(2)},  // U+FFFE, U+FFFF
        {"\xED\xA0\x80", rep(3)},  // an encoded surrogate
        {"\xC0\xAF", rep(2)},  // overlong
        {"\xE2\x82", rep(2)},  // cut short
        {"\x80x", rep(1) + "x"},
        {"\xF4\x90\x80\x80", rep(4)},                         // beyond U+10FFFF
        {"שלום 😀 ﷺ", "שלום 😀 ﷺ"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(documents::xmlText(c.in), c.out) << c.in;
}

TEST(DocxRun, PropertiesInOrder) {
    // The whole run is compared as one string, so the order of the properties is checked along
    // with their values.
    struct Case {
        DocRun run;
        std::int64_t defaultSize;
        std::string expect;
    };
    // Within this test the name run means this helper and hides the shell helper above.
    auto run = [](std::string t, bool b, std::string color, std::int64_t size) {
        DocRun r = text(std::move(t));
        r.b = b;
        r.color = std::move(color);
        r.size = size;
        return r;
    };
    // Sizes are given in points and written in half points: 12 becomes 24. A size from 1 to 96 is
    // taken as it is, so 96 gives 192; 0, 97 and -3 fall back to the default size of the call. A
    // colour needs exactly six hexadecimal digits, in either case, and is written as it came;
    // "#aa00ff", "abc" and "red" are left out and the run has no colour element.
    const std::string fonts = "<w:r><w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/>";
    auto sz = [](int half) {
        return "<w:sz w:val=\"" + std::to_string(half) + "\"/><w:szCs w:val=\"" + std::to_string(half) + "\"/><w:rtl/></w:rPr>";
    };
    // Every stretch of text keeps its spaces through xml:space. A line feed closes one such
    // element, puts a break and opens the next, so the text "\n" gives two empty ones around the
    // break.
    auto t = [](std::string s) { return "<w:t xml:space=\"preserve\">" + s + "</w:t>"; };
    const Case cases[] = {
        {run("א", false, "", 0), 12, fonts + sz(24) + t("א") + "</w:r>"},
        {run("א", false, "", 97), 12, fonts + sz(24) + t("א") + "</w:r>"},
        {run("א", false, "", -3), 11, fonts + sz(22) + t("א") + "</w:r>"},
        {run("א", false, "", 96), 12, fonts + sz(192) + t("א") + "</w:r>"},
        {run("א", false, "", 1), 12, fonts + sz(2) + t("א") + "</w:r>"},
        {run("א", true, "aa00ff", 0), 15, fonts + "<w:b/><w:bCs/><w:color w:val=\"aa00ff\"/>" + sz(30) + t("א") + "</w:r>"},
        {run("א", false, "AA00FF", 0), 12, fonts + "<w:color w:val=\"AA00FF\"/>" + sz(24) + t("א") + "</w:r>"},
        {run("א", false, "#aa00ff", 0), 12, fonts + sz(24) + t("א") + "</w:r>"},
        {run("א", false, "abc", 0), 12, fonts + sz(24) + t("א") + "</w:r>"},
        {run("א", false, "red", 0), 12, fonts + sz(24) + t("א") + "</w:r>"},
        {run("א", false, "aa00ffe", 0), 12, fonts + sz(24) + t("א") + "</w:r>"},
        {run("א", false, "gg00ff", 0), 12, fonts + sz(24) + t("א") + "</w:r>"},
        {run("א\nב", false, "", 0), 12, fonts + sz(24) + t("א") + "<w:br/>" + t("ב") + "</w:r>"},
        {run("", false, "", 0), 12, fonts + sz(24) + t("") + "</w:r>"},
        {run("\n", false, "", 0), 12, fonts + sz(24) + t("") + "<w:br/>" + t("") + "</w:r>"},
        {run("a\tb&c\x01\r", false, "", 0), 12, fonts + sz(24) + t("a&#x9;b&amp;c" + std::string(fffd) + "&#xD;") + "</w:r>"},
    };
    for (const auto& c : cases) EXPECT_EQ(documents::runXML(c.defaultSize, c.run), c.expect) << c.run.text;
}

// The runs of runXML's text as (text, right to left) pairs, a line break read back as "\n".
std::vector<std::pair<std::string, bool>> pieces(const std::string& xml) {
    // Splitting on patterns is enough here because the writer's output has a fixed shape: text
    // cannot hold a "<", which is escaped, so [^<]* ends where the element ends. Escapes are not
    // undone, so the texts come back in their XML form.
    std::vector<std::pair<std::string, bool>> out;
    static const std::regex run("<w:r><w:rPr>(.*?)</w:rPr>(.*?)</w:r>");
    static const std::regex part("<w:t xml:space=\"preserve\">([^<]*)</w:t>|<w:br/>");
    for (std::sregex_iterator r(xml.begin(), xml.end(), run), end; r != end; ++r) {
        std::string text;
        // Needs to be a variable of its own: the iterators below point into this string, and a
        // temporary would be gone before the loop used it.
        const std::string inner = (*r)[2];
        for (std::sregex_iterator p(inner.begin(), inner.end(), part); p != end; ++p)
            text += (*p)[1].matched ? (*p)[1].str() : "\n";
        // The direction is told by the presence of the rtl property alone; a run without it reads
        // left to right.
        out.emplace_back(text, (*r)[1].str().find("<w:rtl/>") != std::string::npos);
    }
    return out;
}

TEST(DocxRun, NumbersPhonesAndAmountsLeftToRight) {
    using P = std::vector<std::pair<std::string, bool>>;
    // The true minus sign U+2212 and the shekel sign U+20AA, each three bytes in UTF-8 and so not
    // to be confused with the ASCII hyphen of the phone numbers.
    const std::string minus = "\xE2\x88\x92", shekel = "\xE2\x82\xAA";
    // Left-to-right marks frame a number with a sign, a space or "₪", which a reader that goes by
    // the paragraph's direction would turn around; plain phones, dates and times need none.
    auto held = [](const std::string& n) { return "\xE2\x80\x8E" + n + "\xE2\x80\x8E"; };
    // One text may come out as several runs. "052-1234000 ... 16" gives three: the phone, the
    // words with the spaces on both sides, and the number. Spaces next to a number stay with the
    // words, and a hyphen that trails a time, as in "10:00-", does too. An empty text still gives
    // one run.
    const struct Case {
        std::string text;
        P runs;  // in order; true: right to left
    } cases[] = {
        {minus + "250.50 " + shekel, {{held(minus + "250.50 " + shekel), false}}},
        {"יתרה " + minus + "250.50 " + shekel + " לזיכוי", {{"יתרה ", true}, {held(minus + "250.50 " + shekel), false}, {" לזיכוי", true}}},
        {"052-1234000 אמא בעבודה עד 16", {{"052-1234000", false}, {" אמא בעבודה עד ", true}, {"16", false}}},
        {"03-7654017", {{"03-7654017", false}}},
        {"+972-52-1234567", {{held("+972-52-1234567"), false}}},
        {"052 123 4567", {{held("052 123 4567"), false}}},
        {"1,000,000" + shekel, {{held("1,000,000" + shekel), false}}},
        {"1,250.50", {{"1,250.50", false}}},
        {"שולם 6.7.2025 · מזומן", {{"שולם ", true}, {"6.7.2025", false}, {" · מזומן", true}}},
        {"בשעה 10:00-", {{"בשעה ", true}, {"10:00", false}, {"-", true}}},
        // A hyphen after a letter is no minus; digits inside a Latin word stay in it.
        {"ו-17", {{"ו-", true}, {"17", false}}},
        {"K003 כהן", {{"K003 כהן", true}}},
        {"הערה\n050-1", {{"הערה\n", true}, {"050-1", false}}},
        {"- " + minus, {{"- " + minus, true}}},
        {"", {{"", true}}},
    };
    for (const auto& c : cases) {
        DocRun r = text(c.text);
        // Bold serves as a marker: when a text is split, each of its runs must carry the property
        // again.
        r.b = true;
        const std::string x = documents::runXML(12, r);
        EXPECT_EQ(pieces(x), c.runs) << c.text;
        // Every run keeps the run's own properties.
        EXPECT_EQ(count(x, "<w:r>"), count(x, "<w:b/><w:bCs/>")) << c.text;
    }
}

TEST(DocxPicture, SizesAndNumbers) {
    // A width from 1 to 500 points and a height from 1 to 700 are taken. Another width becomes 80,
    // and another height becomes the width in use: 600 by 50 gives 80 by 50, 200 by 800 gives 200
    // by 200, and 501 by 701 gives 80 by 80.
    struct Case {
        std::int64_t w, h;
        std::int64_t wantW, wantH;
    } cases[] = {
        {0, 0, 80, 80}, {600, 50, 80, 50}, {200, 800, 200, 200}, {500, 700, 500, 700},
        {1, 1, 1, 1},   {-5, 0, 80, 80},   {501, 701, 80, 80},  {30, 0, 30, 30},
    };
    for (const auto& c : cases) {
        // The list of pictures is kept between calls, and earlier tests of this process may have
        // added to it. The expected number is therefore taken from its length, and before picXML
        // adds the next one.
        const std::size_t n = documents::pictures().size() + 1;
        const std::string x = documents::picXML(picture(png(), c.w, c.h));
        // Drawings are measured in units of 1/12700 point, so 80 points are written as 1016000.
        const std::string cx = std::to_string(c.wantW * 12700), cy = std::to_string(c.wantH * 12700);
        const std::string ns = std::to_string(n);
        EXPECT_NE(x.find("<wp:extent cx=\"" + cx + "\" cy=\"" + cy + "\"/>"), std::string::npos) << c.w << "x" << c.h;
        EXPECT_NE(x.find("<a:ext cx=\"" + cx + "\" cy=\"" + cy + "\"/>"), std::string::npos);
        EXPECT_NE(x.find("<wp:docPr id=\"" + ns + "\" name=\"Picture " + ns + "\"/>"), std::string::npos);
        EXPECT_NE(x.find("<pic:cNvPr id=\"" + ns + "\" name=\"pic" + ns + ".png\"/>"), std::string::npos);
        // This id ties the drawing to the picture file: picRels writes a relationship with the
        // same "img" and number. If the two were numbered differently, the document would refer to
        // a picture that is not there.
        EXPECT_NE(x.find("<a:blip r:embed=\"img" + ns + "\"/>"), std::string::npos);
        EXPECT_TRUE(x.starts_with("<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"));
        EXPECT_EQ(x.find("w:rPr"), std::string::npos);
        ASSERT_EQ(documents::pictures().size(), n);
        EXPECT_EQ(documents::pictures().back().ext, "png");
    }
    // A JPEG takes "jpg"; its bytes are the decoded Base64.
    EXPECT_NE(documents::picXML(picture(jpeg())).find(".jpg\"/>"), std::string::npos);
    // The ending follows from the type in the data URI, "jpeg" there and "jpg" here; the package
    // declares the content type for that shorter form.
    EXPECT_EQ(documents::pictures().back().ext, "jpg");
    // The length is passed because the bytes hold NULs, at which a plain literal would end.
    EXPECT_EQ(documents::pictures().back().data, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xDB\x00\x43\x00\xFF\xD9", 27));
}

TEST(DocxPicture, WhatIsNoPicture) {
    // Only the exact prefix for PNG or JPEG followed by strict Base64 counts as a picture. Strict
    // means the standard alphabet, whole groups of four, padding at the end only, no white space,
    // and at least one byte of data.
    const std::string cases[] = {
        "data:image/gif;base64,R0lGODlhAQABAAAAACw=",
        "data:image/PNG;base64," + std::string(pngB64),
        "data:image/jpg;base64," + std::string(jpegB64),
        "data:image/png;base64,",
        "data:image/png;base64",
        "data:image/png," + std::string(pngB64),
        " data:image/png;base64," + std::string(pngB64),
        "data:image/png;base64," + std::string(pngB64) + "\n",
        "data:image/png;base64,iVBO\nRw0K",
        "data:image/png;base64,iVBORw0KGgo",     // not padded to a group of four
        "data:image/png;base64,iVBORw0KGgo=A",
        "data:image/png;base64,iV=ORw0K",        // pad inside
        "data:image/png;base64,iVBORw0K Ggo=",
        "data:image/png;base64,====",
        "data:image/png;base64,a===",
        "data:image/png;base64,iVBORw0K-_8=",    // the URL alphabet is not the standard one
        "https://example.org/a.png",
    };
    for (const auto& img : cases) {
        const std::size_t before = documents::pictures().size();
        EXPECT_EQ(documents::picXML(picture(img)), "") << img;
        EXPECT_EQ(documents::runXML(12, picture(img)), "") << img;
        // A refused picture must not enter the list. If it did, the later pictures would be
        // numbered with a gap and the package would hold an entry for it.
        EXPECT_EQ(documents::pictures().size(), before) << img;
    }
    // The text of a picture run is ignored.
    DocRun r = picture(png());
    // A run is either a picture or text; with a picture set, its text and its bold are not
    // written.
    r.text = "not written";
    r.b = true;
    EXPECT_EQ(documents::runXML(12, r).find("not written"), std::string::npos);
    // Padding of one and two characters decodes.
    EXPECT_NE(documents::picXML(picture("data:image/png;base64,YWI=")), "");
    // The list holds decoded bytes. "YWI=" has one padding character and gives two bytes, "YQ=="
    // has two and gives one.
    EXPECT_EQ(documents::pictures().back().data, "ab");
    EXPECT_NE(documents::picXML(picture("data:image/png;base64,YQ==")), "");
    EXPECT_EQ(documents::pictures().back().data, "a");
    EXPECT_NE(documents::picXML(picture("data:image/png;base64,YWJj")), "");
    EXPECT_EQ(documents::pictures().back().data, "abc");
}

TEST(DocxParagraph, Properties) {
    // Space is given in points and written in twentieths: 6 becomes 120. Below 0 it is held at 0,
    // and at the top at 31680, which is 1584 points, so even INT64_MAX does not overflow. The
    // alignment must be exactly "center"; "Center" and "centre" write no alignment at all.
    struct Case {
        std::string style, align;
        std::int64_t space;
        bool keep;
        std::string pPr;
    } cases[] = {
        {"", "", 6, false, "<w:bidi/><w:spacing w:before=\"0\" w:after=\"120\"/>"},
        {"Heading1", "center", 8, false,
         "<w:pStyle w:val=\"Heading1\"/><w:bidi/><w:spacing w:before=\"0\" w:after=\"160\"/><w:jc w:val=\"center\"/>"},
        {"", "Center", 1, true, "<w:keepNext/><w:bidi/><w:spacing w:before=\"0\" w:after=\"20\"/>"},
        {"", "centre", 0, false, "<w:bidi/><w:spacing w:before=\"0\" w:after=\"0\"/>"},
        {"", "", -3, false, "<w:bidi/><w:spacing w:before=\"0\" w:after=\"0\"/>"},  // never negative
        {"", "", INT64_MAX, false, "<w:bidi/><w:spacing w:before=\"0\" w:after=\"31680\"/>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(documents::paraXMLKeep({}, c.style, c.align, 12, c.space, c.keep), "<w:p><w:pPr>" + c.pPr + "</w:pPr></w:p>")
            << c.style << c.align << c.space;
    // Runs take the paragraph's default size.
    const std::string p = documents::paraXMLKeep({text("א"), text("ב")}, "", "", 22, 6, false);
    // 22 points are 44 half points, once for each of the two runs. The matching szCs elements are
    // not counted, as the searched text has a space after "sz".
    EXPECT_EQ(count(p, "<w:sz w:val=\"44\"/>"), 2u);
}

// The w:w values of an element kind, in order.
std::vector<std::string> attrs(const std::string& xml, const std::string& element) {
    // Finds the width only where it is the first attribute and made of digits. An element written
    // otherwise is missing from the list, and the comparison with the expected grid then fails on
    // its length.
    std::vector<std::string> out;
    const std::regex re("<" + element + " w:w=\"([0-9]+)\"");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

// Leaves the other table settings at their defaults; each test sets those it is about.
DocBlock table(std::vector<std::vector<DocCell>> rows) {
    DocBlock b;
    b.t = "table";
    b.rows = std::move(rows);
    return b;
}

TEST(DocxTable, Grid) {
    // The table is 10200 twentieths of a point wide, so one percent is 102. A width of 50 gives
    // 5100. A column whose width is missing, 0 or negative gets an equal share of the whole,
    // rounded down: 10200 / 3 = 3400 and 10200 / 7 = 1457. The other columns are not scaled to
    // fit, so the sum may differ from 10200. A huge width is held at 1000 percent, which gives
    // 102000.
    struct Case {
        std::size_t columns;
        std::vector<std::int64_t> widths;
        std::vector<std::string> grid;
    } cases[] = {
        {3, {50}, {"5100", "3400", "3400"}},
        {2, {0, 30}, {"5100", "3060"}},
        {2, {60, 60, 99}, {"6120", "6120"}},   // more than 100 in all, and entries beyond the columns
        {3, {}, {"3400", "3400", "3400"}},
        {7, {-10, 33}, {"1457", "3366", "1457", "1457", "1457", "1457", "1457"}},
        {1, {1}, {"102"}},
        {1, {INT64_MAX}, {"102000"}},          // no overflow
    };
    for (const auto& c : cases) {
        DocBlock b = table({std::vector<DocCell>(c.columns)});
        b.widths = c.widths;
        const std::string x = documents::tableXML(b);
        EXPECT_EQ(attrs(x, "w:gridCol"), c.grid);
        EXPECT_EQ(attrs(x, "w:tcW"), c.grid);  // every cell is as wide as its column
        EXPECT_NE(x.find("<w:tblW w:w=\"10200\" w:type=\"dxa\"/>"), std::string::npos);
    }
}

TEST(DocxTable, RowsCellsAndProperties) {
    // Ragged rows: 3, 1 and 2 cells give three columns everywhere.
    DocBlock b = table({{cell("א"), cell("ב"), cell("ג")}, {cell("ד")}, {cell("ה", "ffeedd"), cell("ו", "#ffeedd")}});
    // The second shade has a "#" and is no valid fill, which is why only one w:fill is expected
    // below.
    b.head = true;
    // 12 points, written as 240 twentieths. It is a least height: the rule "atLeast" lets a row
    // grow with its text.
    b.height = 12;
    b.keep = true;
    std::string x = documents::tableXML(b);
    EXPECT_EQ(count(x, "<w:tr>"), 3u);
    // Three rows of three. The rows with one and two cells are filled up with empty cells, three
    // in all.
    EXPECT_EQ(count(x, "<w:tc>"), 9u);
    EXPECT_EQ(count(x, "<w:tblHeader/>"), 1u);
    // The only header mark stands before the end of the first row, so it belongs to that row.
    EXPECT_LT(x.find("<w:tblHeader/>"), x.find("</w:tr>"));
    EXPECT_EQ(count(x, "<w:trHeight w:val=\"240\" w:hRule=\"atLeast\"/>"), 3u);
    EXPECT_EQ(count(x, "<w:cantSplit/>"), 3u);
    EXPECT_EQ(count(x, "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"ffeedd\"/>"), 1u);
    EXPECT_EQ(count(x, "w:fill="), 1u);
    // keep: every paragraph of every row but the last (two rows of three cells, padding included).
    const std::size_t lastRow = x.rfind("<w:tr>");
    // The last row is left out of the keeping together, as it would otherwise tie the table to
    // whatever follows it.
    EXPECT_EQ(count(x.substr(0, lastRow), "<w:keepNext/>"), 6u);
    EXPECT_EQ(count(x.substr(lastRow), "<w:keepNext/>"), 0u);
    // The four outer borders and the inner ones, horizontal and vertical, share one line style.
    EXPECT_EQ(count(x, "w:val=\"single\""), 6u);
    EXPECT_EQ(count(x, "<w:vAlign"), 0u);
    // Six and not nine: the cells that fill up a row have a paragraph but no run, so they carry no
    // size.
    EXPECT_EQ(count(x, "<w:sz w:val=\"22\"/>"), 6u);  // cell text is 11 points
    EXPECT_EQ(count(x, "w:after=\"40\""), 9u);       // 2 points after each cell paragraph
    EXPECT_TRUE(x.starts_with("<w:tbl><w:tblPr><w:bidiVisual/><w:tblW w:w=\"10200\" w:type=\"dxa\"/><w:tblBorders>"
                              "<w:top w:val=\"single\" w:sz=\"6\" w:space=\"0\" w:color=\"9A9A9A\"/>"));
    EXPECT_NE(x.find("</w:tblBorders><w:tblLayout w:type=\"fixed\"/><w:tblCellMar><w:top w:w=\"60\" w:type=\"dxa\"/>"
                     "<w:left w:w=\"100\" w:type=\"dxa\"/><w:bottom w:w=\"60\" w:type=\"dxa\"/>"
                     "<w:right w:w=\"100\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr>"),
              std::string::npos);
    // The empty paragraph after every table.
    EXPECT_TRUE(x.ends_with("</w:tbl><w:p><w:pPr><w:bidi/><w:spacing w:before=\"0\" w:after=\"80\"/></w:pPr></w:p>"));

    // One row with keep: nothing to keep with; dashed, centred, no height.
    DocBlock one = table({{cell("א"), DocCell{}}});
    // The only row is also the last one, so keep has nothing to mark.
    one.keep = true;
    one.border = "dashed";
    one.center = true;
    one.height = -1;
    x = documents::tableXML(one);
    EXPECT_EQ(count(x, "<w:keepNext/>"), 0u);
    EXPECT_EQ(count(x, "w:val=\"dashed\""), 6u);
    EXPECT_EQ(count(x, "<w:vAlign w:val=\"center\"/>"), 2u);
    EXPECT_EQ(count(x, "<w:jc w:val=\"center\"/>"), 2u);  // the paragraph after the table is not centred
    EXPECT_EQ(count(x, "trHeight"), 0u);
    EXPECT_EQ(count(x, "tblHeader"), 0u);
    // The border name is matched exactly; any other spelling falls back to single lines. A height
    // of 0 writes no row height, the same as the negative one before.
    one.border = "Dashed";
    one.height = 0;
    x = documents::tableXML(one);
    EXPECT_EQ(count(x, "w:val=\"single\""), 6u);
    EXPECT_EQ(count(x, "trHeight"), 0u);

    // A cell with two paragraphs, one of them empty.
    DocCell two;
    two.paras = {{text("א")}, {}};
    x = documents::tableXML(table({{two}}));
    // Two in the cell, the empty one included, and the one that follows every table.
    EXPECT_EQ(count(x, "<w:p>"), 3u);

    // No rows, or only empty rows: nothing at all.
    EXPECT_EQ(documents::tableXML(table({})), "");
    // Not even the closing paragraph is written, so a table without cells leaves no trace in the
    // document.
    EXPECT_EQ(documents::tableXML(table({{}, {}})), "");
}

// ---- The package ---------------------------------------------------------------------------

DocBlock para(std::string t, std::vector<DocRun> runs) {
    // The kind is stored unchecked, so tests can also pass kinds that makeDocx does not know.
    DocBlock b;
    b.t = std::move(t);
    b.runs = std::move(runs);
    return b;
}

// Cuts out what the blocks produced: from behind the "<w:body>" tag, whose length is the 8, to the
// page settings, which are the same for every document.
std::string body(const std::string& document) {
    const std::size_t a = document.find("<w:body>"), z = document.find("<w:sectPr>");
    return document.substr(a + 8, z - a - 8);
}

// The page is 11906 twentieths wide, with margins of 850 on both sides. That leaves 10206, so the
// tables with their 10200 just fit; a change to one of these numbers concerns the other. The
// footer is found through the id "rFoot", which has to match the one in the document's
// relationships.
const std::string sectPr =
    "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rFoot\"/><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
    "<w:pgMar w:top=\"850\" w:right=\"850\" w:bottom=\"850\" w:left=\"850\" w:header=\"400\" w:footer=\"400\" "
    "w:gutter=\"0\"/><w:bidi/></w:sectPr></w:body></w:document>";

TEST(DocxPackage, EmptyDocumentHasEveryPart) {
    const auto zip = documents::makeDocx("", "", {});
    ASSERT_TRUE(zip);
    const auto entries = readZip(*zip);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    // The comparison includes the order of the entries. Pictures come after these seven, which is
    // why later tests look for them from index 7 on.
    EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                                "word/document.xml", "word/styles.xml", "word/footer1.xml",
                                                "docProps/core.xml"}));
    auto ps = parts(*zip);
    expectWellFormed(ps);
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    for (const auto& [name, data] : ps) EXPECT_TRUE(data.starts_with(decl)) << name;
    // Document and footer: no line feed after the declaration; the others one line per child.
    for (const char* name : {"word/document.xml", "word/footer1.xml"}) EXPECT_EQ(count(ps[name], "\n"), 1u) << name;
    // The picture types are declared even when the document has no picture, so this part is the
    // same for every package.
    EXPECT_EQ(ps["[Content_Types].xml"],
              decl + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
                     "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
                     "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n"
                     "<Default Extension=\"png\" ContentType=\"image/png\"/>\n"
                     "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>\n"
                     "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>\n"
                     "<Override PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>\n"
                     "<Override PartName=\"/word/footer1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\"/>\n"
                     "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>\n"
                     "</Types>");
    EXPECT_EQ(ps["_rels/.rels"],
              decl + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
                     "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>\n"
                     "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>\n"
                     "</Relationships>");
    EXPECT_EQ(ps["word/_rels/document.xml.rels"],
              decl + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
                     "<Relationship Id=\"rStyles\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>\n"
                     "<Relationship Id=\"rFoot\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer\" Target=\"footer1.xml\"/>\n"
                     "</Relationships>");
    EXPECT_EQ(ps["word/document.xml"],
              decl + "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                     "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                     "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\"><w:body>" + sectPr);
    // An empty credit still gives a footer with an empty run, as the page settings always refer to
    // this part. Its 9 points are written as 18 half points.
    EXPECT_EQ(ps["word/footer1.xml"],
              decl + "<w:ftr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:p><w:pPr><w:bidi/>"
                     "<w:spacing w:before=\"0\" w:after=\"0\"/><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr>"
                     "<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/><w:color w:val=\"7A7A86\"/>"
                     "<w:sz w:val=\"18\"/><w:szCs w:val=\"18\"/><w:rtl/></w:rPr><w:t xml:space=\"preserve\"></w:t></w:r></w:p></w:ftr>");
    const std::string& st = ps["word/styles.xml"];
    EXPECT_EQ(count(st, "\n"), 6u);  // declaration, four children, closing tag on its own line
    EXPECT_TRUE(st.ends_with("\n</w:styles>"));
    for (const char* piece : {
             "<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/><w:lang w:val=\"he-IL\" w:bidi=\"he-IL\"/>",
             "<w:pPr><w:bidi/><w:spacing w:after=\"120\" w:line=\"276\" w:lineRule=\"auto\"/></w:pPr>",
             "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:pPr><w:bidi/></w:pPr></w:style>",
             "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/><w:bidi/><w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:b/><w:bCs/><w:sz w:val=\"44\"/><w:szCs w:val=\"44\"/></w:rPr></w:style>",
             "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/><w:bidi/><w:spacing w:before=\"200\"/><w:outlineLvl w:val=\"1\"/></w:pPr><w:rPr><w:b/><w:bCs/><w:sz w:val=\"30\"/><w:szCs w:val=\"30\"/></w:rPr></w:style>",
         })
        EXPECT_NE(st.find(piece), std::string::npos) << piece;

    const std::string& core = ps["docProps/core.xml"];
    // A pattern instead of a fixed text because of the two times. Its groups pick them out, and
    // the comparison below expects them to be the same moment.
    const std::regex coreForm(
        "<\\?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"\\?>\n"
        "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
        "<dc:title></dc:title>\n"
        "<dc:creator>Tavlinor · Halvesk</dc:creator>\n"
        "<dcterms:created xsi:type=\"dcterms:W3CDTF\">([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z)</dcterms:created>\n"
        "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">([0-9-]{10}T[0-9:]{8}Z)</dcterms:modified>\n"
        "</cp:coreProperties>");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(core, m, coreForm)) << core;
    EXPECT_EQ(m[1], m[2]);
    // The moment is now, in UTC.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char today[16];
    std::strftime(today, sizeof today, "%Y-%m-%dT", &utc);
    // The day may change between the making of the package and this check. The date of five
    // seconds ago is accepted as well, so a test that runs across midnight UTC does not fail.
    std::time_t before = now - 5;
    std::tm b{};
    gmtime_r(&before, &b);
    char earlier[16];
    std::strftime(earlier, sizeof earlier, "%Y-%m-%dT", &b);
    EXPECT_TRUE(m[1].str().starts_with(today) || m[1].str().starts_with(earlier)) << m[1];
}

TEST(DocxPackage, BlocksAndTheirKinds) {
    DocBlock p1 = para("p", {text("פסקה")});
    DocBlock p2 = para("p", {text("b")});
    p2.space = 1;
    p2.keep = true;
    p2.align = "center";
    DocBlock h1 = para("h1", {text("כותרת")});
    h1.space = 30;   // not read for headings
    h1.keep = true;  // the style keeps it with the next
    DocBlock h2 = para("h2", {text("משנה")});
    // Kinds are matched exactly. "P", "table " with its trailing space and the empty kind are
    // skipped without an error, while "break" gives a page break and ignores its runs. The word
    // "lost" marks every text that must not appear.
    const std::vector<DocBlock> blocks = {p1, para("P", {text("lost")}), p2, h1, para("table ", {text("lost")}),
                                          h2, para("break", {text("lost")}), para("", {text("lost")}),
                                          table({{cell("תא")}})};
    const auto zip = documents::makeDocx("a & b < c", "קרדיט & <שלום>", blocks);
    ASSERT_TRUE(zip);
    auto ps = parts(*zip);
    expectWellFormed(ps);
    const std::string b = body(ps["word/document.xml"]);
    EXPECT_EQ(b.find("lost"), std::string::npos);
    // The expected body is put together with the same writers that the tests above check one by
    // one. What is tested here is the choice made for each kind: 12 points for a paragraph, 22
    // points and 8 after for h1, 15 points and 6 after for h2.
    const std::string p = documents::paraXMLKeep({text("פסקה")}, "", "", 12, 6, false) +
                          documents::paraXMLKeep({text("b")}, "", "center", 12, 1, true) +
                          documents::paraXMLKeep({text("כותרת")}, "Heading1", "", 22, 8, false) +
                          documents::paraXMLKeep({text("משנה")}, "Heading2", "", 15, 6, false) +
                          "<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:br w:type=\"page\"/></w:r></w:p>" +
                          documents::tableXML(table({{cell("תא")}}));
    EXPECT_EQ(b, p);
    EXPECT_NE(b.find("w:after=\"120\""), std::string::npos);  // space 0 means 6 points
    EXPECT_NE(b.find("<w:keepNext/><w:bidi/><w:spacing w:before=\"0\" w:after=\"20\"/><w:jc w:val=\"center\"/>"),
              std::string::npos);
    EXPECT_NE(ps["docProps/core.xml"].find("<dc:title>a &amp; b &lt; c</dc:title>"), std::string::npos);
    EXPECT_NE(ps["word/footer1.xml"].find("<w:t xml:space=\"preserve\">קרדיט &amp; &lt;שלום&gt;</w:t>"), std::string::npos);
    // Right to left everywhere: every paragraph, run and table.
    EXPECT_EQ(count(b, "<w:p>"), count(b, "<w:bidi/>"));
    // Equal here because no text holds a number; such a number would get a run of its own without
    // the rtl property.
    EXPECT_EQ(count(b, "<w:rPr>"), count(b, "<w:rtl/>"));
    EXPECT_EQ(count(b, "<w:tbl>"), count(b, "<w:bidiVisual/>"));
}

TEST(DocxPackage, PicturesNumberedAlike) {
    // The GIF and the broken Base64 are refused and take no number, so the JPEG inside the table
    // cell becomes picture 2 although it stands third.
    const std::vector<DocBlock> blocks = {
        para("p", {picture(png(), 100, 50), picture("data:image/gif;base64,R0lGODlhAQABAAAAACw="), text("x")}),
        table({{DocCell{{{picture(jpeg())}}, ""}}}),
        para("p", {picture("data:image/png;base64,bad!")}),
    };
    const auto zip = documents::makeDocx("", "", blocks);
    ASSERT_TRUE(zip);
    const auto entries = readZip(*zip);
    // The seven fixed parts and the two accepted pictures.
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries[7].name, "word/media/pic1.png");
    EXPECT_EQ(entries[8].name, "word/media/pic2.jpg");
    EXPECT_EQ(entries[7].data.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(entries[8].data.substr(0, 3), "\xFF\xD8\xFF");
    auto ps = parts(*zip);
    expectWellFormed(ps);
    const std::string rels = ps["word/_rels/document.xml.rels"];
    const std::string type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
    EXPECT_NE(rels.find("\n<Relationship Id=\"img1\" Type=\"" + type + "\" Target=\"media/pic1.png\"/>\n"
                        "<Relationship Id=\"img2\" Type=\"" + type + "\" Target=\"media/pic2.jpg\"/>\n</Relationships>"),
              std::string::npos);
    const std::string& doc = ps["word/document.xml"];
    EXPECT_NE(doc.find("r:embed=\"img1\""), std::string::npos);
    EXPECT_NE(doc.find("r:embed=\"img2\""), std::string::npos);
    EXPECT_EQ(doc.find("r:embed=\"img3\""), std::string::npos);
    // picRels still gives the list of the build just done, so it has to be called before the next
    // makeDocx, which starts a new list. The cut runs from the first picture's relationship to the
    // closing tag.
    EXPECT_EQ(documents::picRels(), rels.substr(rels.find("<Relationship Id=\"img1\""), rels.rfind("</") - rels.find("<Relationship Id=\"img1\"")));
    // The next build starts from an empty list.
    const auto next = documents::makeDocx("", "", {para("p", {picture(jpeg())})});
    ASSERT_TRUE(next);
    const auto again = readZip(*next);
    ASSERT_EQ(again.size(), 8u);
    // The count starts again at 1, although the picture list still held two from the build before.
    EXPECT_EQ(again[7].name, "word/media/pic1.jpg");
}

TEST(DocxPackage, ReadByOtherTools) {
    const auto zip = documents::makeDocx("כותרת", "נוצר בתבלינור", {para("h1", {text("שלום")}), para("p", {picture(png())})});
    ASSERT_TRUE(zip);
    const fs::path dir = tempFolder("tools");
    writeBytes(dir / "a.docx", *zip);
    // Both tools unpack every entry and compare its checksum, so the archive is judged by readers
    // that share no code with readZip.
    auto [rc, out] = run("python3 -m zipfile -t '" + (dir / "a.docx").string() + "'");
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("Done testing"), std::string::npos) << out;
    std::tie(rc, out) = run("unzip -t '" + (dir / "a.docx").string() + "'");
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
    fs::remove_all(dir);
}

TEST(DocxPackage, BuildsAtOnceKeepTheirOwnPictures) {
    // Each thread's document holds pictures of its own bytes only.
    auto doc = [](char tag) {
        std::vector<DocBlock> blocks;
        for (int i = 0; i < 30; ++i) {
            // Base64 of three tag bytes and the index: distinct per thread and picture.
            std::string raw = {tag, tag, char('A' + i)};
            static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            // Base64 by hand: three bytes form 24 bits, and each six of them choose one letter of
            // the alphabet. For 'a', 'a', 'A' the four indices are 24, 22, 5 and 1, which gives
            // "YWFB". Three bytes fill a group exactly, so no padding is needed.
            const unsigned v = ((unsigned char)raw[0] << 16) | ((unsigned char)raw[1] << 8) | (unsigned char)raw[2];
            const std::string b64 = {abc[(v >> 18) & 63], abc[(v >> 12) & 63], abc[(v >> 6) & 63], abc[v & 63]};
            blocks.push_back(para("p", {picture("data:image/png;base64," + b64), text(std::string(2000, tag))}));
        }
        return blocks;
    };
    // Each thread writes only its own element and both are joined before anything is read, so no
    // lock is needed. The optional tells a thread that stored nothing from a build that failed.
    std::optional<std::expected<std::string, std::string>> results[2];
    std::thread a([&] { results[0] = documents::makeDocx("a", "", doc('a')); });
    std::thread b([&] { results[1] = documents::makeDocx("b", "", doc('b')); });
    a.join();
    b.join();
    for (int k = 0; k < 2; ++k) {
        // Two questions in one: whether there is a result, and whether that result is a document
        // and not an error. The double star below goes through the same two layers.
        ASSERT_TRUE(results[k] && *results[k]);
        const char tag = k == 0 ? 'a' : 'b';
        const auto entries = readZip(**results[k]);
        ASSERT_EQ(entries.size(), 37u);
        for (int i = 0; i < 30; ++i) {
            EXPECT_EQ(entries[7 + i].name, "word/media/pic" + std::to_string(i + 1) + ".png");
            // The tag tells whose picture it is and the letter which one. A list shared by both
            // threads would show here as a foreign tag, a wrong order or, above, a wrong number of
            // entries.
            EXPECT_EQ(entries[7 + i].data, (std::string{tag, tag, char('A' + i)}));
        }
    }
}

// The DOS form of a local time, and what it becomes where the form has no room for it.
TEST(DocxZip, EntriesCarryAValidDosDate) {
    struct Case { int year, month, day, hour, minute, second; std::uint16_t time, date; };
    // The date holds the years since 1980 and the time holds half the seconds: 2027 is written as
    // 47 and second 41 as 20. What lies before 1980 becomes its first moment, and what lies after
    // 2107 the last moment of that year. Second 60 would give 30, which is no valid value, so it
    // is held at 29.
    const Case cases[] = {
        {2027, 7, 14, 9, 30, 41, (9 << 11) | (30 << 5) | 20, (47 << 9) | (7 << 5) | 14},
        {1980, 1, 1, 0, 0, 0, 0, (1 << 5) | 1},
        {1979, 12, 31, 23, 59, 59, 0, (1 << 5) | 1},  // before the form's first day: that day
        {2107, 12, 31, 23, 59, 59, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
        {2150, 3, 1, 12, 0, 0, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
        {2027, 6, 30, 23, 59, 60, (23 << 11) | (59 << 5) | 29, (47 << 9) | (6 << 5) | 30},  // a leap second
    };
    for (const Case& c : cases) {
        std::tm t{};
        // std::tm counts years from 1900 and months from 0, unlike the table above.
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = c.second;
        const auto d = documents::dosTime(t);
        EXPECT_EQ(d.time, c.time) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(d.date, c.date) << c.year << "-" << c.month << "-" << c.day;
    }
    // Every entry, in its local header and in the directory, carries the time it was made.
    std::tm made{};
    made.tm_year = 2027 - 1900;
    made.tm_mon = 6;
    made.tm_mday = 14;
    made.tm_hour = 9;
    made.tm_min = 30;
    // Lets mktime find out whether summer time applies on that day. A fixed 0 could move the hour
    // by one in some time zones, and 09:30 would not come back.
    made.tm_isdst = -1;
    documents::ZipWriter z(std::mktime(&made));
    ASSERT_TRUE(z.add("a.txt", "a"));
    ASSERT_TRUE(z.add("b.txt", "b"));
    const auto bytes = z.finish();
    ASSERT_TRUE(bytes);
    ASSERT_EQ(readZip(*bytes).size(), 2u);
    // The first local header starts at byte 0, so its time and date are at 10 and 12. readZip has
    // already compared each directory record with its header.
    EXPECT_EQ(le16(*bytes, 10), (9 << 11) | (30 << 5));
    EXPECT_EQ(le16(*bytes, 12), (47 << 9) | (7 << 5) | 14);
    // unzip lists the date as it is meant (it reads the directory's copy).
    const fs::path file = tempFolder("zipdate") / "dated.zip";
    writeBytes(file, *bytes);
    FILE* list = ::popen(("unzip -l '" + file.string() + "' 2>&1").c_str(), "r");
    ASSERT_TRUE(list);
    std::string listing;
    for (char buf[512]; std::fgets(buf, sizeof buf, list);) listing += buf;
    ::pclose(list);
    EXPECT_NE(listing.find("2027-07-14 09:30"), std::string::npos) << listing;
}

TEST(DocxZip, EntriesAndBounds) {
    documents::ZipWriter z;
    std::string big(300000, 'x');
    // Since 251 is prime and does not divide 7919, the pattern runs through 251 different bytes
    // before it repeats, so bytes that are lost or out of place do not go unnoticed.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = char((i * 7919) % 251);
    ASSERT_TRUE(z.add("a.txt", "hello"));
    ASSERT_TRUE(z.add("empty", ""));
    ASSERT_TRUE(z.add("big.bin", big));
    const auto bytes = z.finish();
    ASSERT_TRUE(bytes);
    const auto entries = readZip(*bytes);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].data, "hello");
    // An entry without data is still a Deflate stream with a descriptor behind it, as readZip
    // expects of every entry.
    EXPECT_EQ(entries[1].data, "");
    EXPECT_EQ(entries[2].data, big);
    // An empty name is refused, and the writer stays failed.
    documents::ZipWriter bad;
    EXPECT_FALSE(bad.add("", "x"));
    // The name is fine this time; the call fails because of the one before it. finish then gives
    // no archive either, so a caller that overlooks a failed add cannot end up with an incomplete
    // document.
    EXPECT_FALSE(bad.add("b", "x"));
    EXPECT_FALSE(bad.finish());
}

// ---- /api/docx -----------------------------------------------------------------------------

// A home of its own, and an xdg-open that writes down what it was asked to open.
struct Home {
    // Declared before env, so the folder exists when the constructor points the variables at it.
    fs::path root = tempFolder("home");
    test::Env env;  // put back when the test ends
    void set(const std::string& name, const std::string& value) { env.set(name, value); }
    Home() {
        fs::create_directories(root / "bin");
        fs::create_directories(root / "config");
        const fs::path opener = root / "bin" / "xdg-open";
        // Adds one line for each call and never starts a real program. Its folder comes first in
        // PATH below, so it is found before an xdg-open of the system.
        writeBytes(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (root / "opened").string() + "'\n");
        // Without the right to execute it, the script would be passed over in PATH and the
        // system's own opener could be run instead.
        fs::permissions(opener, fs::perms::owner_all);
        set("HOME", root.string());
        set("XDG_CONFIG_HOME", (root / "config").string());
        set("PATH", (root / "bin").string() + ":/usr/bin:/bin");
    }
    ~Home() {
        std::error_code ec;
        // The error code form does not throw; an exception that leaves a destructor would end the
        // whole test program.
        fs::remove_all(root, ec);
    }
    // Where the program puts its documents under the HOME set above. The folder is not created
    // here: the route has to do that itself.
    fs::path output() const { return root / "Documents" / "Tavlinor"; }
    // The lines the fake opener wrote, once count of them are there (it runs detached).
    std::vector<std::string> opened(std::size_t want) const {
        std::vector<std::string> lines;
        // Looks up to 200 times with 25 ms between, so about five seconds at most. After that it
        // returns what is there, and the caller's comparison fails. With want 0 it reads once and
        // does not wait.
        for (int i = 0; i < 200; ++i) {
            // The file is read from the start in every round, so the lines of the round before
            // must go.
            lines.clear();
            std::ifstream f(root / "opened");
            for (std::string l; std::getline(f, l);) lines.push_back(l);
            if (lines.size() >= want) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return lines;
    }
};

// A server with the Word route only, for tests that do not need the rest of the program.
struct Server {
    svc::Shared shared;
    unsigned short port = 0;
    Server() {
        // post sends this token along with every request; a request without it is answered with
        // 403.
        shared.token = app::newToken();
        svc::Router r;
        documents::addDocxRoutes(r, shared);
        port = test::serveInBackground(std::move(r));
    }
    std::optional<test::Answer> post(const std::string& body, const std::string& method = "POST") {
        return test::request(port, method, "/api/docx", shared.token, body);
    }
};

std::string errorOf(const test::Answer& a) {
    // Throws when the body is no JSON or has no such text, which the test framework reports as a
    // failure of the test.
    return std::string(boost::json::parse(a.body).as_object().at("error").as_string());
}
std::string pathOf(const test::Answer& a) {
    return std::string(boost::json::parse(a.body).as_object().at("path").as_string());
}

// Only the value of "doc": the tests put the name and the outer braces around it. The phone number
// is later looked for in what LibreOffice reads.
const std::string smallDoc = R"({"title":"רשימה","credit":"תבלינור","blocks":[{"t":"h1","runs":[{"text":"קבוצת הדולפינים"}]},
    {"t":"p","runs":[{"text":"שלום לכולם"}]},{"t":"table","head":true,"rows":[[{"paras":[[{"text":"שם","b":true}]]},{"paras":[[{"text":"טלפון"}]]}],
    [{"paras":[[{"text":"נועה כהן"}]]},{"paras":[[{"text":"050-1234567"}]]}]]}]})";

TEST(DocxRoute, WritesOpensAndNumbers) {
    Home home;
    Server s;
    // The name is cleaned before it becomes a file name: the spaces at both ends, the characters
    // <, > and : and the trailing dots go, the inner spaces stay.
    const auto a = s.post(R"({"name":"  רשימת <קבוצות>: קיץ.. ","doc":)" + smallDoc + "}");
    ASSERT_TRUE(a);
    ASSERT_EQ(a->status, 200u) << a->body;
    const fs::path first = home.output() / "רשימת קבוצות קיץ.docx";
    EXPECT_EQ(pathOf(*a), first.string());
    ASSERT_TRUE(fs::exists(first));
    struct stat st{};
    ASSERT_EQ(::stat(first.c_str(), &st), 0);
    // The mask takes away the file type, which st_mode holds too. The document has to be readable
    // for others and writable for its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    std::ifstream f(first, std::ios::binary);
    // The brackets around the first iterator keep the line from being read as the declaration of a
    // function.
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto ps = parts(bytes);
    EXPECT_NE(ps["word/document.xml"].find("נועה כהן"), std::string::npos);
    EXPECT_NE(ps["docProps/core.xml"].find("<dc:title>רשימה</dc:title>"), std::string::npos);

    // The same name again is numbered; the first file stays as it was.
    const auto b = s.post(R"({"Name":"רשימת קבוצות קיץ","DOC":)" + smallDoc + "}");
    ASSERT_TRUE(b);
    ASSERT_EQ(b->status, 200u) << b->body;
    // The number starts at 2, since the file without a number counts as the first. The names match
    // although they were sent differently, because the comparison is made after cleaning.
    EXPECT_EQ(pathOf(*b), (home.output() / "רשימת קבוצות קיץ (2).docx").string());
    // A name that cleans to nothing: the product name.
    const auto c = s.post(R"({"name":" ... ","doc":{}})");
    ASSERT_TRUE(c);
    ASSERT_EQ(c->status, 200u) << c->body;
    EXPECT_EQ(pathOf(*c), (home.output() / "Tavlinor.docx").string());
    // Waits for all three calls, as the opener runs apart from the request, and expects exactly
    // the paths that the answers gave.
    EXPECT_EQ(home.opened(3), (std::vector<std::string>{pathOf(*a), pathOf(*b), pathOf(*c)}));
}

TEST(DocxRoute, SameNameAtOnceNeverOverwrites) {
    Home home;
    Server s;
    std::optional<test::Answer> answers[4];
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            // The index goes into the title, so that each file can be traced back to its request.
            // Every thread writes only its own element of answers.
            answers[i] = s.post(R"({"name":"אותו שם","doc":{"title":")" + std::to_string(i) + R"("}})");
        });
    for (auto& t : threads) t.join();
    std::set<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(answers[i]);
        ASSERT_EQ(answers[i]->status, 200u) << answers[i]->body;
        paths.insert(pathOf(*answers[i]));
        // Each answer names the file that holds its own document.
        std::ifstream f(pathOf(*answers[i]), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_NE(parts(bytes)["docProps/core.xml"].find("<dc:title>" + std::to_string(i) + "</dc:title>"), std::string::npos);
    }
    // A set keeps equal paths once, so four means that no two requests were given the same file.
    EXPECT_EQ(paths.size(), 4u);
}

TEST(DocxRoute, Failures) {
    Home home;
    Server s;
    struct Case {
        std::string method, body;
    } bad[] = {
        {"POST", ""}, {"GET", ""}, {"POST", "not json"}, {"POST", R"({"doc":{"blocks":[{"t":"p","space":2.5}]}})"},
        {"POST", R"({"doc":[]})"}, {"POST", R"({"name":["a"]})"},
    };
    // Each of these ends in the same status and message, also the GET, which is refused for its
    // empty body like the POST and not for its method.
    for (const auto& c : bad) {
        const auto a = s.post(c.body, c.method);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, 400u) << c.body;
        EXPECT_EQ(errorOf(*a), "המידע שנשלח לא תקין") << c.body;
    }
    // Several of these bodies carry no name, so a document written by mistake would have had the
    // product name.
    EXPECT_FALSE(fs::exists(home.output() / "Tavlinor.docx"));

    // The output folder is a file: the write fails, with the Word message, and nothing opens.
    fs::create_directories(home.root / "Documents");
    // With a plain file in its place the output folder cannot be created. Documents has to exist
    // first, or this file could not be written either.
    writeBytes(home.output(), "in the way");
    const auto a = s.post(R"({"name":"x","doc":{}})");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 400u);
    EXPECT_EQ(errorOf(*a), "שמירת קובץ ה-Word לא הצליחה");
    EXPECT_TRUE(home.opened(0).empty());

    // Without the token: refused before anything is read.
    const auto t = test::request(s.port, "POST", "/api/docx", "", R"({"doc":{}})");
    ASSERT_TRUE(t);
    // The body is valid here, so the status comes from the missing token alone.
    EXPECT_EQ(t->status, 403u);
}

TEST(DocxRoute, InTheProgramsRouteTable) {
    Home home;
    // Made after Home, so the program starts with the test's own HOME and PATH. The pointer is
    // static and never freed, because the server goes on running in the background after the test.
    static auto* program = new test::Program();  // left running, as its server's task is
    const svc::Shared& shared = program->shared;
    const unsigned short port = program->port;
    const auto bad = test::request(port, "GET", "/api/docx", shared.token);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400u);
    // The Word route's own message shows that the program's table leads to this handler and not to
    // some general error page.
    EXPECT_EQ(errorOf(*bad), "המידע שנשלח לא תקין");
    const auto good = test::request(port, "POST", "/api/docx", shared.token, R"({"name":"קייטנה","doc":)" + smallDoc + "}");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->status, 200u) << good->body;
    EXPECT_EQ(pathOf(*good), (home.output() / "קייטנה.docx").string());
    EXPECT_EQ(home.opened(1), std::vector<std::string>{pathOf(*good)});
}

// ---- A real word processor -----------------------------------------------------------------

TEST(DocxOffice, LibreOfficeReadsTheHebrew) {
    // Asked first and fatal, so a machine without the program gives a clear message instead of a
    // failed conversion.
    ASSERT_EQ(run("command -v soffice").first, 0) << "LibreOffice is missing: run scripts/install-deps.sh";
    const auto req = documents::decodeDocx(R"({"doc":)" + smallDoc + "}");
    ASSERT_TRUE(req);
    // A copy, as the request is const and a block is added to it.
    auto blocks = req->doc.blocks;
    blocks.push_back(para("p", {picture(png(), 40, 40), text("אחרי תמונה")}));
    const auto zip = documents::makeDocx(req->doc.title, req->doc.credit, blocks);
    ASSERT_TRUE(zip);
    const fs::path dir = tempFolder("office");
    writeBytes(dir / "doc.docx", *zip);
    // HOME and the profile lie inside the test folder, so the conversion neither uses nor changes
    // the settings of the user who runs the tests. The path begins with a slash, which makes the
    // file URL complete. If the conversion hangs, timeout ends it after 120 seconds with a status
    // other than 0.
    const auto [rc, out] = run("cd '" + dir.string() + "' && HOME='" + dir.string() +
                               "' timeout 120 soffice --headless --norestore -env:UserInstallation=file://" +
                               dir.string() + "/profile --convert-to txt:Text --outdir '" + dir.string() + "' doc.docx");
    ASSERT_EQ(rc, 0) << out;
    std::ifstream f(dir / "doc.txt", std::ios::binary);
    const std::string txt((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Each piece is looked for by itself, so the test does not depend on how the converter lays
    // out table cells and line ends. The phone number must come out in its written order, and the
    // last piece shows that text behind a picture is kept.
    for (const char* piece : {"קבוצת הדולפינים", "שלום לכולם", "שם", "טלפון", "נועה כהן", "050-1234567", "אחרי תמונה"})
        EXPECT_NE(txt.find(piece), std::string::npos) << piece << "\n" << txt;
    fs::remove_all(dir);
}

}  // namespace
