// The Doc model and the .docx writer: reading the posted model, writing its body as
// right-to-left WordprocessingML (paragraphs, runs, tables, inline pictures) and putting the
// package's parts into a ZIP archive.
#include "documents/docx.h"

#include "documents/zip.h"
#include "service/app.h"
#include "service/json.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cctype>
#include <array>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>
#include <type_traits>

namespace documents {

namespace json = boost::json;

namespace {

using Fail = std::unexpected<std::string>;

// ---- What one document may hold ------------------------------------------------------------

// A Word export of a 3,000-child camp, every child a table row of a dozen columns with one
// paragraph per cell, has about 40,000 cells and runs and 20 MB of XML. The budgets are ten
// times that and more, yet keep a hostile body from making the host allocate gigabytes: a list
// element costs a model record (up to a few hundred bytes) even when it is two bytes of JSON,
// and a short row beside a long one is written padded to the long one's width.
constexpr std::size_t maxBlocks = 200'000;
constexpr std::size_t maxCells = 500'000;   // table rows, cells as written, column widths
constexpr std::size_t maxRuns = 1'000'000;  // runs, and paragraphs of cells
constexpr std::size_t maxXml = std::size_t(256) << 20;  // bytes of any one part
// The parsed JSON of a body within the route's 40 MiB is about the body's size for real
// documents (text and pictures); a body of tiny values costs 16 bytes a value.
constexpr std::size_t maxTree = std::size_t(256) << 20;

// What is left of the budgets while one body is read; over says a budget ran out, so the
// failure is the build's, not the invalid-data message.
struct Budget {
    std::size_t blocks = maxBlocks, cells = maxCells, runs = maxRuns;
    bool over = false;
    bool take(std::size_t& left) {
        if (left == 0) {
            over = true;
            return false;
        }
        --left;
        return true;
    }
};

// The upstream of the parse: counts what the parser and its tree hold and fails past maxTree,
// which the reader turns into the build's failure before the system runs short.
class CappedMemory : public json::memory_resource {
public:
    explicit CappedMemory(std::size_t cap) : left_(cap) {}

private:
    void* do_allocate(std::size_t n, std::size_t align) override {
        if (n > left_) throw std::bad_alloc();
        void* p = ::operator new(n, std::align_val_t(align));
        left_ -= n;
        return p;
    }
    void do_deallocate(void* p, std::size_t n, std::size_t align) override {
        // Unsized: Boost.JSON 1.81's monotonic_resource gives its blocks back with a smaller size
        // than it asked for (without its block header), and a sized delete of the wrong size is
        // undefined behaviour. What it keeps of the cap is only that header per block.
        ::operator delete(p, std::align_val_t(align));
        left_ += n;
    }
    bool do_is_equal(const json::memory_resource& other) const noexcept override { return this == &other; }

