// Excel workbooks: the sheets a page posts to /api/xlsx and the writer that turns them into a
// right-to-left .xlsx package (SpreadsheetML in the Word package's ZIP container).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace svc {
class Router;
struct Shared;
}  // namespace svc

namespace documents {

// A cell: empty, text (kept as text, so a phone keeps its leading zero), a number, or a day.
struct XlsxDate {
    int y = 0, m = 0, d = 0;
};
using XlsxCell = std::variant<std::monostate, std::string, double, XlsxDate>;

// One sheet; its first row is the header (bold, frozen).
struct XlsxSheet {
    std::string name;
    std::vector<std::vector<XlsxCell>> rows;
};

struct XlsxRequest {
    std::string name;  // the file's title
    std::vector<XlsxSheet> sheets;
};

// Bounds of a posted workbook: more is no camp's list and is refused as invalid data.
inline constexpr std::size_t xlsxMaxSheets = 8;
inline constexpr std::size_t xlsxMaxRows = 30000;
inline constexpr std::size_t xlsxMaxCols = 64;

inline constexpr std::string_view xlsxFailed = "שמירת קובץ ה-Excel לא הצליחה";

// Reads {name, sheets: [{name, rows: [[cell]]}]}; a cell is null, a text, a number or
// {"date": "YYYY-MM-DD"}. Anything else gives the invalid-data message.
std::expected<XlsxRequest, std::string> decodeXlsx(std::string_view body);

// The package's bytes: every sheet right to left, its header bold and frozen, its columns as
// wide as their longest value.
std::expected<std::string, std::string> makeXlsx(const std::vector<XlsxSheet>& sheets);

// The sheet's XML alone (for tests): index is its position, from 0.
std::string sheetXml(const XlsxSheet& sheet, std::size_t index);

// A sheet name Excel takes: none of []:*?/\, at most 31 characters, never empty.
std::string sheetName(std::string_view name, std::size_t index);

// Excel's day number of a date (days since 30 December 1899); 0 for a day that does not exist.
long excelDay(const XlsxDate& d);

// Registers /api/xlsx.
void addXlsxRoutes(svc::Router& router, svc::Shared& shared);

}  // namespace documents
