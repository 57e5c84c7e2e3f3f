// /api/xlsx: posted sheets become an Excel workbook in the output folder, opened for the user.
// The package is a handful of fixed SpreadsheetML parts; the ZIP container is the Word package's.
#include "documents/xlsx.h"

#include "documents/docx.h"
#include "documents/zip.h"
#include "platform/platform.h"
#include "service/app.h"
#include "service/files.h"
#include "service/http.h"
#include "service/json.h"
#include "service/shared.h"

#include <boost/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

namespace documents {

namespace json = boost::json;
using Fail = std::unexpected<std::string>;

namespace {

// The main namespace is the default one in the workbook, styles and sheet parts; the relationships
// namespace is bound to the prefix r, which the workbook's r:id attributes need.
constexpr std::string_view mainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view relNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view xmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Styles by position in styles.xml's cellXfs.
constexpr int styleText = 1, styleHeader = 2, styleDate = 3;

// Only k is folded to lower case, so want must be given in lower case: "Rows" matches "rows", but
// a want of "Rows" would match nothing.
bool keyIs(std::string_view k, std::string_view want) {
    if (k.size() != want.size()) return false;
    for (std::size_t i = 0; i < k.size(); ++i)
        if (std::tolower((unsigned char)k[i]) != want[i]) return false;
    return true;
}

// Takes exactly ten characters in the form yyyy-mm-dd: "2024-03-05" gives y 2024, m 3, d 5. Only
// the shape is checked, so "2024-02-30" passes here; excelDay later gives 0 for it and the sheet
// leaves that cell out. On false, out may be partly filled, and readCell then drops it.
bool readDate(std::string_view s, XlsxDate& out) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    // Reads n decimal digits starting at position at. The length check above keeps the three calls
    // below within the string, and a sign or a space fails like any other character that is not a
    // digit.
    auto digits = [&](std::size_t at, std::size_t n, int& v) {
        v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            v = v * 10 + (s[i] - '0');
        }
        return true;
    };
    return digits(0, 4, out.y) && digits(5, 2, out.m) && digits(8, 2, out.d);
}

// Maps one JSON value to a cell: null to an empty cell, a string to text, a number of whichever
// JSON kind to a double, an object to a date. Integers past 2^53 may lose their last digits on the
// way. A boolean, an array or an object without a valid date returns false, which makes the whole
// request fail and not just this cell.
bool readCell(const json::value& v, XlsxCell& out) {
    if (v.is_null()) out = std::monostate{};
    else if (v.is_string()) out = svc::validUtf8(std::string_view(v.get_string()));
    else if (v.is_int64()) out = double(v.get_int64());
    else if (v.is_uint64()) out = double(v.get_uint64());
    else if (v.is_double()) out = v.get_double();
    else if (v.is_object()) {
        // This lookup is exact, unlike the keys matched by keyIs: "Date" is not found. Other
        // members of the object are ignored.
        const auto* d = v.get_object().if_contains("date");
        XlsxDate day;
        if (!d || !d->is_string() || !readDate(std::string_view(d->get_string()), day)) return false;
        out = day;
    } else return false;
    return true;
}

// Fills out from one posted sheet. Unknown keys are skipped and a missing name or rows leaves that
// member as it was, but a known key with a value of the wrong type, null included, returns false.
bool readSheet(const json::value& v, XlsxSheet& out) {
    if (!v.is_object()) return false;
    for (const auto& [k, x] : v.get_object()) {
        if (keyIs(k, "name")) {
            if (!x.is_string()) return false;
            out.name = svc::validUtf8(std::string_view(x.get_string()));
        } else if (keyIs(k, "rows")) {
            // The row and column limits are checked before the rows are copied, so an oversized
            // sheet is refused without building its cells first. Rows may differ in length;
            // sheetXml copes with that.
            if (!x.is_array() || x.get_array().size() > xlsxMaxRows) return false;
            for (const auto& row : x.get_array()) {
                if (!row.is_array() || row.get_array().size() > xlsxMaxCols) return false;
                auto& cells = out.rows.emplace_back();
                cells.reserve(row.get_array().size());
                for (const auto& c : row.get_array())
                    if (!readCell(c, cells.emplace_back())) return false;
            }
        }
    }
    return true;
}

