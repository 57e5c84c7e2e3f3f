// Storage: folders, safe writes, preferences, file names, and the storage routes served
// in-process with the per-user folders in a temporary folder.
#include "host/instance.h"
#include "host/routes.h"
#include "platform/platform.h"
#include "service/files.h"
#include "service/prefs.h"
#include "service/shared.h"
#include "storage/storage.h"
#include "program.h"
#include "support.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::slurp;

// Makes the missing folders and writes straight over what is there, without the temporary file the
// program uses. The stream is a temporary object, closed at the end of the statement, so the bytes
// are in the file before the next line of a test runs.
void put(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// The process's file-mode mask, read without changing it (other threads may be making files).
unsigned processUmask() {
    std::istringstream in(slurp("/proc/self/status"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Umask:", 0) == 0) return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

// A test's own user, with the Documents folder and the output folder in it.
class Home : public test::UserFolders {
protected:
    // Path arithmetic, nothing is created. Tests rely on that where they check whether the program
    // made the folder.
    fs::path docs() const { return home / "Documents"; }
    fs::path out() const { return home / "Documents" / "Tavlinor"; }
};

// ---- folders

using Folders = Home;

// The variables change in the middle of the test, so a folder remembered from the first call would
// fail here. The storage tests below depend on this: one server runs for the whole process while
// each test has its own home.
TEST_F(Folders, FollowTheEnvironmentOnEveryCall) {
    EXPECT_EQ(svc::configDir(), config / "Zemrodalin");
    EXPECT_EQ(svc::backupDir(), config / "Zemrodalin" / "backups");
    EXPECT_EQ(svc::dataPath(), config / "Zemrodalin" / "data.json");
    EXPECT_EQ(svc::documentsDir(), home / "Documents");
    EXPECT_FALSE(fs::exists(svc::configDir())) << "nothing is made before the first write";

    // No XDG config folder: ~/.config; no home either: the temporary folder.
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(svc::configDir(), home / ".config" / "Zemrodalin");
    // The XDG rules ask for an absolute path, and a relative one is treated as if the variable
    // were not set. An empty HOME, two lines on, likewise counts as no home.
    setVar("XDG_CONFIG_HOME", "relative/not/allowed");
    EXPECT_EQ(svc::configDir(), home / ".config" / "Zemrodalin");
    setVar("HOME", "");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(svc::configDir(), platform::tempDir() / "Zemrodalin");
}

// Messages name a folder as the user sees it: under the home as "~/...", read left to right.
TEST_F(Folders, AreShownAsTheSystemNamesThem) {
    // U+2066 and U+2069 open and close a left-to-right isolate, so a path set into a Hebrew
    // sentence keeps its slashes and parts in order.
    const std::string ltr = "\u2066", end = "\u2069";
    struct Case {
        const char* what;
        std::string homeVar;
        fs::path folder;
        std::string want;
    } cases[] = {
        {"in the home", home.string(), home / "Documents" / "Tavlinor", "~/Documents/Tavlinor"},
        {"Hebrew Documents", home.string(), home / "מסמכים" / "Tavlinor", "~/מסמכים/Tavlinor"},
        {"the home itself", home.string(), home, "~"},
        {"home given with a slash", home.string() + "/", home / "Documents", "~/Documents"},
        {"a sibling that starts like the home", home.string(), fs::path(home.string() + "x") / "a",
         home.string() + "x/a"},
        {"outside the home", home.string(), "/srv/docs dir/Tavlinor", "/srv/docs dir/Tavlinor"},
        {"no home", "", home / "Documents", (home / "Documents").string()},
        {"home is the root", "/", "/srv/Tavlinor", "/srv/Tavlinor"},
    };
    // The shortening goes by whole folder names, not by leading characters: with a home of
    // /h/user, the folder /h/userx/a is not under it and is shown in full. A home of "/" shortens
    // nothing, although each absolute path lies below it.
    for (const Case& c : cases) {
        setVar("HOME", c.homeVar);
        EXPECT_EQ(platform::shownFolder(c.folder), ltr + c.want + end) << c.what;
    }
}

TEST_F(Folders, DocumentsComeFromUserDirsWhenNamedThere) {
    struct Case {
        std::string file;
        fs::path want;
    } cases[] = {
        {"", home / "Documents"},
        {"# comment\nXDG_DOCUMENTS_DIR=\"$HOME/מסמכים\"\n", home / "מסמכים"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"/srv/docs dir\"\n", "/srv/docs dir"},
        {"XDG_DOCUMENTS_DIR=$HOME/unquoted\n", home / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"relative\"\n", home / "Documents"},
        {"XDG_DOCUMENTS_DIRX=\"/nope\"\n", home / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOMEX/a\"\n", home / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"/first\"\nXDG_DOCUMENTS_DIR=\"/second\"\n", "/second"},
    };
    for (const auto& c : cases) {
        // The file is removed before each row, so the row with empty text tests a missing file.
        // The others show the reading rules: the value must be quoted, must be absolute or start
        // with $HOME as a whole word, and the last valid line wins. What does not fit falls back
        // to Documents.
        fs::remove(config / "user-dirs.dirs");
        if (!c.file.empty()) put(config / "user-dirs.dirs", c.file);
        EXPECT_EQ(svc::documentsDir(), c.want) << c.file;
    }
}

TEST_F(Folders, OutputFolderIsMadeOnEveryCall) {
    const fs::path out = svc::outputDir();
    EXPECT_EQ(out, docs() / "Tavlinor");
    EXPECT_TRUE(fs::is_directory(out));
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // The expected mode is worked out with the mask of the process running the tests: 022 leaves
    // 0755, while 077 would leave 0700.
    EXPECT_EQ(st.st_mode & 0777, 0755u & ~processUmask());
    // The user may delete the folder while the program runs. The next call has to make it again
    // and not trust that it was there before.
    fs::remove(out);
    EXPECT_EQ(svc::outputDir(), out);
    EXPECT_TRUE(fs::is_directory(out));
    // A file in its way: the path still comes back, and writes there fail later.
    fs::remove(out);
    put(out, "x");
    EXPECT_EQ(svc::outputDir(), out);
}

// ---- safe writes

using SafeWrite = Home;

TEST_F(SafeWrite, MakesFoldersAndReplacesWhole) {
    const fs::path p = root / "a" / "b" / "data.json";
    ASSERT_TRUE(svc::writeFileSafe(p, "first"));
    EXPECT_EQ(slurp(p), "first");
    // A longer text and then an empty one: neither may leave bytes of the earlier content behind,
    // and the temporary file used on the way must be gone each time.
    ASSERT_TRUE(svc::writeFileSafe(p, "second, longer"));
    EXPECT_EQ(slurp(p), "second, longer");
    ASSERT_TRUE(svc::writeFileSafe(p, ""));
    EXPECT_EQ(slurp(p), "");
    EXPECT_EQ(test::temporaries(root / "a" / "b"), std::vector<std::string>{});
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // The finished file has ordinary permissions. If the temporary file had been created for the
    // owner alone and then renamed, the mode here would be 0600.
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~processUmask());
}

TEST_F(SafeWrite, AFailedWriteLeavesTheOldFileWhole) {
    const fs::path p = root / "data.json";
    ASSERT_TRUE(svc::writeFileSafe(p, "old content"));
    {
        // The temporary file cannot grow (as on a full disk): the write fails, even as root.
        test::FileSizeLimit full(4);
        const auto r = svc::writeFileSafe(p, "new content");
        ASSERT_FALSE(r);
        // The message has the form of the failed system call and names the temporary file. The
        // part of that name between "data.json." and ".tmp" is not predictable, so the start and
        // the end are compared separately.
        EXPECT_EQ(r.error().rfind("write " + (root / "data.json.").string(), 0), 0u) << r.error();
        EXPECT_TRUE(r.error().ends_with(".tmp: File too large")) << r.error();
    }
    EXPECT_EQ(slurp(p), "old content");
    EXPECT_EQ(test::temporaries(root), std::vector<std::string>{});
    // The folder cannot be made: a file stands where it should be.
    put(root / "blocker", "x");
    const auto m = svc::writeFileSafe(root / "blocker" / "x.json", "y");
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().rfind("mkdir ", 0), 0u) << m.error();
}

TEST_F(SafeWrite, HebrewNamesRoundTrip) {
    const fs::path p = root / platform::fromUtf8("תיקייה") / platform::fromUtf8("גיבוי קייטנה.morvela");
    ASSERT_TRUE(svc::writeFileSafe(p, "{\"a\":1}"));
    EXPECT_EQ(*svc::readFile(p), "{\"a\":1}");
    EXPECT_EQ(platform::toUtf8(p.filename()), "גיבוי קייטנה.morvela");
    // A file that is not there is an error and not an empty text, so callers can tell "nothing
    // stored" from "stored but empty".
    EXPECT_FALSE(svc::readFile(root / "missing"));
}

// ---- file names

TEST(SafeName, CleansTitles) {
    const std::string seventy(70, 'a');
    // The limit of 60 counts characters, not bytes: this letter takes 2 bytes in UTF-8, so 60 of
    // them are the 120 bytes expected below. A cut by bytes could split a letter in half.
    std::string hebrew70;
    for (int i = 0; i < 70; ++i) hebrew70 += "א";
    // The rows follow a few rules: characters that file systems refuse become spaces, runs of
    // white space become one, and dots and spaces at the end go. If nothing but those is left the
    // fallback name is used. Device names reserved on Windows get an underscore before the
    // extension, so nul.txt becomes nul_.txt, while COM10 is not reserved and stays.
    struct Case {
        std::string title, want;
    } cases[] = {
        {"  a<b>c  ", "a b c"},
        {"רשימת ילדים", "רשימת ילדים"},
        {"a<<>>b", "a b"},
        {"a < > b", "a b"},
        {"a/b\\c:d\"e|f?g*h", "a b c d e f g h"},
        {"../../etc/passwd", ".. .. etc passwd"},  // a plain name inside the folder
        {"..\\..\\windows\\system32", ".. .. windows system32"},
        {"..", "Tavlinor"},
        {"...", "Tavlinor"},
        {". . .", "Tavlinor"},
        {"", "Tavlinor"},
        {"   ", "Tavlinor"},
        {"///", "Tavlinor"},
        {std::string("a\0b", 3), "a b"},
        {"a\x01\x1f" "b\tc\nd\re", "a b c d e"},
        {"name. . ..", "name"},
        {"name.txt", "name.txt"},
        {".hidden", ".hidden"},
        {seventy, std::string(60, 'a')},
        {hebrew70, hebrew70.substr(0, 120)},
        {"a\xC2\xA0\xE2\x80\x83" "b", "a b"},  // no-break and em spaces are white space
        {"bad\xFF" "byte", "bad\xEF\xBF\xBD" "byte"},
        {"CON", "CON_"},
        {"nul.txt", "nul_.txt"},
        {"Aux . x", "Aux_ . x"},
        {"com1", "com1_"},
        {"COM10", "COM10"},
        {"console", "console"},
    };
    for (const auto& c : cases) EXPECT_EQ(svc::safeName(c.title, "Tavlinor"), c.want) << c.title;
    // The fallback is the caller's own word and not a fixed one, so each kind of export can have a
    // fitting default.
    EXPECT_EQ(svc::safeName("", "קייטנה"), "קייטנה");
}

using FreePath = Home;

TEST_F(FreePath, NumbersTakenNames) {
    const fs::path dir = root / "out";
    fs::create_directories(dir);
    // Names a path and creates nothing. The test has to put the file there itself before the same
    // question gives the next number, and numbering starts at (2), as the plain name counts as the
    // first.
    EXPECT_EQ(*svc::freePath(dir, "גיבוי קייטנה", ".morvela"), dir / "גיבוי קייטנה.morvela");
    put(dir / "גיבוי קייטנה.morvela", "1");
    EXPECT_EQ(*svc::freePath(dir, "גיבוי קייטנה", ".morvela"), dir / "גיבוי קייטנה (2).morvela");
    put(dir / "גיבוי קייטנה (2).morvela", "2");
    fs::create_directories(dir / "גיבוי קייטנה (3).morvela");  // a folder takes a name too
    fs::create_symlink(dir / "nowhere", dir / "גיבוי קייטנה (4).morvela");  // so does a dangling link
    // The folder at (3) and the dangling link at (4) are both passed over. A check that followed
    // links would call (4) free, because what the link points to does not exist.
    EXPECT_EQ(*svc::freePath(dir, "גיבוי קייטנה", ".morvela"), dir / "גיבוי קייטנה (5).morvela");
    // Another extension is another name.
    EXPECT_EQ(*svc::freePath(dir, "גיבוי קייטנה", ".csv"), dir / "גיבוי קייטנה.csv");
    // A missing folder: every name is free there (the write then fails on its own).
    EXPECT_EQ(*svc::freePath(root / "missing", "x", ".csv"), root / "missing" / "x.csv");
}

TEST_F(FreePath, EndsWhenNamesCannotBeExamined) {
    // Existence that cannot be determined (even as root): a folder that is a loop of links.
    fs::create_symlink(root / "loop", root / "loop");
    // The lookup fails with an error that means neither "taken" nor "free". The search has to end
    // there, since taking it for "taken" would repeat the same error for each number.
    const auto through = svc::freePath(root / "loop", "x", ".csv");
    ASSERT_FALSE(through);
    EXPECT_EQ(through.error(), "השמירה לא הצליחה");
    // A name too long for the file system to look up.
    const auto longName = svc::freePath(root, std::string(5000, 'x'), ".csv");
    ASSERT_FALSE(longName);
    EXPECT_EQ(longName.error(), "השמירה לא הצליחה");
}

TEST_F(FreePath, EndsAfterItsLimit) {
    const fs::path dir = root / "full";
    fs::create_directories(dir);
    put(dir / "x.csv", "");
    // Together with x.csv this takes each name up to the limit, so the search has none left and
    // must give up instead of counting on.
    for (int n = 2; n <= svc::freePathLimit; ++n) put(dir / ("x (" + std::to_string(n) + ").csv"), "");
    const auto r = svc::freePath(dir, "x", ".csv");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "השמירה לא הצליחה");
    // With one gap opened, the same call finds it. The search starts from the beginning each time
    // and takes the lowest free number.
    fs::remove(dir / "x (777).csv");
    EXPECT_EQ(*svc::freePath(dir, "x", ".csv"), dir / "x (777).csv");
}

TEST_F(FreePath, ExportsNeverReplaceAFile) {
    const fs::path dir = root / "out";
    fs::create_directories(dir);
    const auto a = svc::writeExport(dir, "x", ".csv", "first");
    const auto b = svc::writeExport(dir, "x", ".csv", "second");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, dir / "x.csv");
    EXPECT_EQ(*b, dir / "x (2).csv");
    EXPECT_EQ(slurp(*a), "first");
    EXPECT_EQ(slurp(*b), "second");
    // Unlike writeFileSafe, an export does not make its missing folder. The error is the text
    // meant for the user, not the system's wording.
    const auto c = svc::writeExport(root / "missing", "x", ".csv", "z");
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), "השמירה לא הצליחה");
}

