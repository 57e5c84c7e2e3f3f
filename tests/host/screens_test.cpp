// The main page carries all of Core, the spreadsheet reader and every screen of web/screens/: their
// scripts joined in file-name order after the page's own script, their style sheets after the theme.
#include "program.h"
#include "service/pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The checkout's web/screens, found from this file's own path (CMake passes sources by full path).
const fs::path screensDir = fs::path(__FILE__).parent_path().parent_path().parent_path() / "web" / "screens";

// Every screen's script and style sheet, each joined in file-name order behind a mark naming it.
TEST(Screens, EveryScreenFileJoinedInNameOrder) {
    struct Case {
        std::string ext, asset, open, close;
    };
    const Case cases[] = {
        {".js", "screens.js", "// ---- screens/", " ----\n"},
        {".css", "screens.css", "/* ---- screens/", " ---- */\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(screensDir))
            if (e.path().extension() == c.ext) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        ASSERT_FALSE(names.empty()) << c.ext;
        const std::string_view joined = test::realAssets()[c.asset];
        std::size_t at = 0;
        for (const auto& n : names) {
            const std::string mark = c.open + n + c.close;
            const auto found = joined.find(mark);
            ASSERT_NE(found, std::string_view::npos) << n;
            EXPECT_GE(found, at) << n << " comes after the screens before it in name order";
            at = found;
            // The file's text follows its mark whole.
            const std::string text = test::slurp(screensDir / n);
            EXPECT_EQ(joined.substr(found + mark.size(), text.size()), text) << n;
        }
    }
}

TEST(Screens, MainPageCarriesTheReaderAndTheScreensAfterItsScript) {
    const std::string page = svc::fillPage(test::realAssets(), "tok", test::realAssets()["main.html"], std::nullopt);
    EXPECT_EQ(page.find("__SHEET__"), std::string::npos);
    EXPECT_EQ(page.find("__SHEETREAD__"), std::string::npos);
    EXPECT_EQ(page.find("__SCREENS__"), std::string::npos);
    const auto core = page.find("var Core = (function");
    const auto reader = page.find("function SheetRead() {");
    const auto sheet = page.find("var Sheet = (function");
    ASSERT_NE(reader, std::string::npos);
    EXPECT_LT(reader, sheet) << "the reader comes before the rules that use it";
    const auto app = page.find("window.App = {");
    const auto screens = page.find("// ---- screens/");
    ASSERT_NE(core, std::string::npos);
    ASSERT_NE(sheet, std::string::npos);
    ASSERT_NE(app, std::string::npos);
    ASSERT_NE(screens, std::string::npos);
    EXPECT_LT(core, sheet);
    // The rest of Core's members come right after core.js, before anything that uses Core.
    const auto round = page.find("// Core's rules of the camp day");
    const auto print = page.find("// Core's printouts,");
    ASSERT_NE(round, std::string::npos);
    ASSERT_NE(print, std::string::npos);
    EXPECT_LT(core, round);
    EXPECT_LT(round, print);
    EXPECT_LT(print, reader);
    EXPECT_LT(app, screens);
    // The screens stand in a script element of their own: one that fails leaves the page working.
    EXPECT_EQ(page.rfind("<script>", screens), page.find("<script>\n// ---- screens/"));
    // The screens' rules come after the theme's, inside the page's one style sheet.
    const auto theme = page.find("/* The main window's theme");
    const auto screenCss = page.find("/* ---- screens/");
    ASSERT_NE(theme, std::string::npos);
    ASSERT_NE(screenCss, std::string::npos);
    EXPECT_LT(theme, screenCss);
    EXPECT_LT(screenCss, page.find("</style>"));
}

// The print window needs all of Core (the printouts, and the day's times of the arrival log)
// before the summary's reports, and nothing of the import.
TEST(Screens, PrintPageCarriesAllOfCore) {
    const std::string page = svc::fillPage(test::realAssets(), "tok", test::realAssets()["kit.html"], std::string("null"));
    for (const char* name : {"__CORE__", "__ROUND__", "__PRINT__", "__STATS__"})
        EXPECT_EQ(page.find(name), std::string::npos) << name;
    const auto core = page.find("var Core = (function");
    const auto round = page.find("// Core's rules of the camp day");
    const auto print = page.find("// Core's printouts,");
    const auto stats = page.find("var Stats = (function");
    ASSERT_NE(core, std::string::npos);
    ASSERT_NE(stats, std::string::npos);
    EXPECT_LT(core, round);
    EXPECT_LT(round, print);
    EXPECT_LT(print, stats);
    EXPECT_EQ(page.find("function SheetRead() {"), std::string::npos);
}

}  // namespace