// Turns a column index counted from 0 into letters. This is base 26 without a zero digit, hence
// the n - 1 in both the remainder and the division: 0 gives A, 25 gives Z, 26 gives AA. For 27, n
// is 28, which yields B, then n is 1, which puts A in front: AB.
std::string colName(std::size_t col) {
    std::string s;
    for (std::size_t n = col + 1; n > 0; n = (n - 1) / 26) s.insert(s.begin(), char('A' + (n - 1) % 26));
    return s;
}

// Shortest text that reads back as the same number; whole numbers without a point.
std::string numberText(double v) {
    // The shortest form of a double takes far fewer than 64 characters, so the error code of
    // to_chars is not looked at. to_chars ignores the locale, so the decimal sign is a point as
    // the XML needs.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is one per character. A
// Hebrew letter takes two bytes, so counting bytes would make Hebrew columns about twice too wide.
std::size_t codePoints(std::string_view s) {
    return std::size_t(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Characters a cell shows, for the column's width; a date shows as dd/mm/yyyy.
std::size_t shownWidth(const XlsxCell& c) {
    if (const auto* s = std::get_if<std::string>(&c)) {
        // The longest line of a text with line breaks.
        std::size_t best = 0;
        // Each round measures the text up to the next line break and then drops it along with the
        // break. With no break left, find gives npos, substr takes the whole rest, and the loop
        // ends after measuring it.
        std::string_view rest = *s;
        while (true) {
            const auto lf = rest.find('\n');
            best = std::max(best, codePoints(rest.substr(0, lf)));
            if (lf == std::string_view::npos) break;
            rest.remove_prefix(lf + 1);
        }
        return best;
    }
    // Infinities and NaN count as 0 wide because sheetXml writes no cell for them.
    if (const auto* n = std::get_if<double>(&c)) return std::isfinite(*n) ? numberText(*n).size() : 0;
    if (std::holds_alternative<XlsxDate>(c)) return 10;
    return 0;
}

// Excel refuses a workbook with a cell of more than 32,767 characters; a longer text is cut there.
constexpr std::size_t maxCellChars = 32767;

// Walks the bytes and counts a character at each lead byte. On reaching the lead byte of character
// 32,768 it cuts just before it, so a character of several bytes is never split; a text of exactly
// 32,767 characters comes back whole.
std::string cellText(const std::string& s) {
    std::size_t chars = 0, at = 0;
    for (; at < s.size(); ++at) {
        if ((static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) continue;
        if (chars == maxCellChars) return s.substr(0, at);
        ++chars;
    }
    return s;
}

// Gives each part its content type. The sheet count must be the number of sheet parts makeXlsx
// adds, since the names sheet1.xml, sheet2.xml and so on are generated here and there separately.
std::string contentTypes(std::size_t sheets) {
    std::string s(xmlHead);
    s += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/styles.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    for (std::size_t i = 1; i <= sheets; ++i)
        s += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) +
             ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    s += "</Types>";
    return s;
}

// The entry point of the package: a reader starts at _rels/.rels and follows this relationship to
// xl/workbook.xml, so the target must match the name makeXlsx adds.
std::string packageRels() {
    return std::string(xmlHead) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
           "Target=\"xl/workbook.xml\"/></Relationships>";
}

// Lists the sheets in tab order. Sheet i, counted from 0, gets sheetId i + 1 and rId i + 1, and
// workbookRels must give the same rId to the part sheet(i + 1).xml, or a tab would show another
// sheet's cells.
std::string workbook(const std::vector<std::string>& names) {
    std::string s(xmlHead);
    s += "<workbook xmlns=\"" + std::string(mainNs) + "\" xmlns:r=\"" + std::string(relNs) + "\">";
    s += "<bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>";
    for (std::size_t i = 0; i < names.size(); ++i)
        s += "<sheet name=\"" + xmlText(names[i]) + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"rId" +
             std::to_string(i + 1) + "\"/>";
    s += "</sheets></workbook>";
    return s;
}

std::string workbookRels(std::size_t sheets) {
    std::string s(xmlHead);
    s += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (std::size_t i = 1; i <= sheets; ++i)
        s += "<Relationship Id=\"rId" + std::to_string(i) +
             "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
             "Target=\"worksheets/sheet" + std::to_string(i) + ".xml\"/>";
    // The styles take the first id after the sheets: with three sheets these are rId1 to rId3 and
    // the styles are rId4. A fixed id would collide with a sheet's.
    s += "<Relationship Id=\"rId" + std::to_string(sheets + 1) +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
         "Target=\"styles.xml\"/></Relationships>";
    return s;
}

// 0 plain, 1 text ("@", so an edited phone stays text), 2 bold header, 3 a day as dd/mm/yyyy.
std::string styles() {
    // Cells refer to cellXfs by position, so inserting or reordering an xf means changing
    // styleText, styleHeader and styleDate, and also the literal s="2" that sheetXml writes for
    // numbers in the header row. Format 49 is the built-in text format; custom formats start at
    // 164. Excel keeps the first two fills for none and gray125, so a new fill belongs after them.
    // The count attributes must follow any addition.
    return std::string(xmlHead) + "<styleSheet xmlns=\"" + std::string(mainNs) + "\">" +
           "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/></numFmts>"
           "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Arial\"/></font>"
           "<font><b/><sz val=\"11\"/><name val=\"Arial\"/></font></fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
           "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
           "<cellXfs count=\"4\">"
           "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
           "<xf numFmtId=\"49\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
           "<xf numFmtId=\"49\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" applyNumberFormat=\"1\"/>"
           "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
           "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
           "</styleSheet>";
}

}  // namespace

// Gives the serial number Excel stores for a day, or 0 for a day that does not exist or lies
// outside the years 1900 to 9999. Callers must treat 0 as no date.
long excelDay(const XlsxDate& d) {
    using namespace std::chrono;
    const year_month_day day{year(d.y), month(unsigned(d.m)), std::chrono::day(unsigned(d.d))};
    // The check comes before sys_days, which gives no meaningful day for a month of 13 or a 30
    // February.
    if (d.y < 1900 || d.y > 9999 || !day.ok()) return 0;
    // Counting from 30 December 1899 gives the right numbers from March 1900 on: 1 March 1900 is
    // 61 and 1 January 2024 is 45292. Before that the count is one too high: 1 January 1900 comes
    // out as 2 and is corrected to 1, 28 February 1900 as 60 and is corrected to 59.
    const long n = long((sys_days(day) - sys_days(year(1899) / December / 30)).count());
    // Excel counts a 29 February 1900 that never was, so its numbers before March 1900 are one less.
    return n < 61 ? n - 1 : n;
}

// Makes a tab name Excel accepts: at most 31 characters, none of the forbidden signs or control
// characters, and no apostrophe at either end. For example "a/b'" becomes "a b". The result can
// still equal another sheet's name; makeXlsx settles that.
std::string sheetName(std::string_view name, std::size_t index) {
    std::string out;
    const std::string clean = svc::validUtf8(name);
    std::size_t chars = 0;
    // The index moves by whole characters and the limit counts characters, not bytes. The length
    // read from the lead byte relies on validUtf8 having run first.
    for (std::size_t i = 0; i < clean.size() && chars < 31;) {
        const unsigned char c = clean[i];
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (std::string_view("[]:*?/\\").find(char(c)) != std::string_view::npos || c < 0x20) out += ' ';
        else out.append(clean, i, len);
        i += len;
        ++chars;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\'')) out.pop_back();
    while (!out.empty() && (out.front() == ' ' || out.front() == '\'')) out.erase(out.begin());
    // Reached when the name was empty or held nothing but replaced signs, spaces and apostrophes.
    // The number is the sheet's position counted from 1.
    if (out.empty()) out = "Sheet" + std::to_string(index + 1);
    return out;
}

// Works in two passes: the first measures the columns over all rows, the second writes the cells.
// The widths must be known first because the format wants dimension, sheetViews, sheetFormatPr,
// cols and sheetData in this order. The first row is treated as the header throughout: bold style,
// one extra character of width, frozen pane.
std::string sheetXml(const XlsxSheet& sheet, std::size_t index) {
    std::size_t cols = 0;
    for (const auto& r : sheet.rows) cols = std::max(cols, r.size());
    std::vector<std::size_t> widths(cols, 0);
    for (std::size_t r = 0; r < sheet.rows.size(); ++r)
        for (std::size_t c = 0; c < sheet.rows[r].size(); ++c)
            widths[c] = std::max(widths[c], shownWidth(sheet.rows[r][c]) + (r == 0 ? 1 : 0));

    std::string s(xmlHead);
    s += "<worksheet xmlns=\"" + std::string(mainNs) + "\" xmlns:r=\"" + std::string(relNs) + "\">";
    // The used range, from A1 to the last column of the longest row: three columns and ten rows
    // give A1:C10.
    if (cols && !sheet.rows.empty())
        s += "<dimension ref=\"A1:" + colName(cols - 1) + std::to_string(sheet.rows.size()) + "\"/>";
    s += "<sheetViews><sheetView rightToLeft=\"1\"";
    // Only the first sheet is marked as selected, in line with activeTab="0" in the workbook. With
    // several marked, Excel would open them as a group and an edit would go to all of them.
    if (index == 0) s += " tabSelected=\"1\"";
    s += " workbookViewId=\"0\">";
    // The header row is frozen only when there are rows below it to scroll.
    if (sheet.rows.size() > 1)
        s += "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
             "<selection pane=\"bottomLeft\" activeCell=\"A2\" sqref=\"A2\"/>";
    s += "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
    // A cols element without a col inside is invalid, so a sheet without cells leaves it out.
    if (cols) {
        s += "<cols>";
        for (std::size_t c = 0; c < cols; ++c) {
            // About one unit per character, a little more for the margins; never too narrow or wide.
            const double w = std::clamp(double(widths[c]) * 1.1 + 2.0, 6.0, 60.0);
            char buf[32];
            const auto r = std::to_chars(buf, buf + sizeof buf, std::round(w * 10) / 10);
            const std::string n = std::to_string(c + 1);
            s += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"" + std::string(buf, r.ptr) +
                 "\" customWidth=\"1\"/>";
        }
        s += "</cols>";
    }
    s += "<sheetData>";
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
        const std::string rn = std::to_string(r + 1);
        s += "<row r=\"" + rn + "\">";
        for (std::size_t c = 0; c < sheet.rows[r].size(); ++c) {
            const XlsxCell& cell = sheet.rows[r][c];
            const std::string ref = colName(c) + rn;
            if (const auto* t = std::get_if<std::string>(&cell)) {
                // An empty text, like an empty cell, writes nothing. The gap does no harm because
                // each written cell carries its own reference, such as C4.
                if (t->empty()) continue;
                // The text stands in the cell itself (inlineStr), so the package needs no shared
                // strings part. Without xml:space="preserve", spaces at the ends could be lost.
                // The cut comes before xmlText, so the limit counts the text's own characters and
                // cannot fall inside an escape.
                s += "<c r=\"" + ref + "\" s=\"" + std::to_string(r == 0 ? styleHeader : styleText) +
                     "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + xmlText(cellText(*t)) + "</t></is></c>";
            } else if (const auto* n = std::get_if<double>(&cell)) {
                // The format has no number for infinity or NaN, so such a cell is left out.
                if (!std::isfinite(*n)) continue;
                s += "<c r=\"" + ref + "\"" + (r == 0 ? " s=\"2\"" : "") + "><v>" + numberText(*n) + "</v></c>";
            } else if (const auto* d = std::get_if<XlsxDate>(&cell)) {
                // A day that excelDay refuses leaves the cell empty; it does not fail the export.
                const long day = excelDay(*d);
                if (day > 0)
                    s += "<c r=\"" + ref + "\" s=\"" + std::to_string(styleDate) + "\"><v>" + std::to_string(day) +
                         "</v></c>";
            }
        }
        s += "</row>";
    }
    s += "</sheetData></worksheet>";
    return s;
}

