// The main page carries the spreadsheet reader and every screen of web/screens/, joined in
// file-name order after the page's own script, so a screen finds the controller ready.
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

TEST(Screens, EveryScreenFileJoinedInNameOrder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(screensDir))
        if (e.path().extension() == ".js") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_FALSE(names.empty());
    const std::string_view screens = test::realAssets()["screens.js"];
    std::size_t at = 0;
    for (const auto& n : names) {
        const std::string mark = "// ---- screens/" + n + " ----\n";
        const auto found = screens.find(mark);
        ASSERT_NE(found, std::string_view::npos) << n;
        EXPECT_GE(found, at) << n << " comes after the screens before it in name order";
        at = found;
        // The file's text follows its mark whole.
        const std::string text = test::slurp(screensDir / n);
        EXPECT_EQ(screens.substr(found + mark.size(), text.size()), text) << n;
    }
}

TEST(Screens, MainPageCarriesTheReaderAndTheScreensAfterItsScript) {
    const std::string page = svc::fillPage(test::realAssets(), "tok", test::realAssets()["main.html"], std::nullopt);
    EXPECT_EQ(page.find("__SHEET__"), std::string::npos);
    EXPECT_EQ(page.find("__SCREENS__"), std::string::npos);
    const auto core = page.find("var Core = (function");
    const auto sheet = page.find("var Sheet = (function");
    const auto app = page.find("window.App = {");
    const auto screens = page.find("// ---- screens/");
    ASSERT_NE(core, std::string::npos);
    ASSERT_NE(sheet, std::string::npos);
    ASSERT_NE(app, std::string::npos);
    ASSERT_NE(screens, std::string::npos);
    EXPECT_LT(core, sheet);
    EXPECT_LT(app, screens);
    // The screens stand in a script element of their own: one that fails leaves the page working.
    EXPECT_EQ(page.rfind("<script>", screens), page.find("<script>\n// ---- screens/"));
}

}  // namespace