    std::size_t left_;
};

// ---- Reading the model ---------------------------------------------------------------------

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool sameFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Each reader leaves its target as it is for null and fails for a value of another type.
bool read(const json::value& v, std::string& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    out.assign(v.get_string().data(), v.get_string().size());
    return true;
}

bool read(const json::value& v, bool& out) {
    if (v.is_null()) return true;
    if (!v.is_bool()) return false;
    out = v.get_bool();
    return true;
}

// A plain integer only: Boost.JSON gives a double for a fraction or an exponent. An integer
// beyond the signed range is out of every range here, so it is kept as the largest value.
bool read(const json::value& v, std::int64_t& out) {
    if (v.is_null()) return true;
    if (v.is_int64()) out = v.get_int64();
    else if (v.is_uint64()) out = INT64_MAX;
    else return false;
    return true;
}

template <class T>
bool read(const json::value& v, std::vector<T>& out, Budget& budget);
bool read(const json::value& v, DocRun& r, Budget&);
bool read(const json::value& v, DocCell& c, Budget& budget);
bool read(const json::value& v, DocBlock& b, Budget& budget);
bool read(const json::value& v, Doc& d, Budget& budget);

// The budget each kind of list element draws on.
std::size_t& budgetOf(Budget& b, const DocBlock*) { return b.blocks; }
std::size_t& budgetOf(Budget& b, const DocCell*) { return b.cells; }
std::size_t& budgetOf(Budget& b, const std::vector<DocCell>*) { return b.cells; }
std::size_t& budgetOf(Budget& b, const std::int64_t*) { return b.cells; }
std::size_t& budgetOf(Budget& b, const DocRun*) { return b.runs; }
std::size_t& budgetOf(Budget& b, const std::vector<DocRun>*) { return b.runs; }

template <class T>
bool readItem(const json::value& v, T& out, Budget& budget) {
    if constexpr (std::is_same_v<T, std::int64_t>) return read(v, out);
    else return read(v, out, budget);
}

// Each element is checked before the next is added: a list is never sized from its length,
// which costs nothing in JSON and a whole record here.
template <class T>
bool read(const json::value& v, std::vector<T>& out, Budget& budget) {
    if (v.is_null()) return true;
    if (!v.is_array()) return false;
    out.clear();
    for (const json::value& x : v.get_array()) {
        if (!budget.take(budgetOf(budget, static_cast<const T*>(nullptr)))) return false;
        T item{};
        if (!readItem(x, item, budget)) return false;
        out.push_back(std::move(item));
    }
    return true;
}

// Walks an object's members; field(key, value) reads a known key and ignores the others.
template <class F>
bool readObject(const json::value& v, F field) {
    if (v.is_null()) return true;
    if (!v.is_object()) return false;
    for (const auto& m : v.get_object())
        if (!field(std::string_view(m.key().data(), m.key().size()), m.value())) return false;
    return true;
}

bool read(const json::value& v, DocRun& r, Budget&) {
    return readObject(v, [&](std::string_view k, const json::value& x) {
        if (sameFold(k, "text")) return read(x, r.text);
        if (sameFold(k, "img")) return read(x, r.img);
        if (sameFold(k, "w")) return read(x, r.w);
        if (sameFold(k, "h")) return read(x, r.h);
        if (sameFold(k, "b")) return read(x, r.b);
        if (sameFold(k, "color")) return read(x, r.color);
        if (sameFold(k, "size")) return read(x, r.size);
        return true;
    });
}

bool read(const json::value& v, DocCell& c, Budget& budget) {
    return readObject(v, [&](std::string_view k, const json::value& x) {
        if (sameFold(k, "paras")) return read(x, c.paras, budget);
        if (sameFold(k, "shade")) return read(x, c.shade);
        return true;
    });
}

bool read(const json::value& v, DocBlock& b, Budget& budget) {
    return readObject(v, [&](std::string_view k, const json::value& x) {
        if (sameFold(k, "t")) return read(x, b.t);
        if (sameFold(k, "runs")) return read(x, b.runs, budget);
        if (sameFold(k, "align")) return read(x, b.align);
        if (sameFold(k, "rows")) return read(x, b.rows, budget);
        if (sameFold(k, "head")) return read(x, b.head);
        if (sameFold(k, "widths")) return read(x, b.widths, budget);
        if (sameFold(k, "height")) return read(x, b.height);
        if (sameFold(k, "border")) return read(x, b.border);
        if (sameFold(k, "space")) return read(x, b.space);
        if (sameFold(k, "keep")) return read(x, b.keep);
        if (sameFold(k, "center")) return read(x, b.center);
        return true;
    });
}

bool read(const json::value& v, Doc& d, Budget& budget) {
    return readObject(v, [&](std::string_view k, const json::value& x) {
        if (sameFold(k, "title")) return read(x, d.title);
        if (sameFold(k, "credit")) return read(x, d.credit);
        if (sameFold(k, "blocks")) return read(x, d.blocks, budget);
        return true;
    });
}

// ---- Writing the body ----------------------------------------------------------------------

// The text width in twentieths of a point: every table's width and the base of percentages.
constexpr std::int64_t textWidth = 10200;
// Word accepts no paragraph spacing or row height above 1584 points; larger values are taken
// as that, which also keeps the arithmetic in range.
constexpr std::int64_t maxSpacing = 1584;
// Column percentages above this give columns wider than any page; capped so the product
// cannot overflow.
constexpr std::int64_t maxPercent = 1000;

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The picture list of the current build, guarded by the build lock.
std::mutex buildLock;
std::vector<DocPic> pics;

// A part that grows past maxXml ends the build; only a build sets the limit, under the build
// lock, and catches the throw before makeDocx answers.
struct TooLarge {};
std::size_t xmlLimit = SIZE_MAX;

void spend(const std::string& out) {
    if (out.size() > xmlLimit) throw TooLarge{};
}

bool sixHex(std::string_view s) { return s.size() == 6 && std::all_of(s.begin(), s.end(), isHex); }

void appendText(std::string& out, std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    for (std::size_t i = 0, next = 0; i < n;) {
        if (i >= next) {  // a long text is checked as it grows, not once it is written whole
            spend(out);
            next = i + 65536;
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&#34;"; break;
                case '\'': out += "&#39;"; break;
                case '\t': out += "&#x9;"; break;
                case '\n': out += "&#xA;"; break;
                case '\r': out += "&#xD;"; break;
                default:
                    if (c < 0x20) out += replacement;
                    else out += char(c);
            }
            ++i;
            continue;
        }
        char32_t cp;
        const std::size_t len = svc::utf8At(s, i, cp);
        if (len == 0) {
            out += replacement;  // one for each byte that starts no character
            ++i;
            continue;
        }
        if (cp == 0xFFFE || cp == 0xFFFF) out += replacement;
        else out.append(s.substr(i, len));
        i += len;
    }
}

void appendInt(std::string& out, std::int64_t v) { out += std::to_string(v); }

// Standard Base64 (RFC 4648 alphabet, the last group padded with "="), strictly: any other
// character, a missing pad or a pad inside the text fails. Written here because the only
// decoder in the libraries at hand is Beast's internal one, which stops quietly at the first
// bad character instead of failing.
bool base64Decode(std::string_view in, std::string& out) {
    static const auto table = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        const std::string_view abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < abc.size(); ++i) t[static_cast<unsigned char>(abc[i])] = static_cast<signed char>(i);
        return t;
    }();
    if (in.empty() || in.size() % 4 != 0) return false;
    std::size_t pad = 0;
    if (in.back() == '=') pad = in[in.size() - 2] == '=' ? 2 : 1;
    out.clear();
    out.reserve(in.size() / 4 * 3);
    for (std::size_t i = 0; i < in.size(); i += 4) {
        const bool last = i + 4 == in.size();
        const std::size_t real = last ? 4 - pad : 4;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int d = 0;
            if (k < real) {
                d = table[static_cast<unsigned char>(in[i + k])];
                if (d < 0) return false;
            }
            group = (group << 6) | std::uint32_t(d);
        }
        out += char((group >> 16) & 0xff);
        if (real > 2) out += char((group >> 8) & 0xff);
        if (real > 3) out += char(group & 0xff);
    }
    return true;
}