// ---- preferences

using PrefsFile = Home;

TEST_F(PrefsFile, StoredInItsIndentedForm) {
    // With nothing seen the "seen" member is left out altogether, not written as an empty object.
    ASSERT_TRUE(svc::savePrefs(true, {}));
    EXPECT_EQ(slurp(dataDir() / "prefs.json"), "{\n \"accepted\": true\n}");
    ASSERT_TRUE(svc::savePrefs(false, {{"b", true}, {"a<&>", true}, {"ג", false}}));
    // The exact form on disk: one space for each level, keys in sorted order, the characters <, &
    // and > as escapes, Hebrew as it is, and no line end after the last brace. Reading it back
    // below must give the original characters again.
    EXPECT_EQ(slurp(dataDir() / "prefs.json"),
              "{\n \"accepted\": false,\n \"seen\": {\n  \"a\\u003c\\u0026\\u003e\": true,\n  \"b\": true,\n"
              "  \"ג\": false\n }\n}");
    const svc::Prefs p = svc::loadPrefs();
    EXPECT_FALSE(p.accepted);
    EXPECT_EQ(p.seen, (svc::Seen{{"a<&>", true}, {"b", true}, {"ג", false}}));
}

// Preferences are read as far as the text makes sense, and what was understood before the damage
// is kept. In the row that breaks off at "tr", x is already complete and stays while y is lost. In
// the next one x has no value yet and is not recorded.
TEST_F(PrefsFile, ReadAsFarAsItGoes) {
    struct Case {
        std::optional<std::string> file;  // nothing: no file
        bool accepted;
        svc::Seen seen;
    } cases[] = {
        {std::nullopt, false, {}},
        {"", false, {}},
        {"{\"accepted\": true}", true, {}},
        {"{\"Accepted\": true, \"SEEN\": {\"x\": true}}", true, {{"x", true}}},
        {"{\"accepted\": true, \"seen\": {\"x\": true, \"y\": tr", true, {{"x", true}}},
        {"{\"accepted\": true, \"seen\": {\"x\"", true, {}},
        {"{\"accepted\": tru", false, {}},
        {"{\"seen\": {\"a\": true}, \"accepted\": \"yes\"}", false, {{"a", true}}},
        {"{\"seen\": null, \"accepted\": true}", true, {}},
        {"{\"seen\": {\"a\\ud800\": true, \"b\": true}, \"accepted\": true}", true,
         {{"a\xEF\xBF\xBD", true}, {"b", true}}},
        {"{\"other\": {\"accepted\": true}, \"seen\": [true]}", false, {}},
        {"[true]", false, {}},
        {"garbage", false, {}},
    };
    for (const auto& c : cases) {
        // Cleared before each row, so the first row, which has no text, really reads a missing
        // file. Missing, empty and unreadable texts all give the same defaults.
        fs::remove(dataDir() / "prefs.json");
        if (c.file) put(dataDir() / "prefs.json", *c.file);
        const svc::Prefs p = svc::loadPrefs();
        EXPECT_EQ(p.accepted, c.accepted) << c.file.value_or("(none)");
        EXPECT_EQ(p.seen, c.seen) << c.file.value_or("(none)");
    }
    // A leftover temporary file is never read.
    fs::remove(dataDir() / "prefs.json");
    // Holds a complete, valid text, so if the reader ever fell back to such a file the result
    // would be true and the check would fail.
    put(dataDir() / "prefs.json.tmp", "{\"accepted\": true}");
    EXPECT_FALSE(svc::loadPrefs().accepted);
}

