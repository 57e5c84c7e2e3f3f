// The Excel writer: posted sheets read into cells, the package's parts as unzip reads them back,
// right-to-left sheets with a frozen bold header, texts kept as texts, days as Excel's numbers.
#include "documents/xlsx.h"

#include "program.h"
#include "service/json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;
using documents::XlsxCell;
using documents::XlsxDate;
using documents::XlsxSheet;

// Runs a shell command and gives its exit status and standard output.
std::pair<int, std::string> shell(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return {-1, out};
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int rc = ::pclose(p);
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, out};
}

// The parts of a package as the unzip program reads them: an independent reader of the archive.
struct Package {
    fs::path dir;
    explicit Package(const std::string& bytes) {
        dir = fs::temp_directory_path() / ("tavlinor-xlsx-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
        fs::create_directories(dir);
        std::ofstream(dir / "book.xlsx", std::ios::binary) << bytes;
    }
    ~Package() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string part(const std::string& name) const {
        // unzip takes names as patterns: the brackets of "[Content_Types].xml" are escaped.
        const std::string pattern = std::regex_replace(name, std::regex("([\\[\\]*?])"), "\\$1");
        const auto [rc, out] = shell("unzip -p '" + (dir / "book.xlsx").string() + "' '" + pattern + "'");
        EXPECT_EQ(rc, 0) << name;
        return out;
    }
    std::string list() const { return shell("unzip -Z1 '" + (dir / "book.xlsx").string() + "'").second; }
};

XlsxSheet kidsSheet() {
    return {"ילדים",
            {{std::string("שם"), std::string("טלפון"), std::string("מחיר"), std::string("תאריך")},
             {std::string("נועה <כהן> & בנות"), std::string("0501234567"), 540.0, XlsxDate{2026, 6, 30}},
             {std::string("דני"), std::string("+972-52-7654321"), -25.5, XlsxCell{}}}};
}

TEST(Xlsx, ExcelDayNumbers) {
    const std::pair<XlsxDate, long> cases[] = {
        {{2026, 6, 30}, 46203}, {{2023, 3, 15}, 45000}, {{2024, 2, 29}, 45351},
        {{1900, 1, 1}, 1},      {{1900, 2, 28}, 59},    {{1900, 3, 1}, 61},
        {{2025, 2, 29}, 0},     {{2025, 13, 1}, 0},     {{1899, 12, 31}, 0},
    };
    for (const auto& [d, n] : cases) EXPECT_EQ(documents::excelDay(d), n) << d.y << "-" << d.m << "-" << d.d;
}

TEST(Xlsx, SheetNamesExcelTakes) {
    const std::tuple<std::string, std::size_t, std::string> cases[] = {
        {"ילדים", 0, "ילדים"},
        {"a/b:c[d]*?\\", 0, "a b c d"},
        {"'מצוטט'", 0, "מצוטט"},
        {"", 2, "Sheet3"},
        {"  ", 0, "Sheet1"},
        {std::string(40, 'x'), 0, std::string(31, 'x')},
        // 31 Hebrew letters are 62 bytes; the cut counts characters, never halves one.
        {std::string(20, 'x') + "אבגדהוזחטיכלמנס", 0, std::string(20, 'x') + "אבגדהוזחטיכ"},
    };
    for (const auto& [in, i, want] : cases) EXPECT_EQ(documents::sheetName(in, i), want) << in;
}

TEST(Xlsx, SheetRightToLeftHeaderFrozenCellsTyped) {
    const std::string x = documents::sheetXml(kidsSheet(), 0);
    const char* present[] = {
        "<dimension ref=\"A1:D3\"/>",
        "<sheetView rightToLeft=\"1\" tabSelected=\"1\" workbookViewId=\"0\">",
        "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>",
        // the header bold, texts as texts (the phone keeps its zero, markup characters escaped)
        "<c r=\"A1\" s=\"2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">שם</t></is></c>",
        "<c r=\"A2\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">נועה &lt;כהן&gt; &amp; בנות</t></is></c>",
        "<c r=\"B2\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">0501234567</t></is></c>",
        "<c r=\"B3\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">+972-52-7654321</t></is></c>",
        // numbers as numbers, a day as its number in the day style
        "<c r=\"C2\"><v>540</v></c>", "<c r=\"C3\"><v>-25.5</v></c>", "<c r=\"D2\" s=\"3\"><v>46203</v></c>",
    };
    for (const char* p : present) EXPECT_NE(x.find(p), std::string::npos) << p << "\n" << x;
    EXPECT_EQ(x.find("r=\"D3\""), std::string::npos) << "an empty cell is left out";
    // Excel takes at most 32,767 characters in a cell: a longer text is cut there, never inside a letter.
    const std::string big = documents::sheetXml({"x", {{std::string("h")}, {std::string(40000, 'x') + "א"}, {std::string(32766, 'y') + "אב"}}}, 0);
    EXPECT_NE(big.find(">" + std::string(32767, 'x') + "</t>"), std::string::npos);
    EXPECT_NE(big.find(">" + std::string(32766, 'y') + "א</t>"), std::string::npos);
    // Only the first sheet is the selected one; a sheet of a header alone freezes nothing.
    const std::string second = documents::sheetXml({"x", {{std::string("a")}}}, 1);
    EXPECT_NE(second.find("<sheetView rightToLeft=\"1\" workbookViewId=\"0\">"), std::string::npos);
    EXPECT_EQ(second.find("<pane"), std::string::npos);
}

TEST(Xlsx, ColumnsAsWideAsTheirLongestValue) {
    const XlsxSheet s{"w",
                      {{std::string("א"), std::string("שם"), std::string("הערות")},
                       {std::string("1"), std::string("שם ארוך מאוד של ילד עם שם משפחה"), std::string(std::string("קצר\n") + std::string(200, 'z'))}}};
    const std::string x = documents::sheetXml(s, 0);
    std::regex col("<col min=\"(\\d+)\" max=\"\\d+\" width=\"([0-9.]+)\" customWidth=\"1\"/>");
    std::vector<double> widths;
    for (auto it = std::sregex_iterator(x.begin(), x.end(), col); it != std::sregex_iterator(); ++it)
        widths.push_back(std::stod((*it)[2]));
    ASSERT_EQ(widths.size(), 3u) << x;
    EXPECT_EQ(widths[0], 6.0);                  // never narrower than a short number needs
    EXPECT_NEAR(widths[1], 31 * 1.1 + 2, 0.06);  // characters, not bytes, of the longest value
    EXPECT_EQ(widths[2], 60.0);                 // a long note does not make a column wider than the screen
}

TEST(Xlsx, PackageReadBackByUnzip) {
    const auto bytes = documents::makeXlsx({kidsSheet(), {"ילדים", {{std::string("x")}}}, {"תשלומים", {}},
                                            {std::string(31, 'y'), {}}, {std::string(31, 'y'), {}}});
    ASSERT_TRUE(bytes) << bytes.error();
    const Package p(*bytes);
    EXPECT_EQ(p.list(),
              "[Content_Types].xml\n_rels/.rels\nxl/workbook.xml\nxl/_rels/workbook.xml.rels\nxl/styles.xml\n"
              "xl/worksheets/sheet1.xml\nxl/worksheets/sheet2.xml\nxl/worksheets/sheet3.xml\n"
              "xl/worksheets/sheet4.xml\nxl/worksheets/sheet5.xml\n");
    const std::string wb = p.part("xl/workbook.xml");
    // Two sheets of one name: the second gets a number, as Excel refuses a workbook with both.
    EXPECT_NE(wb.find("<sheet name=\"ילדים\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"ילדים (2)\" sheetId=\"2\" "
                      "r:id=\"rId2\"/><sheet name=\"תשלומים\" sheetId=\"3\" r:id=\"rId3\"/>"),
              std::string::npos)
        << wb;
    EXPECT_NE(wb.find("<sheet name=\"" + std::string(27, 'y') + " (2)\" sheetId=\"5\""), std::string::npos) << wb;
    EXPECT_NE(wb.find("<sheet name=\"" + std::string(31, 'y') + "\" sheetId=\"4\""),
              std::string::npos)
        << wb;
    const std::string types = p.part("[Content_Types].xml");
    for (int i = 1; i <= 5; ++i)
        EXPECT_NE(types.find("<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) + ".xml\""), std::string::npos);
    EXPECT_NE(p.part("xl/_rels/workbook.xml.rels").find("Id=\"rId6\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\""),
              std::string::npos);
    EXPECT_EQ(p.part("xl/worksheets/sheet1.xml"), documents::sheetXml(kidsSheet(), 0));
    EXPECT_NE(p.part("xl/styles.xml").find("<numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/>"), std::string::npos);
}

TEST(Xlsx, PostedBodiesReadOrRefused) {
    const auto ok = documents::decodeXlsx(
        R"({"Name":"ילדים","sheets":[{"name":"a","rows":[["x",1,2.5,null,{"date":"2026-06-30"}],[]]}],"other":1})");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->name, "ילדים");
    ASSERT_EQ(ok->sheets.size(), 1u);
    const auto& row = ok->sheets[0].rows.at(0);
    ASSERT_EQ(row.size(), 5u);
    EXPECT_EQ(std::get<std::string>(row[0]), "x");
    EXPECT_EQ(std::get<double>(row[1]), 1.0);
    EXPECT_EQ(std::get<double>(row[2]), 2.5);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(row[3]));
    EXPECT_EQ(std::get<XlsxDate>(row[4]).d, 30);
    EXPECT_TRUE(ok->sheets[0].rows.at(1).empty());

    std::string manyRows = R"({"sheets":[{"rows":[)";
    for (std::size_t i = 0; i <= documents::xlsxMaxRows; ++i) manyRows += i ? ",[]" : "[]";
    manyRows += "]}]}";
    std::string wide = R"({"sheets":[{"rows":[[)";
    for (std::size_t i = 0; i <= documents::xlsxMaxCols; ++i) wide += i ? ",1" : "1";
    wide += "]]}]}";
    const std::string refused[] = {
        "", "[]", "{", R"({"name":5})", R"({"sheets":{}})", R"({"sheets":[5]})", R"({"sheets":[{"rows":5}]})",
        R"({"sheets":[{"rows":[5]}]})", R"({"sheets":[{"rows":[[true]]}]})", R"({"sheets":[{"rows":[[[1]]]}]})",
        R"({"sheets":[{"rows":[[{"date":"2026-6-30"}]]}]})", R"({"sheets":[{"rows":[[{"day":"2026-06-30"}]]}]})",
        R"({"sheets":[{"name":1}]})", R"({"sheets":[{},{},{},{},{},{},{},{},{}]})", manyRows, wide,
    };
    for (const auto& b : refused) {
        const auto r = documents::decodeXlsx(b);
        ASSERT_FALSE(r) << b.substr(0, 80);
        EXPECT_EQ(r.error(), svc::invalidData);
    }
}

TEST(Xlsx, RouteRefusesWhatItCannotRead) {
    static auto* program = new test::Program();  // left running, as its server's task is
    const auto& shared = program->shared;
    for (const auto& [method, body] : {std::pair<std::string, std::string>{"GET", ""}, {"POST", R"({"sheets":5})"}}) {
        const auto a = test::request(program->port, method, "/api/xlsx", shared.token, body);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, 400u) << method;
        EXPECT_NE(a->body.find("המידע שנשלח לא תקין"), std::string::npos) << a->body;
    }
    const auto t = test::request(program->port, "POST", "/api/xlsx", "", R"({"sheets":[]})");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->status, 403u);
}

}  // namespace