void appendPic(std::string& out, const DocRun& run) {
    std::string_view img = run.img;
    std::string ext;
    for (const auto& [type, e] : {std::pair{"data:image/png;base64,", "png"}, {"data:image/jpeg;base64,", "jpg"}}) {
        const std::string_view prefix = type;
        if (img.size() > prefix.size() && img.substr(0, prefix.size()) == prefix) {
            img.remove_prefix(prefix.size());
            ext = e;
            break;
        }
    }
    if (ext.empty() || img.find('\n') != std::string_view::npos) return;
    std::string bytes;
    if (!base64Decode(img, bytes) || bytes.empty()) return;
    pics.push_back({ext, std::move(bytes)});
    const std::string n = std::to_string(pics.size());

    const std::int64_t w = (run.w >= 1 && run.w <= 500) ? run.w : 80;
    const std::int64_t h = (run.h >= 1 && run.h <= 700) ? run.h : w;
    const std::string cx = std::to_string(w * 12700), cy = std::to_string(h * 12700);
    out += "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">";
    out += "<wp:extent cx=\"" + cx + "\" cy=\"" + cy + "\"/>";
    out += "<wp:docPr id=\"" + n + "\" name=\"Picture " + n + "\"/>";
    out += "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
           "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
           "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">";
    out += "<pic:nvPicPr><pic:cNvPr id=\"" + n + "\" name=\"pic" + n + "." + ext + "\"/><pic:cNvPicPr/></pic:nvPicPr>";
    out += "<pic:blipFill><a:blip r:embed=\"img" + n + "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>";
    out += "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + cx + "\" cy=\"" + cy +
           "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>";
    out += "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

bool digitAt(std::string_view s, std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

constexpr std::string_view minusSign = "\xE2\x88\x92";  // U+2212, the sign of a negative amount
constexpr std::string_view shekel = "\xE2\x82\xAA";     // U+20AA
constexpr std::string_view noBreakSpace = "\xC2\xA0";
constexpr std::string_view leftToRightMark = "\xE2\x80\x8E";  // U+200E

// Where a number that starts at i ends: digits, the separators inside one ("052-1234567",
// "1,250.50", "6.7.2025", "10:00", "052 123 4567"), a sign before it and "₪" after it. i itself
// when no number starts there.
std::size_t numberEnd(std::string_view s, std::size_t i) {
    std::size_t j = i;
    // Digits inside a Latin word ("K12") stay with it; a sign counts only at the start of a word,
    // so "ו-17" keeps its hyphen with the letter.
    if (i > 0 && std::isalnum(static_cast<unsigned char>(s[i - 1])) && static_cast<unsigned char>(s[i - 1]) < 0x80) return i;
    const bool wordStart = i == 0 || s[i - 1] == ' ' || s[i - 1] == '(' || s[i - 1] == '\n';
    if (wordStart && (s[j] == '-' || s[j] == '+') && digitAt(s, j + 1)) ++j;
    else if (wordStart && s.substr(j).starts_with(minusSign) && digitAt(s, j + minusSign.size())) j += minusSign.size();
    if (!digitAt(s, j)) return i;
    for (;;) {
        while (digitAt(s, j)) ++j;
        if (j + 1 < s.size() && std::string_view(".,-/: ").find(s[j]) != std::string_view::npos && digitAt(s, j + 1)) {
            ++j;
            continue;
        }
        break;
    }
    if (s.substr(j).starts_with(shekel)) return j + shekel.size();
    if (j < s.size() && s[j] == ' ' && s.substr(j + 1).starts_with(shekel)) return j + 1 + shekel.size();
    if (s.substr(j).starts_with(noBreakSpace) && s.substr(j + noBreakSpace.size()).starts_with(shekel))
        return j + noBreakSpace.size() + shekel.size();
    return j;
}

// Whether a reader that resolves the characters around digits by the paragraph's direction,
// whatever the run says (LibreOffice does), turns a number around: a sign before it, a space in
// it, "₪" after it ("₪ 250.50−"). Hyphens, points and commas between digits stay in order.
bool turnsAround(std::string_view n) {
    return n.starts_with('-') || n.starts_with('+') || n.starts_with(minusSign) || n.find(' ') != std::string_view::npos ||
           n.find(shekel) != std::string_view::npos || n.find(noBreakSpace) != std::string_view::npos;
}

// One run of text with its properties, right to left or not.
void appendTextRun(std::string& out, std::int64_t defaultSize, const DocRun& run, std::string_view text, bool rtl) {
    out += "<w:r><w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/>";
    if (run.b) out += "<w:b/><w:bCs/>";
    if (sixHex(run.color)) out += "<w:color w:val=\"" + run.color + "\"/>";
    const std::string half = std::to_string(2 * ((run.size >= 1 && run.size <= 96) ? run.size : defaultSize));
    out += "<w:sz w:val=\"" + half + "\"/><w:szCs w:val=\"" + half + "\"/>";
    out += rtl ? "<w:rtl/></w:rPr>" : "</w:rPr>";
    for (bool first = true;; first = false) {
        const std::size_t lf = text.find('\n');
        if (!first) out += "<w:br/>";
        out += "<w:t xml:space=\"preserve\">";
        appendText(out, text.substr(0, lf));
        out += "</w:t>";
        spend(out);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    out += "</w:r>";
}

// Text is right to left, but numbers, phones and amounts go in left-to-right runs of their own:
// in a right-to-left run Word puts the minus of "−250.50 ₪" or the hyphen of a phone on the wrong
// side of its digits.
void appendRun(std::string& out, std::int64_t defaultSize, const DocRun& run) {
    if (!run.img.empty()) {
        appendPic(out, run);
        return;
    }
    const std::string_view text = run.text;
    std::size_t from = 0, i = 0;
    bool any = false;
    while (i < text.size()) {
        const std::size_t end = numberEnd(text, i);
        if (end == i) {
            ++i;
            continue;
        }
        if (i > from) appendTextRun(out, defaultSize, run, text.substr(from, i - from), true);
        const std::string_view number = text.substr(i, end - i);
        // Left-to-right marks at both ends hold a number in place for readers that turn it around
        // otherwise; a phone of digits and hyphens needs none, so copied out it is only itself.
        if (turnsAround(number))
            appendTextRun(out, defaultSize, run, std::string(leftToRightMark) + std::string(number) + std::string(leftToRightMark), false);
        else
            appendTextRun(out, defaultSize, run, number, false);
        any = true;
        from = i = end;
    }
    if (from < text.size() || !any) appendTextRun(out, defaultSize, run, text.substr(from), true);
}

void appendPara(std::string& out, const std::vector<DocRun>& runs, std::string_view style, std::string_view align,
                std::int64_t defaultSize, std::int64_t space, bool keep) {
    out += "<w:p><w:pPr>";
    if (!style.empty()) {
        out += "<w:pStyle w:val=\"";
        appendText(out, style);
        out += "\"/>";
    }
    if (keep) out += "<w:keepNext/>";
    out += "<w:bidi/><w:spacing w:before=\"0\" w:after=\"";
    // A negative spacing is not allowed by the format and makes Word refuse the file.
    appendInt(out, std::clamp<std::int64_t>(space, 0, maxSpacing) * 20);
    out += "\"/>";
    if (align == "center") out += "<w:jc w:val=\"center\"/>";
    out += "</w:pPr>";
    for (const DocRun& r : runs) appendRun(out, defaultSize, r);
    out += "</w:p>";
}

void appendTable(std::string& out, const DocBlock& b) {
    std::size_t g = 0;
    for (const auto& row : b.rows) g = std::max(g, row.size());
    if (g == 0) return;

    std::vector<std::string> widths(g);
    for (std::size_t i = 0; i < g; ++i) {
        const std::int64_t pct = i < b.widths.size() ? std::min(b.widths[i], maxPercent) : 0;
        widths[i] = std::to_string(pct > 0 ? pct * textWidth / 100 : textWidth / std::int64_t(g));
    }
    const std::string border = b.border == "dashed" ? "dashed" : "single";
    const std::string line = "w:val=\"" + border + "\" w:sz=\"6\" w:space=\"0\" w:color=\"9A9A9A\"/>";

    out += "<w:tbl><w:tblPr><w:bidiVisual/><w:tblW w:w=\"10200\" w:type=\"dxa\"/><w:tblBorders>";
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
        out += "<w:";
        out += side;
        out += ' ';
        out += line;
    }
    out += "</w:tblBorders><w:tblLayout w:type=\"fixed\"/><w:tblCellMar><w:top w:w=\"60\" w:type=\"dxa\"/>"
           "<w:left w:w=\"100\" w:type=\"dxa\"/><w:bottom w:w=\"60\" w:type=\"dxa\"/>"
           "<w:right w:w=\"100\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr><w:tblGrid>";
    for (const std::string& w : widths) out += "<w:gridCol w:w=\"" + w + "\"/>";
    out += "</w:tblGrid>";

    const std::string rowProps = "<w:tr><w:trPr><w:cantSplit/>";
    std::string heightProp;
    if (b.height > 0)
        heightProp = "<w:trHeight w:val=\"" + std::to_string(std::min(b.height, maxSpacing) * 20) +
                     "\" w:hRule=\"atLeast\"/>";
    const std::string_view cellAlign = b.center ? "center" : "";
    const DocCell empty;
    const std::vector<DocRun> noRuns;
    for (std::size_t j = 0; j < b.rows.size(); ++j) {
        out += rowProps;
        if (j == 0 && b.head) out += "<w:tblHeader/>";
        out += heightProp;
        out += "</w:trPr>";
        const bool keep = b.keep && j + 1 < b.rows.size();
        for (std::size_t k = 0; k < g; ++k) {
            const DocCell& cell = k < b.rows[j].size() ? b.rows[j][k] : empty;
            out += "<w:tc><w:tcPr><w:tcW w:w=\"" + widths[k] + "\" w:type=\"dxa\"/>";
            if (sixHex(cell.shade)) out += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + cell.shade + "\"/>";
            if (b.center) out += "<w:vAlign w:val=\"center\"/>";
            out += "</w:tcPr>";
            if (cell.paras.empty()) appendPara(out, noRuns, "", cellAlign, 11, 2, keep);
            for (const auto& para : cell.paras) appendPara(out, para, "", cellAlign, 11, 2, keep);
            out += "</w:tc>";
            spend(out);
        }
        out += "</w:tr>";
    }
    out += "</w:tbl>";
    appendPara(out, noRuns, "", "", 11, 4, false);
}

// ---- The package ---------------------------------------------------------------------------

constexpr std::string_view xmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view nsW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view relType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string contentTypes() {
    std::string x(xmlHead);
    x += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n"
         "<Default Extension=\"png\" ContentType=\"image/png\"/>\n"
         "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>\n"
         "<Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>\n"
         "<Override PartName=\"/word/styles.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>\n"
         "<Override PartName=\"/word/footer1.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\"/>\n"
         "<Override PartName=\"/docProps/core.xml\" "
         "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>\n"
         "</Types>";
    return x;
}

std::string packageRels() {
    std::string x(xmlHead);
    x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
         "<Relationship Id=\"rId1\" Type=\"";
    x += relType;
    x += "officeDocument\" Target=\"word/document.xml\"/>\n"
         "<Relationship Id=\"rId2\" "
         "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
         "Target=\"docProps/core.xml\"/>\n"
         "</Relationships>";
    return x;
}

std::string documentRels(std::string_view images) {
    std::string x(xmlHead);
    x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n";
    x += "<Relationship Id=\"rStyles\" Type=\"" + std::string(relType) + "styles\" Target=\"styles.xml\"/>\n";
    x += "<Relationship Id=\"rFoot\" Type=\"" + std::string(relType) + "footer\" Target=\"footer1.xml\"/>\n";
    x += images;
    x += "</Relationships>";
    return x;
}

std::string styles() {
    std::string x(xmlHead);
    x += "<w:styles xmlns:w=\"" + std::string(nsW) + "\">\n";
    x += "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/>"
         "<w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/><w:lang w:val=\"he-IL\" w:bidi=\"he-IL\"/></w:rPr></w:rPrDefault>"
         "<w:pPrDefault><w:pPr><w:bidi/><w:spacing w:after=\"120\" w:line=\"276\" w:lineRule=\"auto\"/></w:pPr>"
         "</w:pPrDefault></w:docDefaults>\n";
    x += "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
         "<w:pPr><w:bidi/></w:pPr></w:style>\n";
    x += "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
         "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/>"
         "<w:pPr><w:keepNext/><w:bidi/><w:outlineLvl w:val=\"0\"/></w:pPr>"
         "<w:rPr><w:b/><w:bCs/><w:sz w:val=\"44\"/><w:szCs w:val=\"44\"/></w:rPr></w:style>\n";
    x += "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/>"
         "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/>"
         "<w:pPr><w:keepNext/><w:bidi/><w:spacing w:before=\"200\"/><w:outlineLvl w:val=\"1\"/></w:pPr>"
         "<w:rPr><w:b/><w:bCs/><w:sz w:val=\"30\"/><w:szCs w:val=\"30\"/></w:rPr></w:style>\n";
    x += "</w:styles>";
    return x;
}

std::string footer(std::string_view credit) {
    std::string x(xmlHead);
    x += "<w:ftr xmlns:w=\"" + std::string(nsW) + "\">";
    DocRun run;
    run.text = std::string(credit);
    run.color = "7A7A86";
    run.size = 9;
    appendPara(x, {run}, "", "center", 9, 0, false);
    x += "</w:ftr>";
    return x;
}

std::string coreProps(std::string_view title, std::string_view creator, std::string_view when) {
    std::string x(xmlHead);
    x += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    x += "<dc:title>" + std::string(title) + "</dc:title>\n";
    x += "<dc:creator>" + std::string(creator) + "</dc:creator>\n";
    x += "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + std::string(when) + "</dcterms:created>\n";
    x += "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + std::string(when) + "</dcterms:modified>\n";
    x += "</cp:coreProperties>";
    return x;
}

// The moment in UTC as 2026-07-01T08:30:00Z.
std::string utcStamp(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto secs = floor<seconds>(t);
    const auto day = floor<days>(secs);
    const year_month_day ymd{day};
    const hh_mm_ss hms{secs - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), int(hms.hours().count()), int(hms.minutes().count()),
                  int(hms.seconds().count()));
    return buf;
}

// The cells the tables are written with: every row as wide as the widest of its table.
bool cellsWithin(const std::vector<DocBlock>& blocks) {
    std::size_t left = maxCells;
    for (const DocBlock& b : blocks) {
        if (b.t != "table") continue;
        std::size_t g = 0;
        for (const auto& row : b.rows) g = std::max(g, row.size());
        if (g != 0 && b.rows.size() > left / g) return false;
        if (g != 0) left -= b.rows.size() * g;
    }
    return true;
}

std::expected<std::string, std::string> build(std::string_view title, std::string_view credit,
                                              const std::vector<DocBlock>& blocks) {
    pics.clear();
    if (!cellsWithin(blocks)) return Fail(std::string(docxFailed));
    std::string doc(xmlHead);
    doc += "<w:document xmlns:w=\"" + std::string(nsW) +
           "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
           "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\"><w:body>";
    for (const DocBlock& b : blocks) {
        if (b.t == "p") appendPara(doc, b.runs, "", b.align, 12, b.space == 0 ? 6 : b.space, b.keep);
        else if (b.t == "h1") appendPara(doc, b.runs, "Heading1", b.align, 22, 8, false);
        else if (b.t == "h2") appendPara(doc, b.runs, "Heading2", b.align, 15, 6, false);
        else if (b.t == "break") doc += "<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:br w:type=\"page\"/></w:r></w:p>";
        else if (b.t == "table") appendTable(doc, b);
    }
    doc += "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rFoot\"/>"
           "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
           "<w:pgMar w:top=\"850\" w:right=\"850\" w:bottom=\"850\" w:left=\"850\" w:header=\"400\" "
           "w:footer=\"400\" w:gutter=\"0\"/><w:bidi/></w:sectPr></w:body></w:document>";

    const std::string foot = footer(credit);
    const std::string when = utcStamp(std::chrono::system_clock::now());
    const std::string rels = picRels();
    const std::string core = coreProps(xmlText(title), xmlText(std::string(app::productName) + " · Halvesk"), when);

    ZipWriter zip;
    const std::pair<std::string_view, std::string> parts[] = {
        {"[Content_Types].xml", contentTypes()}, {"_rels/.rels", packageRels()},
        {"word/_rels/document.xml.rels", documentRels(rels)}, {"word/document.xml", std::move(doc)},
        {"word/styles.xml", styles()}, {"word/footer1.xml", foot}, {"docProps/core.xml", core},
    };
    for (const auto& [name, text] : parts)
        if (auto r = zip.add(name, text); !r) return Fail(r.error());
    for (std::size_t i = 0; i < pics.size(); ++i) {
        const std::string name = "word/media/pic" + std::to_string(i + 1) + "." + pics[i].ext;
        if (auto r = zip.add(name, pics[i].data); !r) return Fail(r.error());
    }
    return zip.finish();
}

}  // namespace