TEST_F(PrefsFile, ChangesUnderTheLockAreNeverLost) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 20; ++i)
                ASSERT_TRUE(svc::changePrefs([&](svc::Prefs& p) { p.seen["id" + std::to_string(t * 100 + i)] = true; }));
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(svc::readPrefs().seen.size(), 160u);
}

// ---- the routes, served in-process with the real route table

// The real route table behind the real Host check, on a port the system picks.
test::Program& program() {
    // One server for all tests of this file, although each has another home. That works because
    // the folders are looked up from the environment on each call and not when the server starts.
    static auto* p = new test::Program();
    return *p;
}

// Routes in a fresh home, with xdg-open and gdbus replaced by scripts that write down how
// they were started (gdbus exits with the status in gdbus.rc, 1 when there is none).
class StorageRoutes : public Home {
protected:
    void SetUp() override {
        // Comes first, because the root folder used from here on belongs to the base fixture's
        // setup.
        Home::SetUp();
        const fs::path bin = root / "bin";
        fs::create_directories(bin);
        for (const std::string name : {"xdg-open", "gdbus"}) {
            std::ofstream(bin / name) << test::launchFake(
                name, (root / "launches.log").string(),
                name == "gdbus" ? "exit $(cat '" + (root / "gdbus.rc").string() + "' 2>/dev/null || echo 1)\n" : "");
            fs::permissions(bin / name, fs::perms::owner_all);
        }
        const char* path = std::getenv("PATH");
        // The scripts' folder goes in front, so they are found before the real programs. The old
        // path stays behind it, since the gdbus script itself needs cat.
        setVar("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    }
    // The whole records of what was launched so far, waiting (up to 10 s) until they hold want:
    // the host does not wait for what it starts, which writes its record in its own time.
    std::string launches(std::string_view want = "") {
        std::string whole;
        // Without a text to wait for, the first look is enough and whatever is there is returned.
        // If the wait runs out, the records found so far are returned as well, so the caller's
        // comparison shows them.
        test::waitUntil([&] {
            whole.clear();
            for (const auto& record : test::launchRecords(slurp(root / "launches.log"))) whole += record;
            return want.empty() || whole.find(want) != std::string::npos;
        });
        return whole;
    }
    // Sends the right token with each request. A request without any answer is marked as a failure
    // and gives an empty Answer, so callers can read its fields without a check of their own.
    test::Answer call(const std::string& path, const std::string& body = "", const std::string& method = "POST") {
        auto a = test::request(program().port, method, path, program().shared.token, body);
        EXPECT_TRUE(a) << path;
        return a ? *a : test::Answer{};
    }
    static std::string error(std::string_view text) {
        // The complete body of an error answer, with its line end. The text is put in unescaped,
        // so it suits messages without quotes or backslashes.
        return "{\"error\":\"" + std::string(text) + "\"}\n";
    }
    std::string todayBackup() const {
        // Built from the local calendar day at the moment of the call, through the same day form
        // the backup names in these tests follow.
        return "data-" + storage::dayKey(platform::localTime(std::time(nullptr))) + ".json";
    }
};

TEST_F(StorageRoutes, FirstStartState) {
    const auto a = call("/api/state", "", "GET");
    EXPECT_EQ(a.status, 200u);
    // The whole answer is compared, so the order of the members counts as well. An empty set of
    // seen items is missing from prefs, while draft and data are present as null when nothing is
    // stored.
    EXPECT_EQ(a.body, "{\"prefs\":{\"accepted\":false},\"draft\":null,\"data\":null,\"folder\":\"Tavlinor\","
                      "\"version\":\"1.0.0\",\"docs\":\"" + out().string() + "\",\"where\":\"\u2066~/Documents/Tavlinor\u2069\"}\n");
    EXPECT_TRUE(fs::is_directory(out())) << "the output folder is made at the first start";
    EXPECT_FALSE(fs::exists(dataDir())) << "nothing is made in the data folder before a write";
}

TEST_F(StorageRoutes, StateHandsBackTheStoredTextsAsValues) {
    put(dataDir() / "data.json", "{\"kids\":[{\"name\":\"<b>דנה</b> & co\",\"fee\":299.70}],\n \"n\": 1e3}");
    put(dataDir() / "draft.json", "  [1, 2.50]\n");
    put(dataDir() / "prefs.json", "{\n \"accepted\": true,\n \"seen\": {\n  \"b\": true,\n  \"a\": true\n }\n}");
    // The stored texts are passed on token by token, not turned into numbers and back: 299.70
    // keeps its zero and 1e3 stays 1e3. White space outside strings goes, and <, > and & inside
    // them become escapes. The seen keys come out sorted, although the file has b first.
    const auto a = call("/api/state");
    EXPECT_EQ(a.body, "{\"prefs\":{\"accepted\":true,\"seen\":{\"a\":true,\"b\":true}},\"draft\":[1,2.50],"
                      "\"data\":{\"kids\":[{\"name\":\"\\u003cb\\u003eדנה\\u003c/b\\u003e \\u0026 co\",\"fee\":299.70}],"
                      "\"n\":1e3},\"folder\":\"Tavlinor\",\"version\":\"1.0.0\",\"docs\":\"" + out().string() +
                      "\",\"where\":\"\u2066~/Documents/Tavlinor\u2069\"}\n");
}

TEST_F(StorageRoutes, DamagedStoredTextsAreNullTheDraftLeftAloneTheCampKeptAside) {
    // Broken off, empty, two documents, trailing words, half a literal, and a byte order mark.
    // This is stricter than the save route, which cuts off what follows the document; in a stored
    // file the same words mean damage.
    for (const std::string bad : {"{\"kids\":[1,2", "", "{} {}", "{} trailing", "nul", "\xEF\xBB\xBF{}"}) {
        put(dataDir() / "data.json", bad);
        put(dataDir() / "draft.json", bad);
        const auto a = call("/api/state");
        boost::system::error_code ec;
        const auto v = boost::json::parse(a.body, ec);
        ASSERT_FALSE(ec) << a.body;
        EXPECT_TRUE(v.at("data").is_null()) << bad;
        EXPECT_TRUE(v.at("draft").is_null()) << bad;
        EXPECT_EQ(slurp(dataDir() / "draft.json"), bad);
        // The camp's file is kept under another name, so that no save can replace it.
        EXPECT_FALSE(fs::exists(dataDir() / "data.json")) << bad;
        // The answer names the file it was moved to, within the data folder, and the bytes there
        // are unchanged. A draft with the same text stays where it is, as checked above.
        EXPECT_EQ(slurp(dataDir() / std::string(v.at("damaged").as_string())), bad);
    }
    // A folder where the file should be is unreadable: a failure, not a crash and not "no camp".
    fs::create_directories(dataDir() / "data.json");
    EXPECT_EQ(call("/api/state").status, 400u);
}

TEST_F(StorageRoutes, AcceptKeepsSeenAndChangesNothingTheSecondTime) {
    put(dataDir() / "prefs.json", "{\"seen\": {\"ad1\": true}}");
    // The first round sets the flag and keeps the seen item. The second asks again by GET without
    // a body and must leave the very same bytes.
    for (const char* method : {"POST", "GET"}) {
        const auto a = call("/api/accept", method == std::string("POST") ? "{}" : "", method);
        EXPECT_EQ(a.status, 200u);
        EXPECT_EQ(a.body, "{\"ok\":true}\n");
        EXPECT_EQ(slurp(dataDir() / "prefs.json"), "{\n \"accepted\": true,\n \"seen\": {\n  \"ad1\": true\n }\n}");
    }
    EXPECT_EQ(boost::json::serialize(boost::json::parse(call("/api/state").body).at("prefs")),
              "{\"accepted\":true,\"seen\":{\"ad1\":true}}");
}

TEST_F(StorageRoutes, AcceptThatCannotWriteGivesTheSystemsWords) {
    fs::create_directories(dataDir());
    test::FileSizeLimit full(4);
    const auto a = call("/api/accept", "{}");
    EXPECT_EQ(a.status, 400u);
    const std::string e = boost::json::parse(a.body).at("error").as_string().c_str();
    // This route hands the system's own message to the page, while a failed save of the camp gives
    // a Hebrew sentence instead. The name has an unpredictable middle part, so its two ends are
    // checked.
    EXPECT_EQ(e.rfind("write " + (dataDir() / "prefs.json.").string(), 0), 0u) << e;
    EXPECT_TRUE(e.ends_with(".tmp: File too large")) << e;
    EXPECT_EQ(test::temporaries(dataDir()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dataDir() / "prefs.json"));
}

TEST_F(StorageRoutes, SavesKeepThePostedBytesAndTheFirstSaveOfTheDayIsBackedUp) {
    const std::string first = "{\"kids\":[],\"pays\":[{\"sum\":299.70,\"note\":\"<\\u05d0>\"}],\"settings\":{}}";
    auto a = call("/api/data", " \r\n" + first + "\n  trailing words are ignored");
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.body, "{\"ok\":true}\n");
    EXPECT_EQ(slurp(dataDir() / "data.json"), first);
    EXPECT_EQ(slurp(dataDir() / "backups" / todayBackup()), first);

    const std::string second = "{\"kids\":[{\"n\":1.10}]}";
    EXPECT_EQ(call("/api/data", second).body, "{\"ok\":true}\n");
    EXPECT_EQ(slurp(dataDir() / "data.json"), second);
    EXPECT_EQ(slurp(dataDir() / "backups" / todayBackup()), first) << "later saves of the day leave the backup";
    // Any JSON value is a document to the host.
    EXPECT_EQ(call("/api/data", "\"text\"").status, 200u);
    EXPECT_EQ(slurp(dataDir() / "data.json"), "\"text\"");
}

TEST_F(StorageRoutes, BadBodiesWriteNothing) {
    // Correct JSON, nested 20,000 levels deep, so what gets it refused is its depth.
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    // A string of maxBody - 1 letters and its two quotes: valid JSON that is one byte longer than
    // a body may be.
    const std::string overLimit = "\"" + std::string(svc::maxBody - 1, 'x') + "\"";  // one byte too many
    ASSERT_EQ(overLimit.size(), svc::maxBody + 1);
    struct Case {
        std::string path, body;
    } cases[] = {
        {"/api/data", ""},
        {"/api/data", "{\"kids\":["},
        {"/api/data", "kids"},
        {"/api/data", deep},
        {"/api/data", overLimit},
        {"/api/draft", ""},
        {"/api/draft", "{,}"},
        {"/api/draft", deep},
        {"/api/backupfile", ""},
        {"/api/backupfile", "{\"name\":5,\"data\":{}}"},
        {"/api/backupfile", "[\"name\"]"},
        {"/api/backupfile", "{\"name\":\"x\",\"data\":" + deep + "}"},
        {"/api/csv", "{\"name\":\"x\",\"text\":[\"a\"]}"},
        {"/api/csv", "{\"name\":\"x\",\"text\":1}"},
        {"/api/csv", "{\"name\":{}}"},
        {"/api/csv", "\"just text\""},
        {"/api/link", ""},
        {"/api/link", "{\"url\":[\"https://a\"]}"},
    };
    put(dataDir() / "data.json", "{\"old\":true}");
    for (const auto& c : cases) {
        // Whatever is wrong, be it syntax, depth, size or the type of a field, the page gets one
        // and the same message, so the routes can be checked by one table.
        const auto a = call(c.path, c.body);
        EXPECT_EQ(a.status, 400u) << c.path << " " << c.body.substr(0, 40);
        EXPECT_EQ(a.body, error("המידע שנשלח לא תקין")) << c.path << " " << c.body.substr(0, 40);
    }
    // None of the refused requests left a trace: the old camp is unchanged, and there is no draft,
    // no backup, no export and no launched program. The output folder may have been made along the
    // way, so its being empty is enough.
    EXPECT_EQ(slurp(dataDir() / "data.json"), "{\"old\":true}");
    EXPECT_FALSE(fs::exists(dataDir() / "draft.json"));
    EXPECT_FALSE(fs::exists(dataDir() / "backups"));
    EXPECT_TRUE(!fs::exists(out()) || fs::is_empty(out())) << "no export was written";
    EXPECT_EQ(slurp(root / "launches.log"), "");
}

// Large bodies take another road (checked beside the write); the outcome must be the same.
TEST_F(StorageRoutes, LargeBodiesKeepTheSameRules) {
    const std::string big = "{\"pad\":\"" + std::string(3 << 20, 'x') + "\",\"fee\":299.70}";
    // The outcomes match those for small bodies: what follows the document is dropped, even a
    // second document. One missing brace, an array left open, or nothing but spaces is refused.
    struct Case {
        std::string body;
        std::optional<std::string> stored;  // nothing: refused with the invalid-data message
    } cases[] = {
        {big, big},
        {"\n\t " + big + " \r\n", big},
        {big + " and words after it", big},
        {big + "{}", big},
        {big.substr(0, big.size() - 1), std::nullopt},
        {"[" + big, std::nullopt},
        {std::string(2 << 20, ' '), std::nullopt},
    };
    for (const auto& c : cases) {
        put(dataDir() / "data.json", "{\"old\":1}");
        const auto a = call("/api/data", c.body);
        // Since checking goes on beside the writing, a refused body may already be partly in a
        // temporary file. That file has to be gone in either outcome.
        EXPECT_EQ(test::temporaries(dataDir()), std::vector<std::string>{});
        if (c.stored) {
            EXPECT_EQ(a.body, "{\"ok\":true}\n");
            // Compared inside EXPECT_TRUE so that a failure prints the last 30 bytes of the body
            // and not two texts of 3 MiB.
            EXPECT_TRUE(slurp(dataDir() / "data.json") == *c.stored) << c.body.substr(c.body.size() - 30);
        } else {
            EXPECT_EQ(a.body, error("המידע שנשלח לא תקין"));
            EXPECT_EQ(slurp(dataDir() / "data.json"), "{\"old\":1}");
        }
    }
    // The first row was the first save of the day, and the accepted rows after it left its backup
    // alone.
    EXPECT_EQ(slurp(dataDir() / "backups" / todayBackup()), big);
    // A body of exactly the limit is a document; GET without a body is not.
    const std::string atLimit = "\"" + std::string(svc::maxBody - 2, 'y') + "\"";
    // The string and its two quotes come to exactly maxBody, one byte less than the body refused
    // in the test above.
    EXPECT_EQ(call("/api/data", atLimit).body, "{\"ok\":true}\n");
    EXPECT_TRUE(slurp(dataDir() / "data.json") == atLimit);
    EXPECT_EQ(call("/api/data", "", "GET").body, error("המידע שנשלח לא תקין"));
    EXPECT_TRUE(slurp(dataDir() / "data.json") == atLimit);
    put(dataDir() / "data.json", "{\"old\":1}");
    // A write that fails keeps the old file; a body that is bad as well gets the invalid-data message.
    {
        // Files may now grow to 65,536 bytes, so writing 3 MiB fails on the way. With a body that
        // is broken too, both go wrong in one request, and the message about the data is the one
        // that must win.
        test::FileSizeLimit full(1 << 16);
        EXPECT_EQ(call("/api/data", big).body, error("השמירה לא הצליחה"));
        EXPECT_EQ(call("/api/data", "[" + big).body, error("המידע שנשלח לא תקין"));
    }
    EXPECT_EQ(slurp(dataDir() / "data.json"), "{\"old\":1}");
    EXPECT_EQ(test::temporaries(dataDir()), std::vector<std::string>{});
}

TEST_F(StorageRoutes, ADataFileThatCannotBeWrittenKeepsTheOldOne) {
    ASSERT_EQ(call("/api/data", "{\"v\":1}").status, 200u);
    // Removed so that it would be noticed if it came back. A backup is due again from here on, but
    // it follows a save that succeeded, and the next one fails.
    fs::remove(dataDir() / "backups" / todayBackup());
    test::FileSizeLimit full(4);
    const auto a = call("/api/data", "{\"v\":2}");
    EXPECT_EQ(a.status, 400u);
    EXPECT_EQ(a.body, error("השמירה לא הצליחה"));
    EXPECT_EQ(slurp(dataDir() / "data.json"), "{\"v\":1}");
    EXPECT_FALSE(fs::exists(dataDir() / "backups" / todayBackup())) << "no backup is attempted";
}

TEST_F(StorageRoutes, ABackupThatCannotBeWrittenIsTriedAgainByTheNextSave) {
    put(dataDir() / "backups", "a file where the folder belongs");
    // The save is answered as done although its backup failed, because the camp itself was stored.
    // As no backup of the day exists afterwards, the next save counts as the first one and makes
    // it, with its own content.
    EXPECT_EQ(call("/api/data", "{\"v\":1}").status, 200u);
    EXPECT_EQ(slurp(dataDir() / "data.json"), "{\"v\":1}");
    fs::remove(dataDir() / "backups");
    EXPECT_EQ(call("/api/data", "{\"v\":2}").status, 200u);
    EXPECT_EQ(slurp(dataDir() / "backups" / todayBackup()), "{\"v\":2}");
}

TEST_F(StorageRoutes, TrimmingKeepsTheFortyNewest) {
    const fs::path b = dataDir() / "backups";
    std::vector<std::string> old;
    for (int i = 1; i <= 40; ++i) {
        char name[40];
        // Spreads 40 names over two months without a day past 28: number 28 is January 28, 29 is
        // February 1 and 40 is February 12. With their padded digits the names sort in the order
        // of the dates.
        std::snprintf(name, sizeof name, "data-2001-%02d-%02d.json", 1 + (i - 1) / 28, 1 + (i - 1) % 28);
        old.push_back(name);
        put(b / name, "{}");
    }
    put(b / "other.json", "{}");  // not a backup: never counted, never deleted
    EXPECT_EQ(call("/api/data", "{\"v\":1}").status, 200u);
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(b)) left.insert(e.path().filename().string());
    // 40 old backups and today's make 41, so exactly the oldest is expected to go.
    std::set<std::string> want(old.begin() + 1, old.end());
    want.insert(todayBackup());
    want.insert("other.json");
    EXPECT_EQ(left, want);

