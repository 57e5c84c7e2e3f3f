// App windows: whether the opener can tell that a window came up, and what the program says
// on standard error when none did.
#include "service/launch.h"
#include "support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include <unistd.h>

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// PATH, DISPLAY and WAYLAND_DISPLAY set for one test and restored after it; PATH holds only
// stand-ins that note their start in a file.
class Launch : public ::testing::Test {
protected:
    fs::path root;
    test::Env env;  // put back when the test ends

    void setVar(const char* name, const std::string& value) { env.set(name, value); }
    // The process id keeps test programs running side by side apart, and the counter does the same
    // for tests within one process. Clearing the folder first removes what an earlier process with
    // the same id may have left.
    void SetUp() override {
        static int n = 0;
        root = fs::temp_directory_path() / ("tavlinor-launch-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        // PATH is replaced, not extended, so a real browser on the machine cannot be found through
        // it.
        setVar("PATH", (root / "bin").string());
        setVar("XDG_CACHE_HOME", (root / "cache").string());
    }
    void TearDown() override {
        // With an error code the removal reports a failure instead of throwing out of the
        // teardown.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void standIn(const std::string& name) {
        const fs::path script = root / "bin" / name;
        // The stream is a temporary, closed at the end of this statement, so the script is whole
        // on disk before it is made executable and run.
        std::ofstream(script) << test::launchFake(name, (root / "started").string());
        fs::permissions(script, fs::perms::owner_all);
    }
    // The name of the first program started, from its whole record: the stand-in runs on its
    // own, and a look at the file may come while it has the file but not yet its record.
    std::string started() {
        // Each poll replaces the records. If the wait ends with none, the result is an empty
        // string, which the caller sees as a mismatch.
        std::vector<std::string> records;
        test::waitUntil([&] {
            std::ifstream in(root / "started");
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            records = test::launchRecords(text);
            return !records.empty();
        });
        return records.empty() ? std::string() : records.front().substr(0, records.front().find('\n'));
    }
};

// True needs both a program to start and a display to show it on. With a browser but both display
// variables empty, chromium still starts and the answer is false. When both programs are there,
// the browser goes first.
TEST_F(Launch, SaysWhetherAWindowCanHaveOpened) {
    struct Case {
        const char* what;
        bool browser, opener;
        std::string display, wayland;
        bool opened;
        const char* ran;  // the program that was started, "" for none
    } cases[] = {
        {"browser on X", true, true, ":0", "", true, "chromium"},
        {"browser on Wayland", true, false, "", "wayland-0", true, "chromium"},
        {"no browser: the default handler", false, true, ":0", "", true, "xdg-open"},
        {"no browser, no handler", false, false, ":0", "", false, ""},
        {"no display: the browser starts but shows nothing", true, true, "", "", false, "chromium"},
        {"no display, no browser", false, true, "", "", false, "xdg-open"},
    };
    for (const Case& c : cases) {
        fs::remove_all(root / "bin");
        fs::remove(root / "started");
        fs::create_directories(root / "bin");
        if (c.browser) standIn("chromium");
        if (c.opener) standIn("xdg-open");
        setVar("DISPLAY", c.display);
        setVar("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(svc::openApp("http://127.0.0.1:47952/", 1400, 900, true), c.opened) << c.what;
        // Only an expected start is waited for. Where none is expected, the file is looked at
        // once, and any start turns into "something", which differs from "".
        EXPECT_EQ(*c.ran ? started() : std::string(fs::exists(root / "started") ? "something" : ""), c.ran) << c.what;
    }
}

TEST_F(Launch, TheMainWindowThatCannotOpenSaysWhereToGo) {
    const std::string url = "http://127.0.0.1:47952/";
    struct Case {
        const char* what;
        std::string display;
        bool said;
    } cases[] = {
        {"a display", ":0", false},
        {"no display", "", true},
    };
    standIn("chromium");
    for (const Case& c : cases) {
        setVar("DISPLAY", c.display);
        setVar("WAYLAND_DISPLAY", "");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(svc::openMainWindow(url), !c.said) << c.what;
        const std::string said = ::testing::internal::GetCapturedStderr();
        // The call above passes only the address, so the 45 seconds and 10 minutes must match the
        // program's own limits. The whole output is compared, so any extra line on standard error
        // fails too.
        EXPECT_EQ(said, c.said ? svc::noWindowText(url, std::chrono::seconds(45), std::chrono::minutes(10)) : std::string()) << c.what;
    }
}

// Two sets of numbers show that the text follows its arguments: 60s must read as 60 seconds, not
// as one minute.
TEST(NoWindow, TheMessageGivesTheAddressTheWaitForTheFirstWindowAndTheIdleEndInBothLanguages) {
    struct Case {
        std::string url;
        std::chrono::seconds idle;
        std::chrono::minutes first;
    } cases[] = {{"http://127.0.0.1:47952/", 45s, 10min}, {"http://127.0.0.1:38211/", 60s, 3min}};
    for (const auto& [url, idle, first] : cases) {
        const std::string text = svc::noWindowText(url, idle, first);
        const std::string secs = std::to_string(idle.count()), mins = std::to_string(first.count());
        // The space after the address is part of the match, so punctuation cannot run into the
        // link.
        EXPECT_NE(text.find("פתחו בדפדפן את הכתובת " + url + " "), std::string::npos) << text;
        EXPECT_NE(text.find("מחכה לחלון הראשון " + mins + " דקות"), std::string::npos) << text;
        EXPECT_NE(text.find("מעצמה " + secs + " שניות אחרי שנסגר החלון האחרון"), std::string::npos) << text;
        EXPECT_NE(text.find("Open " + url + " in a browser"), std::string::npos) << text;
        EXPECT_NE(text.find("waits " + mins + " minutes for the first window"), std::string::npos) << text;
        EXPECT_NE(text.find(secs + " seconds after its last window closes"), std::string::npos) << text;
        EXPECT_EQ(text.back(), '\n');
    }
}

}  // namespace