std::expected<DocxRequest, std::string> decodeDocx(std::string_view body) {
    try {
        const std::string fixed = svc::withoutLoneSurrogates(body);
        const std::string_view text = fixed.empty() ? body : std::string_view(fixed);
        // The tree lives only until the model is read out of it: one arena, freed at once. The
        // parser's own stack and the arena share one cap.
        CappedMemory capped(maxTree);
        json::monotonic_resource arena(1024, json::storage_ptr(&capped));
        json::parser parser(json::storage_ptr(&capped), svc::parseOptions());
        parser.reset(&arena);
        boost::system::error_code ec;
        parser.write_some(text.data(), text.size(), ec);
        if (ec) return Fail(std::string(svc::invalidData));
        const json::value v = parser.release();
        DocxRequest req;
        Budget budget;
        const bool ok = readObject(v, [&](std::string_view k, const json::value& x) {
            if (sameFold(k, "name")) return read(x, req.name);
            if (sameFold(k, "doc")) return read(x, req.doc, budget);
            return true;
        });
        if (!ok) return Fail(std::string(budget.over ? docxFailed : svc::invalidData));
        return req;
    } catch (const std::bad_alloc&) {
        // Past the parse cap, or the system's memory: too large a document to build.
        return Fail(std::string(docxFailed));
    }
}