    // A stray "data-" name outside the day form neither counts toward the forty nor is listed.
    fs::remove(b / todayBackup());
    put(b / old[0], "{}");
    put(b / "data-stray", "x");  // 41 backups with today's: old[0] alone must go
    EXPECT_EQ(call("/api/data", "{\"v\":2}").status, 200u);
    EXPECT_FALSE(fs::exists(b / old[0]));
    EXPECT_TRUE(fs::exists(b / old[1])) << "the stray took a place";
    EXPECT_TRUE(fs::exists(b / "data-stray"));
    const auto list = boost::json::parse(call("/api/backups", "", "GET").body).as_array();
    EXPECT_EQ(list.size(), 40u);
    for (const auto& e : list) EXPECT_NE(e.at("day").as_string(), "stray");
}

// The moment of a local calendar day's hour, as a file's last-write time.
fs::file_time_type localMoment(int year, int month, int day, int hour) {
    // tm counts years from 1900 and months from 0. The -1 for daylight saving lets mktime find out
    // whether it applied on that day; a fixed value could move the moment by an hour.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_isdst = -1;
    return std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&t)));
}

// Takes folders and files alike, so the comparison below also notices a folder that was removed.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

TEST_F(StorageRoutes, TrimmingCountsOnlyDayBackupsAndClearsTemporaryFilesOfEarlierDays) {
    const fs::path b = dataDir() / "backups";
    std::vector<std::string> old;
    for (int i = 0; i < 40; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "data-2001-%02d-%02d.json", 1 + i / 28, 1 + i % 28);
        old.push_back(name);
        put(b / name, "{}");
    }
    // Left by writes that were cut short on earlier days: gone after the save.
    const std::vector<std::string> stale = {"data-2001-01-01.json.tmp", "data-2000-12-31.json.tmp"};
    for (const auto& n : stale) {
        put(b / n, "{\"half");
        // put has just stamped the file with the present, and a temporary file written today is
        // left alone. It needs an old last-write time as well as an old name to be removed.
        fs::last_write_time(b / n, localMoment(2001, 1, 1, 12));
    }
    // Everything else stays: a temporary file written today (a write may still be going on),
    // one of a day still to come, names that only look like ours, a folder, the damaged camp.
    const std::vector<std::string> kept = {
        "data-2001-02-10.json.tmp",  // written now
        "data-2999-01-01.json.tmp",  "other.json",          "data-stray",           "data-stray.tmp",
        "data-2001-01-01.json.bak",  "data-2001-1-01.json", "data-2001-01-01.JSON", "DATA-2000-01-01.json",
        "data-2000-01-01.json.tmp.tmp", "data-2000-01-01.tmp", "xdata-2000-01-01.json.tmp",
        "data.damaged-2000-01-01-120000.json"};
    for (const auto& n : kept) put(b / n, "x");
    // These get an old time too, so that their names alone must save them. The one exception has
    // an old day in its name but keeps today's time, and stays for that reason.
    for (const auto& n : kept)
        if (n != "data-2001-02-10.json.tmp") fs::last_write_time(b / n, localMoment(2001, 1, 1, 12));
    fs::create_directories(b / "data-2000-01-02.json.tmp");  // a folder, not a file of ours
    fs::last_write_time(b / "data-2000-01-02.json.tmp", localMoment(2001, 1, 1, 12));
    put(dataDir() / "data.damaged-2000-01-01-120000.json", "{");

    EXPECT_EQ(call("/api/data", "{\"v\":1}").status, 200u);
    // 41 backups with today's: the oldest alone goes.
    std::set<std::string> want(old.begin() + 1, old.end());
    want.insert(todayBackup());
    // Copied before the other names are added: the folder is compared with the full set, the list
    // of the backups route with this one.
    const std::set<std::string> backups = want;
    want.insert(kept.begin(), kept.end());
    want.insert("data-2000-01-02.json.tmp");
    EXPECT_EQ(namesIn(b), want);
    // Still being there is not enough, as a file could have been replaced by an empty one. The
    // content has to be as it was left.
    for (const auto& n : kept) EXPECT_EQ(slurp(b / n), "x") << n;
    EXPECT_EQ(slurp(dataDir() / "data.damaged-2000-01-01-120000.json"), "{");

    // The list shows the same backups, no other name.
    std::set<std::string> listed;
    const boost::json::value list = boost::json::parse(call("/api/backups", "", "GET").body);
    for (const auto& e : list.as_array())
        listed.insert("data-" + std::string(e.at("day").as_string()) + ".json");
    EXPECT_EQ(listed, backups);
}