// Settles the sheet names first, because the content types, the workbook and its relationships all
// depend on their number, and then adds the parts to the ZIP one by one. The first part that
// cannot be added ends the build with xlsxFailed.
std::expected<std::string, std::string> makeXlsx(const std::vector<XlsxSheet>& sheets) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        std::string n = sheetName(sheets[i].name, i), base = n;
        // Names are unique within a workbook, whatever their letter case.
        auto folded = [](std::string t) {
            for (auto& c : t) c = char(std::tolower((unsigned char)c));
            return t;
        };
        // Each round builds the name anew from base, so the numbers do not pile up: "Data", "data"
        // and "DATA" become "Data", "data (2)" and "DATA (3)". Each candidate is tested against
        // all the names taken so far, including ones that came with such a number.
        for (int k = 2; std::any_of(names.begin(), names.end(), [&](const std::string& x) { return folded(x) == folded(n); }); ++k) {
            // The number takes the place of the last characters, so the name stays within 31.
            const std::string tail = " (" + std::to_string(k) + ")";
            n.clear();
            // The tail is plain ASCII, so its size is also its number of characters: " (2)" leaves
            // room for 27 characters of base. The inner loop takes continuation bytes along with
            // their lead byte, so the cut falls between characters.
            std::size_t chars = 0;
            for (std::size_t at = 0; at < base.size() && chars < 31 - tail.size(); ++chars) {
                std::size_t len = 1;
                while (at + len < base.size() && (static_cast<unsigned char>(base[at + len]) & 0xC0) == 0x80) ++len;
                n.append(base, at, len);
                at += len;
            }
            n += tail;
        }
        names.push_back(n);
    }
    // A workbook must have at least one sheet. With none posted, names is one longer than sheets,
    // and the loop below writes an empty sheet for the extra name.
    if (names.empty()) names.push_back("Sheet1");

    ZipWriter zip;
    auto add = [&](std::string_view name, const std::string& data) { return zip.add(name, data); };
    if (!add("[Content_Types].xml", contentTypes(names.size())) || !add("_rels/.rels", packageRels()) ||
        !add("xl/workbook.xml", workbook(names)) || !add("xl/_rels/workbook.xml.rels", workbookRels(names.size())) ||
        !add("xl/styles.xml", styles()))
        return Fail(std::string(xlsxFailed));
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string xml = i < sheets.size() ? sheetXml(sheets[i], i) : sheetXml(XlsxSheet{}, i);
        if (!add("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", xml)) return Fail(std::string(xlsxFailed));
    }
    return zip.finish();
}

