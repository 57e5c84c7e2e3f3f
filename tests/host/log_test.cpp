// The program's log: rotation into a few files of bounded size, the last lines across them,
// one line per entry, the reason of a failure without its path, and the support route.
#include "program.h"
#include "service/files.h"
#include "service/log.h"
#include "support.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

namespace {
namespace fs = std::filesystem;

class Log : public test::UserFolders {};

TEST_F(Log, RotatesIntoAFewFilesOfAtMostTheLimitAndKeepsTheNewestLines) {
    const std::string pad(1000, 'p');
    for (int i = 0; i < 4000; ++i) svc::log::write("line " + std::to_string(i) + " " + pad);
    for (const char* name : {"tavlinor.log", "tavlinor.1.log", "tavlinor.2.log"}) {
        ASSERT_TRUE(fs::exists(dataDir() / name)) << name;
        EXPECT_LE(fs::file_size(dataDir() / name), svc::log::fileLimit) << name;
    }
    EXPECT_FALSE(fs::exists(dataDir() / "tavlinor.3.log"));
    // The last lines, oldest first, the newest entry at the end, across a rotation.
    const std::string tail = svc::log::lastLines(3);
    EXPECT_NE(tail.find(" line 3997 "), std::string::npos);
    EXPECT_NE(tail.find(" line 3999 "), std::string::npos);
    EXPECT_LT(tail.find(" line 3997 "), tail.find(" line 3999 "));
    EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 3);
    // Lines from the previous file fill in when the current one has fewer.
    fs::remove(dataDir() / "tavlinor.log");
    svc::log::write("fresh");
    const std::string spanning = svc::log::lastLines(2);
    EXPECT_TRUE(spanning.ends_with(" fresh\n")) << spanning.substr(0, 80);
    EXPECT_NE(spanning.find(" line "), std::string::npos);
}

TEST_F(Log, EveryEntryIsOneLineWithItsTime) {
    svc::log::write("first\nsecond\r\nthird");
    const std::string text = test::slurp(dataDir() / "tavlinor.log");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d first second  third\n$)"))) << text;
}

TEST(LogReason, KeepsTheOperationAndTheReasonButNeverThePath) {
    const std::pair<const char*, const char*> cases[] = {
        {"write /home/dana/Documents/Tavlinor/אישור - נועה.pdf: No space left on device", "write: No space left on device"},
        {"rename /a/b.tmp /a/b: Permission denied", "rename: Permission denied"},
        {"open C:\\Users\\dana\\x.json: Access is denied.", "open: Access is denied."},
        {"nothing", "nothing"},
    };
    for (const auto& [failure, reason] : cases) EXPECT_EQ(svc::log::reasonOf(failure), reason) << failure;
}

TEST_F(Log, TheSupportRouteGivesTheVersionAndTheLastLinesToTheTokenOnly) {
    static test::Program p;
    svc::log::write("a line for support");
    const auto refused = test::request(p.port, "GET", "/api/support");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403u);
    const auto a = test::request(p.port, "GET", "/api/support", p.shared.token);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->status, 200u);
    const auto v = boost::json::parse(a->body).as_object();
    EXPECT_EQ(v.at("version").as_string(), "Tavlinor 1.0.0");
    EXPECT_TRUE(std::string(v.at("log").as_string().c_str()).ends_with(" a line for support\n"));
}

}  // namespace