TEST_F(Folders, TrimmingRemovesATemporaryFileOnlyWhenItsNameAndItsLastWriteAreOfAnEarlierDay) {
    const fs::path b = svc::backupDir();
    // Both dates must lie before the given day. A name of February 28 written that same evening
    // goes, while one of February 26 written on March 1 stays, as a write may be under way. An old
    // time does not help when the name is of today or later.
    struct Case {
        const char* name;
        fs::file_time_type written;
        bool removed;
    } cases[] = {
        {"data-2001-02-28.json.tmp", localMoment(2001, 2, 28, 23), true},
        {"data-2001-02-27.json.tmp", localMoment(2001, 2, 27, 1), true},
        {"data-2001-02-28.json.tmp.x", localMoment(2001, 2, 28, 1), false},
        {"data-2001-02-26.json.tmp", localMoment(2001, 3, 1, 8), false},     // written today
        {"data-2001-02-25.json.tmp", localMoment(2001, 3, 2, 9), false},     // written on a later day
        {"data-2001-03-01.json.tmp", localMoment(2001, 2, 1, 12), false},    // today's
        {"data-2001-03-02.json.tmp", localMoment(2001, 2, 1, 12), false},    // of a day still to come
        {"data-2001-02-2x.json.tmp", localMoment(2001, 2, 1, 12), false},
        {"data-2001-02-24.json", localMoment(2001, 2, 1, 12), false},        // a backup, one of few
    };
    for (const auto& c : cases) {
        put(b / c.name, "{");
        fs::last_write_time(b / c.name, c.written);
    }
    // The current day is passed in, so the test can set it to March 1, 2001 and does not depend on
    // the clock. Few files are there, so the limit of forty plays no part.
    storage::trimBackups("2001-03-01");
    for (const auto& c : cases) EXPECT_EQ(fs::exists(b / c.name), !c.removed) << c.name;
}