std::string xmlText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    appendText(out, s);
    return out;
}

std::string runXML(std::int64_t defaultSize, const DocRun& run) {
    std::string out;
    appendRun(out, defaultSize, run);
    return out;
}

std::string picXML(const DocRun& run) {
    std::string out;
    appendPic(out, run);
    return out;
}

std::string paraXMLKeep(const std::vector<DocRun>& runs, std::string_view style, std::string_view align,
                        std::int64_t defaultSize, std::int64_t space, bool keep) {
    std::string out;
    appendPara(out, runs, style, align, defaultSize, space, keep);
    return out;
}

std::string tableXML(const DocBlock& block) {
    std::string out;
    appendTable(out, block);
    return out;
}

std::string picRels() {
    std::string out;
    for (std::size_t i = 0; i < pics.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        out += "<Relationship Id=\"img" + n + "\" Type=\"" + std::string(relType) + "image\" Target=\"media/pic" +
               n + "." + pics[i].ext + "\"/>\n";
    }
    return out;
}

const std::vector<DocPic>& pictures() { return pics; }

std::expected<std::string, std::string> makeDocx(std::string_view title, std::string_view credit,
                                                 const std::vector<DocBlock>& blocks) {
    const std::lock_guard<std::mutex> hold(buildLock);
    struct Limit {
        Limit() { xmlLimit = maxXml; }
        ~Limit() { xmlLimit = SIZE_MAX; }
    } limit;
    try {
        return build(title, credit, blocks);
    } catch (const TooLarge&) {
        pics.clear();
        return Fail(std::string(docxFailed));
    } catch (const std::bad_alloc&) {
        // A document too large for memory fails like any other build.
        pics.clear();
        return Fail(std::string(docxFailed));
    }
}

}  // namespace documents
