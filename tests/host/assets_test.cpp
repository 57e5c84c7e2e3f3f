// The asset table: what the build carries, and the edit loop's reader of a web folder, which
// must give the same bytes under the same names.
#include "program.h"
#include "service/app.h"
#include "service/pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The checkout's web/, found from this file's own path (CMake passes sources by full path).
const fs::path webDir = fs::path(__FILE__).parent_path().parent_path().parent_path() / "web";

// A folder of the test's own, removed at the end.
struct Folder {
    fs::path path = fs::temp_directory_path() / ("tavlinor-assets-" + app::newID());
    Folder() { fs::create_directories(path); }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    void put(const std::string& name, std::string_view bytes) const {
        fs::create_directories((path / name).parent_path());
        std::ofstream(path / name, std::ios::binary) << bytes;
    }
};

TEST(Assets, EveryNameAPageIsBuiltFromIsCarried) {
    const svc::Assets carried = test::realAssets();
    std::vector<std::string_view> names = {"main.html", "kit.html", "sig.html", "emblem.png", "logo.png"};
    for (const auto& [placeholder, name] : svc::insertedAssets) names.push_back(name);
    const auto carriedNames = carried.names();
    // Carried, though the screens' style sheet may be empty while no screen has rules of its own.
    for (const auto name : names)
        EXPECT_NE(std::find(carriedNames.begin(), carriedNames.end(), name), carriedNames.end()) << name;
    EXPECT_FALSE(carried["main.html"].empty());
    EXPECT_TRUE(carried["no-such-file.js"].empty());
}

TEST(Assets, TheCheckoutReadAsTheEditLoopDoesIsTheCarriedTable) {
    const svc::Assets carried = test::realAssets();
    const svc::Assets read = svc::Assets::read(webDir, app::siteUrl);
    ASSERT_EQ(read.names(), carried.names());
    for (const auto& name : carried.names()) EXPECT_TRUE(read[name] == carried[name]) << name << " differs";
    // The site address is in place, never its mark.
    EXPECT_EQ(carried["core.js"].find("@SITE_URL@"), std::string_view::npos);
    EXPECT_NE(carried["core.js"].find(app::siteUrl), std::string_view::npos);
}

TEST(Assets, AFolderIsReadAsTheBuildReadsIt) {
    const Folder web;
    const std::string png = std::string("\x89PNG\0@SITE_URL@", 15);
    web.put("page.html", "<a href=\"@SITE_URL@/x\">@SITE_URL@@SITE_URL</a>");
    web.put("pic.png", png);
    web.put("notes.txt", "not a page file");
    web.put("screens/b.js", "var b;");
    web.put("screens/a.js", "var a = \"@SITE_URL@\";");
    web.put("screens/a.css", ".a{}");
    web.put("screens/a.js.orig", "left by a merge");
    web.put("sub/inner.js", "not carried");
    const svc::Assets a = svc::Assets::read(web.path, "https://s.example");
    const std::pair<std::string, std::string> expected[] = {
        {"page.html", "<a href=\"https://s.example/x\">https://s.example@SITE_URL</a>"},
        {"pic.png", png},  // pictures as they are
        {"screens.css", "/* ---- screens/a.css ---- */\n.a{}\n"},
        {"screens.js", "// ---- screens/a.js ----\nvar a = \"https://s.example\";\n// ---- screens/b.js ----\nvar b;\n"},
    };
    std::vector<std::string> names;
    for (const auto& [name, bytes] : expected) {
        names.push_back(name);
        EXPECT_EQ(a[name], bytes) << name;
    }
    EXPECT_EQ(a.names(), names);
}

TEST(Assets, FromDiskEveryPageIsBuiltFromTheFilesOfThatMoment) {
    const Folder web;
    for (const auto& e : fs::recursive_directory_iterator(webDir))
        if (e.is_regular_file()) {
            fs::create_directories(web.path / fs::relative(e.path(), webDir).parent_path());
            fs::copy_file(e.path(), web.path / fs::relative(e.path(), webDir));
        }
    static auto* program = new test::Program([] {}, svc::Assets::fromFolder(web.path, std::string(app::siteUrl)));
    const auto before = test::request(program->port, "GET", "/");
    ASSERT_TRUE(before);
    // As the carried page would be, with this run's token.
    EXPECT_EQ(before->body, svc::fillPage(test::realAssets(), program->shared.token, test::realAssets()["main.html"],
                                          std::nullopt));
    web.put("screens/zz-edit.js", "var editedJustNow = 1;");
    web.put("overlays.html", "<div id=edited>__TITLE__</div>");
    const auto after = test::request(program->port, "GET", "/");
    ASSERT_TRUE(after);
    EXPECT_NE(after->body.find("// ---- screens/zz-edit.js ----\nvar editedJustNow = 1;\n"), std::string::npos);
    EXPECT_NE(after->body.find("<div id=edited>Tavlinor</div>"), std::string::npos);
    EXPECT_EQ(after->body.find("id=\"about\""), std::string::npos);
}

}  // namespace