TEST_F(StorageRoutes, BackupsAreListedNewestFirst) {
    // There is no backup folder yet. That is an empty list and not an error.
    EXPECT_EQ(call("/api/backups", "", "GET").body, "[]\n");
    const fs::path b = dataDir() / "backups";
    put(b / "data-2026-07-01.json", "{\"a\":1}");
    put(b / "data-2026-07-03.json", "{}");
    put(b / "data-2026-06-30.json", "");
    put(b / "data-x.txt", "{}");
    put(b / "old-2026-07-02.json", "{}");
    // Names outside the day form, which /api/backupread would refuse, are not listed.
    for (const char* n : {"data-<odd>.json", "data-.json", "data-2026-07-02.json.tmp", "data-2026-7-02.json"})
        put(b / n, "[]");
    // Each with the moment it was last written, in milliseconds.
    const std::time_t when = 1782900000;
    // All get the same last-write time, so the order in the answer can come only from the day in
    // the name. The time is set in seconds and listed in milliseconds, hence the three zeros more.
    for (const char* n : {"data-2026-07-01.json", "data-2026-07-03.json", "data-2026-06-30.json", "data-<odd>.json"})
        fs::last_write_time(b / n, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when)));
    // The empty backup of June 30 is listed with size 0, since the list goes by names and does not
    // judge the content.
    EXPECT_EQ(call("/api/backups").body,
              "[{\"day\":\"2026-07-03\",\"size\":2,\"changed\":1782900000000},"
              "{\"day\":\"2026-07-01\",\"size\":7,\"changed\":1782900000000},"
              "{\"day\":\"2026-06-30\",\"size\":0,\"changed\":1782900000000}]\n");
}

TEST_F(StorageRoutes, BackupReadTakesOnlyTheStrictDayForm) {
    const fs::path b = dataDir() / "backups";
    put(b / "data-2026-07-01.json", "{\"kids\":[],\"fee\":299.70}\n");
    put(b / "data-2026-07-02.json", "{\"kids\":[");
    put(dataDir() / "data-2026-07-01.json", "{}");  // one folder up: never reachable
    // A target for the requests that try to climb out of the folder. If one of them worked, it
    // would find a readable {} here and answer 200.
    put(dataDir() / "data.json", "{}");
    auto ok = call("/api/backupread", "{\"day\":\"2026-07-01\"}");
    EXPECT_EQ(ok.status, 200u);
    EXPECT_EQ(ok.body, "{\"kids\":[],\"fee\":299.70}\n");
    EXPECT_EQ(call("/api/backupread", "{\"DAY\":\"2026-07-01\"}").status, 200u);
    // Besides malformed days the rows hold digits that are not ASCII, a day without a backup (July
    // 3) and one whose file is cut off (July 2). The message is the same for all, so the answer
    // does not tell which it was.
    for (const std::string body : {
             "", "{", "null", "{}", "{\"day\":20260701}", "{\"day\":\"2026-7-01\"}", "{\"day\":\"2026-07-1\"}",
             "{\"day\":\"26-07-01\"}", "{\"day\":\" 2026-07-01\"}", "{\"day\":\"2026-07-01 \"}",
             "{\"day\":\"2026-07-01\\n\"}", "{\"day\":\"2026/07/01\"}", "{\"day\":\"../data-2026-07-01\"}",
             "{\"day\":\"2026-07-01/../../data\"}", "{\"day\":\"../../Zemrodalin/data\"}",
             "{\"day\":\"２０２６-07-01\"}", "{\"day\":\"2026-07-03\"}", "{\"day\":\"2026-07-02\"}"}) {
        const auto a = call("/api/backupread", body);
        EXPECT_EQ(a.status, 400u) << body;
        EXPECT_EQ(a.body, error("לא נמצא")) << body;
    }
    const auto get = call("/api/backupread", "", "GET");
    EXPECT_EQ(get.body, error("לא נמצא"));
}

TEST_F(StorageRoutes, DraftKeepsTheBytesAndPassesOnTheSystemsWords) {
    // As with the camp, the white space around the document goes and its bytes stay, 2.50
    // included.
    EXPECT_EQ(call("/api/draft", " [1,2.50,\"x\"] ").body, "{\"ok\":true}\n");
    EXPECT_EQ(slurp(dataDir() / "draft.json"), "[1,2.50,\"x\"]");
    test::FileSizeLimit full(4);
    const auto a = call("/api/draft", "{\"v\":2}");
    EXPECT_EQ(a.status, 400u);
    const std::string e = boost::json::parse(a.body).at("error").as_string().c_str();
    // A failed draft reports the system's words with the path, unlike a failed camp save. The
    // draft stored before must be unchanged after it.
    EXPECT_EQ(e.rfind("write " + (dataDir() / "draft.json.").string(), 0), 0u) << e;
    EXPECT_TRUE(e.ends_with(".tmp: File too large")) << e;
    EXPECT_EQ(test::temporaries(dataDir()), std::vector<std::string>{});
    EXPECT_EQ(slurp(dataDir() / "draft.json"), "[1,2.50,\"x\"]");
}

