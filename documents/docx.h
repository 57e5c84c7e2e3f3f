// Word documents: the Doc model a page posts to /api/docx and the writer that turns it into a
// right-to-left .docx package (WordprocessingML in a ZIP archive).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace svc {
class Router;
struct Shared;
}  // namespace svc

namespace documents {

// A piece of text, or a picture when img is not empty.
struct DocRun {
    std::string text;
    std::string img;    // a data URI of a PNG or JPEG image in Base64
    std::int64_t w = 0; // picture width in points (1 to 500, else 80)
    std::int64_t h = 0; // picture height in points (1 to 700, else the width)
    bool b = false;
    std::string color;  // six hexadecimal digits, else none
    std::int64_t size = 0;  // points, 1 to 96, else the block's default
};

struct DocCell {
    std::vector<std::vector<DocRun>> paras;  // empty: one empty paragraph
    std::string shade;
};

// One member of the body; t says which kind and so which other members count.
struct DocBlock {
    std::string t;  // "p", "h1", "h2", "break" or "table"; anything else writes nothing
    std::vector<DocRun> runs;
    std::string align;  // "center", else the right-to-left default
    std::vector<std::vector<DocCell>> rows;
    bool head = false;
    std::vector<std::int64_t> widths;  // percent of the text width, by column
    std::int64_t height = 0;
    std::string border;  // "dashed", else single lines
    std::int64_t space = 0;
    bool keep = false;
    bool center = false;
};

struct Doc {
    std::string title;
    std::string credit;
    std::vector<DocBlock> blocks;
};

// The body of /api/docx.
struct DocxRequest {
    std::string name;
    Doc doc;
};

// One picture of a build: "png" or "jpg", and the decoded bytes.
struct DocPic {
    std::string ext;
    std::string data;
};

// Reads the first JSON value of body. Keys match without regard to letter case, unknown keys
// are ignored, a missing or null member stays empty; a value of the wrong type, or a number
// with a fraction or an exponent where an integer belongs, fails with the invalid-data message.
// A body past what one document may hold (blocks, cells, runs, memory of the parse) fails with
// docxFailed.
std::expected<DocxRequest, std::string> decodeDocx(std::string_view body);

// The writers of the body. Each gives a piece of WordprocessingML to append to the body or the
// footer. picXML (and so runXML and tableXML) appends to the build's picture list: call them
// from makeDocx, or from one thread only, as the tests do.
std::string xmlText(std::string_view s);
std::string runXML(std::int64_t defaultSize, const DocRun& run);
std::string picXML(const DocRun& run);
std::string paraXMLKeep(const std::vector<DocRun>& runs, std::string_view style, std::string_view align,
                        std::int64_t defaultSize, std::int64_t space, bool keep);
std::string tableXML(const DocBlock& block);

// The image relationships of the picture list, one line each.
std::string picRels();
// The picture list as the last build (or the last picXML call) left it.
const std::vector<DocPic>& pictures();

// The bytes of the complete .docx package. Builds run one at a time under the build lock,
// which guards the picture list. Tables whose rows padded to the widest are past the cell
// budget, a part past its XML budget, or memory running out fail with docxFailed.
std::expected<std::string, std::string> makeDocx(std::string_view title, std::string_view credit,
                                                 const std::vector<DocBlock>& blocks);

// The message of a build or a write that failed.
inline constexpr std::string_view docxFailed = "שמירת קובץ ה-Word לא הצליחה";

// Registers /api/docx.
void addDocxRoutes(svc::Router& router, svc::Shared& shared);

}  // namespace documents