// Parses the body and checks it by hand, member by member. Unknown keys are ignored; a wrong type
// or an exceeded limit anywhere fails the whole request with the invalid-data message.
std::expected<XlsxRequest, std::string> decodeXlsx(std::string_view body) {
    const std::string fixed = svc::withoutLoneSurrogates(body);
    // An empty result stands for a body used as posted. The view may point into fixed, which must
    // therefore live until parsing is done.
    const std::string_view text = fixed.empty() ? body : std::string_view(fixed);
    // The parsed value keeps its memory in the arena, so the arena is declared before it and
    // destroyed after it.
    json::monotonic_resource arena;
    json::parser parser({}, svc::parseOptions());
    parser.reset(&arena);
    boost::system::error_code ec;
    // write_some stops at the end of the first JSON value; text after it is not looked at.
    parser.write_some(text.data(), text.size(), ec);
    if (ec) return Fail(std::string(svc::invalidData));
    const json::value v = parser.release();
    if (!v.is_object()) return Fail(std::string(svc::invalidData));
    XlsxRequest req;
    for (const auto& [k, x] : v.get_object()) {
        if (keyIs(k, "name")) {
            if (!x.is_string()) return Fail(std::string(svc::invalidData));
            req.name = svc::validUtf8(std::string_view(x.get_string()));
        } else if (keyIs(k, "sheets")) {
            if (!x.is_array() || x.get_array().size() > xlsxMaxSheets) return Fail(std::string(svc::invalidData));
            for (const auto& s : x.get_array())
                if (!readSheet(s, req.sheets.emplace_back())) return Fail(std::string(svc::invalidData));
        }
    }
    return req;
}