TEST_F(StorageRoutes, BackupFilesAreNumberedAndShownInTheirFolder) {
    const std::string body = "{\"name\":\"גיבוי קייטנת הים\",\"data\":{\"kids\":[],\"sum\":299.70}}";
    const auto a = call("/api/backupfile", body);
    EXPECT_EQ(a.status, 200u);
    const fs::path first = out() / "גיבוי קייטנת הים.morvela";
    EXPECT_EQ(a.body, "{\"path\":\"" + first.string() + "\"}\n");
    EXPECT_EQ(slurp(first), "{\"kids\":[],\"sum\":299.70}");
    // The file manager is asked over D-Bus; it is not there, so the folder is opened instead.
    const std::string log = launches("xdg-open\n" + out().string() + "\n--\n");
    // A record has the program's name, then one argument a line, then "--". The file is named as a
    // file address inside a list, with the bytes of the Hebrew name and its spaces as percent
    // escapes.
    EXPECT_NE(log.find("gdbus\ncall\n--session\n--dest\norg.freedesktop.FileManager1\n--object-path\n"
                       "/org/freedesktop/FileManager1\n--method\norg.freedesktop.FileManager1.ShowItems\n"
                       "['file://" + out().string() + "/%D7%92%D7%99%D7%91%D7%95%D7%99%20%D7%A7%D7%99%D7%99%D7%98"
                       "%D7%A0%D7%AA%20%D7%94%D7%99%D7%9D.morvela']\n\n--\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find("xdg-open\n" + out().string() + "\n--\n"), std::string::npos) << log;

    // The log is started anew, or the xdg-open record of the first export would be found by the
    // check that no folder window opened.
    fs::remove(root / "launches.log");
    put(root / "gdbus.rc", "0");  // a file manager that shows the item: no folder window
    const auto b = call("/api/backupfile", body);
    const fs::path second = out() / "גיבוי קייטנת הים (2).morvela";
    EXPECT_EQ(b.body, "{\"path\":\"" + second.string() + "\"}\n");
    EXPECT_EQ(slurp(second), "{\"kids\":[],\"sum\":299.70}");
    EXPECT_NE(launches("gdbus").find("gdbus"), std::string::npos);
    // Waits for something that must not happen: a folder window opened in spite of gdbus
    // succeeding would have written its record by then.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(launches().find("xdg-open"), std::string::npos);

    // A name that tries to leave the folder stays inside it; absent data writes an empty file.
    const auto c = call("/api/backupfile", "{\"NAME\":\"../../../etc/x\"}");
    EXPECT_EQ(c.body, "{\"path\":\"" + (out() / ".. .. .. etc x.morvela").string() + "\"}\n");
    EXPECT_EQ(slurp(out() / ".. .. .. etc x.morvela"), "");
    const auto d = call("/api/backupfile", "{\"name\":\"...\",\"data\":null}");
    EXPECT_EQ(d.body, "{\"path\":\"" + (out() / "Tavlinor.morvela").string() + "\"}\n");
    EXPECT_EQ(slurp(out() / "Tavlinor.morvela"), "null");
    // Every file-manager call of this test has ended before its folder goes away.
    EXPECT_TRUE(test::waitUntil([&] {
        const auto records = test::launchRecords(slurp(root / "launches.log"));
        return std::count_if(records.begin(), records.end(), [](const std::string& r) { return r.starts_with("gdbus\n"); }) >= 3;
    })) << slurp(root / "launches.log");
    std::this_thread::sleep_for(100ms);
}

TEST_F(StorageRoutes, CsvFilesCarryTheByteOrderMarkAndOpen) {
    const auto a = call("/api/csv", "{\"name\":\"ילדים קייטנה\",\"text\":\"שם,כיתה\\r\\nדנה,ג\\r\\n\"}");
    EXPECT_EQ(a.status, 200u);
    const fs::path p = out() / "ילדים קייטנה.csv";
    EXPECT_EQ(a.body, "{\"path\":\"" + p.string() + "\"}\n");
    // The text is decoded from its JSON string and written after a byte order mark, by which
    // spreadsheet programs recognise UTF-8. Without it Hebrew often opens as unreadable signs.
    EXPECT_EQ(slurp(p), "\xEF\xBB\xBFשם,כיתה\r\nדנה,ג\r\n");
    EXPECT_NE(launches("xdg-open\n" + p.string() + "\n--\n").find("xdg-open\n" + p.string() + "\n--\n"), std::string::npos);
    // The same name again gets a number. Without a text the file holds just the three bytes of the
    // mark.
    EXPECT_EQ(call("/api/csv", "{\"name\":\"ילדים קייטנה\"}").body,
              "{\"path\":\"" + (out() / "ילדים קייטנה (2).csv").string() + "\"}\n");
    EXPECT_EQ(slurp(out() / "ילדים קייטנה (2).csv"), "\xEF\xBB\xBF");
}

TEST_F(StorageRoutes, ExportsThatCannotBeWrittenOpenNothing) {
    fs::create_directories(docs());
    // outputDir still returns its path when a file is in the way, so the failure appears in the
    // write itself. Nothing may be launched after that, since there is no file to show.
    put(out(), "a file where the output folder belongs");
    for (const auto& [path, body] : {std::pair<std::string, std::string>{"/api/csv", "{\"name\":\"a\",\"text\":\"b\"}"},
                                     {"/api/backupfile", "{\"name\":\"a\",\"data\":{}}"}}) {
        const auto a = call(path, body);
        EXPECT_EQ(a.status, 400u) << path;
        EXPECT_EQ(a.body, error("השמירה לא הצליחה")) << path;
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(slurp(root / "launches.log"), "");
}

TEST_F(StorageRoutes, FolderOpensTheOutputFolder) {
    for (const char* method : {"POST", "GET"}) {
        fs::remove(root / "launches.log");
        EXPECT_EQ(call("/api/folder", method == std::string("POST") ? "{}" : "", method).body, "{\"ok\":true}\n");
        EXPECT_TRUE(fs::is_directory(out()));
        // The whole log has to equal this one record, so a second window, or another program
        // started beside it, would fail the comparison.
        const std::string opened = "xdg-open\n" + out().string() + "\n--\n";
        EXPECT_EQ(launches(opened), opened) << method;
    }
}

TEST_F(StorageRoutes, OnlyHttpsLinksReachTheShell) {
    struct Case {
        std::string url;
        bool opens;
    } cases[] = {
        {"https://", true},
        {"https://halvesk.org/morvela/download?v=2&x=a b", true},
        {"HTTPS://halvesk.org", false},
        {"Https://halvesk.org", false},
        {"http://halvesk.org", false},
        {"https:/x", false},
        {"https:", false},
        {"file:///etc/passwd", false},
        {"mailto:a@b.c", false},
        {"calc.exe", false},
        {"--help", false},
        {" https://a", false},
        {"", false},
    };
    for (const auto& c : cases) {
        fs::remove(root / "launches.log");
        boost::json::object o;
        // The key is in capitals, as field names are matched in any case; the address itself is
        // not treated so loosely.
        o["URL"] = c.url;
        const auto a = call("/api/link", boost::json::serialize(o));
        if (c.opens) {
            EXPECT_EQ(a.body, "{\"ok\":true}\n") << c.url;
            EXPECT_EQ(launches("xdg-open\n" + c.url + "\n--\n"), "xdg-open\n" + c.url + "\n--\n") << c.url;
        } else {
            EXPECT_EQ(a.status, 400u) << c.url;
            EXPECT_EQ(a.body, error("קישור לא תקין")) << c.url;
        }
    }
    // A launch writes its record in its own time, so a program started for one of the refused rows
    // at the end gets a moment to show up.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(slurp(root / "launches.log"), "") << "a refused link reached the shell";
}

TEST_F(StorageRoutes, ParallelSavesAndReadsSeeWholeDocuments) {
    std::vector<std::string> docs;
    for (int i = 0; i < 8; ++i) {
        boost::json::object o;
        o["writer"] = i;
        // Each writer has its own letter and length: writer 2 sends 26,000 times "c". A file mixed
        // from two saves, or cut short, would equal none of the eight documents.
        o["pad"] = std::string(20000 + i * 3000, char('a' + i));
        docs.push_back(boost::json::serialize(o));
    }
    std::atomic<int> bad{0}, saves{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 15; ++k)
                if (call("/api/data", docs[i]).status == 200) ++saves;
        });
    for (int r = 0; r < 4; ++r)
        threads.emplace_back([&] {
            for (int k = 0; k < 30; ++k) {
                const auto a = call("/api/state", "", "GET");
                const auto data = boost::json::parse(a.body).at("data");
                if (data.is_null()) continue;  // before the first save
                // Parsing and serialising again gives back the posted text, because the documents
                // hold just an integer and a string and keep the order of their members. So whole
                // texts can be compared.
                if (std::find(docs.begin(), docs.end(), boost::json::serialize(data)) == docs.end()) ++bad;
            }
        });
    for (auto& t : threads) t.join();
    // 8 writers with 15 saves each. Which one came last, or first for the backup, is open, so the
    // two checks below accept any of the documents as long as it is whole.
    EXPECT_EQ(saves, 120);
    EXPECT_EQ(bad, 0);
    EXPECT_NE(std::find(docs.begin(), docs.end(), slurp(dataDir() / "data.json")), docs.end());
    EXPECT_NE(std::find(docs.begin(), docs.end(), slurp(dataDir() / "backups" / todayBackup())), docs.end());
}

TEST_F(StorageRoutes, AcceptBesideOtherPreferenceChangesLosesNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // 4 threads with 25 ids each make 100. They call changePrefs directly while the route
            // runs in the same process, so both sides meet at the same lock. If accepting wrote
            // back an older set of ids, the count would fall short.
            for (int i = 0; i < 25; ++i) (void)svc::changePrefs([&](svc::Prefs& p) { p.seen["ad" + std::to_string(t * 100 + i)] = true; });
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 25; ++i) EXPECT_EQ(call("/api/accept", "{}").status, 200u);
    });
    for (auto& t : threads) t.join();
    const svc::Prefs p = svc::loadPrefs();
    EXPECT_TRUE(p.accepted);
    EXPECT_EQ(p.seen.size(), 100u);
}

// ---- crash safety of the real program

// The built program, beside this test's folder in the build tree.
fs::path programPath() {
    std::error_code ec;
    // The link leads to the running test binary. The first parent drops its file name and the next
    // two climb two folders, so x/a/b/test gives x/tavlinor.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return self.parent_path().parent_path().parent_path() / "tavlinor";
}

// Kills the real program with SIGKILL at random moments while it takes a stream of saves of
// changing documents; after every kill "data.json" must parse and be one of the documents
// posted. The program claims its usual port (run the tests through scripts/isolated.sh); the
// address it serves on is read from the window it opens, so a picked port works too.
using CrashSafety = Home;

TEST_F(CrashSafety, SavesSurviveTheProgramBeingKilledAtAnyMoment) {
    const fs::path exe = programPath();
    ASSERT_TRUE(fs::exists(exe)) << "build the program first: " << exe;
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    for (const char* name : {"chromium", "xdg-open"}) {
        std::ofstream(bin / name) << test::launchFake(name, (root / "launches.log").string());
        fs::permissions(bin / name, fs::perms::owner_all);
    }
    // The program gets these four variables and no others. PATH holds nothing but the scripts'
    // folder, so no real browser can start. The strings must stay alive while envp points into
    // them.
    const std::string envs[] = {"PATH=" + bin.string(), "HOME=" + home.string(), "XDG_CONFIG_HOME=" + config.string(),
                                "XDG_CACHE_HOME=" + cache.string()};
    const char* envp[] = {envs[0].c_str(), envs[1].c_str(), envs[2].c_str(), envs[3].c_str(), nullptr};
    const std::string exeText = exe.string();
    const char* argv[] = {exeText.c_str(), nullptr};

    // A fixed seed gives the same delays on each run. What the program is doing when the signal
    // comes still differs.
    std::mt19937 random(12345);
    std::set<std::string> posted;  // every document ever sent, whether or not its save finished
    std::mutex postedLock;
    int kills = 0, completedSaves = 0;
    for (int round = 0; round < 30; ++round) {
        fs::remove(root / "launches.log");
        pid_t pid = -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Closes what the child would inherit from descriptor 3 up. Otherwise it would hold on to
        // connections and files of the test process.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        ASSERT_EQ(posix_spawn(&pid, exeText.c_str(), &actions, nullptr, const_cast<char**>(argv),
                              const_cast<char**>(envp)), 0);
        posix_spawn_file_actions_destroy(&actions);

        // The address comes from the app window the program opens, once its record is whole.
        unsigned short port = 0;
        test::waitUntil([&] {
            for (const auto& record : test::launchRecords(slurp(root / "launches.log"))) {
                std::istringstream in(record);
                // The marker is 23 characters long, so the port begins right after it at position
                // 23.
                for (std::string line; std::getline(in, line);)
                    if (line.rfind("--app=http://127.0.0.1:", 0) == 0) port = static_cast<unsigned short>(std::stoi(line.substr(23)));
            }
            return port != 0;
        });
        ASSERT_NE(port, 0) << "the program opened no window";
        std::string token;
        // Each round starts a new process, so the token is read again from its page. value()
        // throws when there was no answer; the token then stays empty and the check below stops
        // the test.
        try {
            token = host::readHolder(test::request(port, "GET", "/").value().body).token;
        } catch (...) {
        }
        ASSERT_FALSE(token.empty());

        std::atomic<bool> stop{false};
        std::atomic<int> done{0};
        std::thread writer([&, round] {
            for (int n = 0; !stop; ++n) {
                boost::json::object o;
                o["round"] = round;
                o["n"] = n;
                o["fee"] = boost::json::value_from(299.7);
                // Sizes run from 20,000 to 260,000 letters in steps of 40,000, so writes of
                // different length are hit. Round and number make each document different from the
                // others.
                o["kids"] = std::string(20000 + (n % 7) * 40000, char('a' + n % 26));
                const std::string doc = boost::json::serialize(o);
                {
                    // Noted before it is sent: a save can reach the disk although its answer was
                    // lost with the process, and the document must be known by then.
                    std::lock_guard hold(postedLock);
                    posted.insert(doc);
                }
                try {
                    const auto a = test::request(port, "POST", "/api/data", token, doc);
                    if (a && a->status == 200) ++done;
                } catch (...) {
                    return;  // the program is gone
                }
            }
        });
        // A random moment: most rounds kill mid-stream, some right at the start.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 250)(random)));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ++kills;
        // Set after the kill, so the stream of saves runs right up to it. The join has to come
        // before the results are read, as the writer still adds to them until it ends.
        stop = true;
        writer.join();
        completedSaves += done;

        const auto text = svc::readFile(dataDir() / "data.json");
        // All rounds use the same home, so the file stays from one to the next. It may be missing
        // only as long as no save has been answered as done.
        if (!text) {
            EXPECT_EQ(completedSaves, 0) << "data.json vanished after a save had been answered";
            continue;
        }
        boost::system::error_code ec;
        boost::json::parse(*text, ec);
        EXPECT_FALSE(ec) << "round " << round << ": data.json does not parse";
        // Parsing alone would accept a shorter valid text. The file must be one of the documents
        // in full, even if it is one whose sender got no answer.
        EXPECT_TRUE(posted.count(*text)) << "round " << round << ": data.json is none of the posted documents";
    }
    EXPECT_EQ(kills, 30);
    EXPECT_GT(completedSaves, 30) << "too few saves went through for the kills to mean anything";
}

}  // namespace

// ---- what stands at the camp's name, and saves at the same moment ----

TEST_F(StorageRoutes, DraftsPostedAtTheSameMomentAreBothStoredWholeOneAfterTheOther) {
    // One text has about 200,000 bytes and the other about 20. If the two writes shared a
    // temporary file, the short one could end up with the tail of the long one, or the long one be
    // cut.
    const std::string a = "{\"who\":\"closing window\",\"pad\":\"" + std::string(200'000, 'a') + "\"}";
    const std::string b = "{\"who\":\"later clear\"}";
    for (int round = 0; round < 60; ++round) {
        test::Answer first, second;
        std::thread one([&] { first = call("/api/draft", a); });
        std::thread two([&] { second = call("/api/draft", b); });
        one.join();
        two.join();
        ASSERT_EQ(first.body, "{\"ok\":true}\n") << round;
        ASSERT_EQ(second.body, "{\"ok\":true}\n") << round;
        const std::string stored = slurp(dataDir() / "draft.json");
        // Either may come last, so both results are right. The size is printed instead of the
        // text, which would flood the output.
        ASSERT_TRUE(stored == a || stored == b) << round << ": " << stored.size() << " bytes";
    }
    EXPECT_EQ(test::temporaries(dataDir()), std::vector<std::string>{});
}

TEST_F(StorageRoutes, APipeAtTheCampsNameIsTheReadFailureAndBlocksNothing) {
    fs::create_directories(dataDir());
    for (const char* name : {"data.json", "draft.json", "prefs.json"})
        ASSERT_EQ(::mkfifo((dataDir() / name).c_str(), 0644), 0) << name;
    // More requests than workers: none may be held in the open of a pipe no one writes to.
    std::vector<std::thread> many;
    // Sized before the threads start: each writes into its own element, and the vector must not
    // move while they do. Opening a pipe for reading normally waits until someone opens it for
    // writing, so a worker caught there would not come back.
    std::vector<test::Answer> answers(24);
    for (std::size_t i = 0; i < answers.size(); ++i) many.emplace_back([&, i] { answers[i] = call("/api/state", "{}"); });
    for (auto& t : many) t.join();
    for (const auto& got : answers) {
        EXPECT_EQ(got.status, 400u);
        EXPECT_NE(got.body.find("לא הצלחנו לקרוא את נתוני הקייטנה"), std::string::npos) << got.body;
    }
    // Moving aside is for a damaged file, whose bytes are worth keeping. A pipe holds no camp, so
    // it stays and the request reports that the data could not be read.
    EXPECT_EQ(fs::status(dataDir() / "data.json").type(), fs::file_type::fifo) << "a pipe is not moved aside";
    // With the pipes gone and an ordinary file in place, the next request is served normally, so
    // no worker was left hanging.
    for (const char* name : {"data.json", "draft.json", "prefs.json"}) fs::remove(dataDir() / name);
    put(dataDir() / "data.json", "{\"kids\":[]}");
    const auto after = call("/api/state", "{}");
    EXPECT_EQ(after.status, 200u);
    EXPECT_NE(after.body.find("\"data\":{\"kids\":[]}"), std::string::npos) << after.body;
}

TEST_F(StorageRoutes, ACampFileAboveTheBoundIsKeptAsideUnread) {
    fs::create_directories(dataDir());
    {
        // A file of 1 GiB that takes no room: its size alone marks it damaged.
        std::ofstream(dataDir() / "data.json") << "{";
        // Enlarging the file leaves a hole that the file system need not store. Reading it whole
        // would take 1 GiB of memory, which is why the size is to be judged before the content.
        fs::resize_file(dataDir() / "data.json", 1ull << 30);
    }
    const auto a = call("/api/state", "{}");
    EXPECT_EQ(a.status, 200u);
    const auto state = boost::json::parse(a.body);
    EXPECT_TRUE(state.at("data").is_null());
    const std::string moved = state.at("damaged").as_string().c_str();
    EXPECT_TRUE(moved.starts_with("data.damaged-")) << moved;
    EXPECT_EQ(fs::file_size(dataDir() / moved), 1ull << 30) << "kept whole";
    EXPECT_FALSE(fs::exists(dataDir() / "data.json"));
    // At the bound itself it is still read (and here found damaged, as any other text).
    const std::string atBound = "\"" + std::string(storage::campFileLimit - 2, 'x') + "\"";
    put(dataDir() / "data.json", atBound);
    const auto b = call("/api/state", "{}");
    EXPECT_EQ(b.status, 200u);
    EXPECT_FALSE(boost::json::parse(b.body).as_object().contains("damaged"));
}

TEST_F(StorageRoutes, ALinkedCampIsWrittenThroughAndADanglingLinkHasItsOwnMessage) {
    const fs::path synced = root / "synced";
    fs::create_directories(synced);
    fs::create_directories(dataDir());
    put(synced / "camp.json", "{\"v\":1}");
    fs::create_symlink(synced / "camp.json", dataDir() / "data.json");
    EXPECT_NE(call("/api/state", "{}").body.find("\"data\":{\"v\":1}"), std::string::npos);
    // Once small and once over 2 MiB, as large bodies are written in another way. In both, the
    // bytes must arrive in the file the link points to. Renaming a finished file onto the link's
    // own name would put a plain file there and cut the tie to the synced folder.
    for (const std::string& body : {std::string("{\"v\":2}"), "{\"v\":3,\"pad\":\"" + std::string(2 << 20, 'p') + "\"}"}) {
        ASSERT_EQ(call("/api/data", body).body, "{\"ok\":true}\n");
        EXPECT_TRUE(fs::is_symlink(dataDir() / "data.json")) << "the link was replaced by a file";
        EXPECT_TRUE(slurp(synced / "camp.json") == body);
        EXPECT_EQ(test::temporaries(synced), std::vector<std::string>{});
    }
    // The synced folder is gone: the link points nowhere.
    fs::remove_all(synced);
    const auto a = call("/api/state", "{}");
    EXPECT_EQ(a.status, 400u);
    // Not the same as having no camp yet: an answer with null data would let the user begin an
    // empty one while the real one is merely out of reach.
    EXPECT_EQ(a.body, error(std::string(svc::danglingLink)));
    EXPECT_EQ(call("/api/data", "{\"v\":4}").body, error("השמירה לא הצליחה"));
    // Making the folder again would put a new camp where the missing one is expected back. The
    // save fails instead, and the link is left as it is.
    EXPECT_FALSE(fs::exists(synced)) << "a missing folder is not made for a link";
    EXPECT_TRUE(fs::is_symlink(dataDir() / "data.json"));
}