namespace {

// Decodes the request, builds the package in memory and only then writes the file, so a failed
// build leaves no workbook behind. The answer holds the path of the file under the name it really
// got.
svc::OpResult xlsx(svc::Request& r) {
    const auto body = r.readBody();
    if (!body) return Fail(std::string(svc::invalidData));
    auto req = decodeXlsx(*body);
    if (!req) return Fail(req.error());
    const auto folder = svc::outputDir();
    const std::string stem = svc::safeName(req->name, app::productName);
    const auto bytes = makeXlsx(req->sheets);
    if (!bytes) return Fail(std::string(xlsxFailed));
    // Created new under a free name: two exports of one name never overwrite each other.
    const auto path = svc::writeExport(folder, stem, ".xlsx", *bytes);
    // Here the message of writeExport itself goes to the user, while a failed build answers with
    // xlsxFailed.
    if (!path) return Fail(path.error());
    platform::openFile(*path);
    return svc::JsonText::of(json::object{{"path", svc::validUtf8(platform::toUtf8(*path))}});
}

}  // namespace

// The handler runs behind apiGuard with the shared token, and needs nothing else from shared.
void addXlsxRoutes(svc::Router& router, svc::Shared& shared) {
    router.add("/api/xlsx", svc::apiGuard(shared.token, xlsx));
}

}  // namespace documents
