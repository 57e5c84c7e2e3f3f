// Storage: folders, safe writes, preferences, file names, and the storage routes served
// in-process with the per-user folders in a temporary folder.
#include "platform/platform.h"
#include "service/files.h"
#include "service/prefs.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void put(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// HOME and the XDG folders pointed at a fresh temporary folder for one test, then restored.
class Home : public ::testing::Test {
protected:
    fs::path root, home, config, cache;
    std::map<std::string, std::optional<std::string>> saved;

    void setVar(const char* name, const std::string& value) {
        if (!saved.count(name)) {
            const char* old = std::getenv(name);
            saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name, value.c_str(), 1);
    }
    void SetUp() override {
        static int n = 0;
        root = fs::temp_directory_path() /
               ("tavlinor-storage-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
        fs::remove_all(root);
        home = root / "home";
        config = root / "config";
        cache = root / "cache";
        fs::create_directories(home);
        setVar("HOME", home.string());
        setVar("XDG_CONFIG_HOME", config.string());
        setVar("XDG_CACHE_HOME", cache.string());
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        std::error_code ec;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }
    fs::path dataDir() const { return config / "Zemrodalin"; }
    fs::path docs() const { return home / "Documents"; }
};

// ---- folders

using Folders = Home;

TEST_F(Folders, FollowTheEnvironmentOnEveryCall) {
    EXPECT_EQ(svc::configDir(), config / "Zemrodalin");
    EXPECT_EQ(svc::backupDir(), config / "Zemrodalin" / "backups");
    EXPECT_EQ(svc::dataPath(), config / "Zemrodalin" / "data.json");
    EXPECT_EQ(svc::documentsDir(), home / "Documents");
    EXPECT_FALSE(fs::exists(svc::configDir())) << "nothing is made before the first write";

    // No XDG config folder: ~/.config; no home either: the temporary folder.
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(svc::configDir(), home / ".config" / "Zemrodalin");
    setVar("XDG_CONFIG_HOME", "relative/not/allowed");
    EXPECT_EQ(svc::configDir(), home / ".config" / "Zemrodalin");
    setVar("HOME", "");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(svc::configDir(), platform::tempDir() / "Zemrodalin");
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
    EXPECT_EQ(st.st_mode & 0777, 0755u & ~0u & 0777 & ~static_cast<unsigned>(::umask(::umask(0))));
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
    ASSERT_TRUE(svc::writeFileSafe(p, "second, longer"));
    EXPECT_EQ(slurp(p), "second, longer");
    ASSERT_TRUE(svc::writeFileSafe(p, ""));
    EXPECT_EQ(slurp(p), "");
    EXPECT_FALSE(fs::exists(root / "a" / "b" / "data.json.tmp"));
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~static_cast<unsigned>(::umask(::umask(0))));
}

TEST_F(SafeWrite, AFailedWriteLeavesTheOldFileWhole) {
    const fs::path p = root / "data.json";
    ASSERT_TRUE(svc::writeFileSafe(p, "old content"));
    // The temporary name taken by a folder: the write fails, even as root.
    fs::create_directories(root / "data.json.tmp" / "inside");
    const auto r = svc::writeFileSafe(p, "new content");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("data.json.tmp"), std::string::npos) << r.error();
    EXPECT_EQ(r.error().rfind("open ", 0), 0u) << r.error();
    EXPECT_EQ(slurp(p), "old content");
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
    EXPECT_FALSE(svc::readFile(root / "missing"));
}

// ---- file names

TEST(SafeName, CleansTitles) {
    const std::string seventy(70, 'a');
    std::string hebrew70;
    for (int i = 0; i < 70; ++i) hebrew70 += "א";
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
        {"nul.txt", "nul.txt_"},
        {"com1", "com1_"},
        {"COM10", "COM10"},
        {"console", "console"},
    };
    for (const auto& c : cases) EXPECT_EQ(svc::safeName(c.title, "Tavlinor"), c.want) << c.title;
    EXPECT_EQ(svc::safeName("", "קייטנה"), "קייטנה");
}

using FreePath = Home;

TEST_F(FreePath, NumbersTakenNames) {
    const fs::path dir = root / "out";
    fs::create_directories(dir);
    EXPECT_EQ(*svc::freePath(dir, "גיבוי קייטנה", ".morvela"), dir / "גיבוי קייטנה.morvela");
    put(dir / "גיבוי קייטנה.morvela", "1");
    EXPECT_EQ(*svc::freePath(dir, "גיבוי קייטנה", ".morvela"), dir / "גיבוי קייטנה (2).morvela");
    put(dir / "גיבוי קייטנה (2).morvela", "2");
    fs::create_directories(dir / "גיבוי קייטנה (3).morvela");  // a folder takes a name too
    fs::create_symlink(dir / "nowhere", dir / "גיבוי קייטנה (4).morvela");  // so does a dangling link
    EXPECT_EQ(*svc::freePath(dir, "גיבוי קייטנה", ".morvela"), dir / "גיבוי קייטנה (5).morvela");
    // Another extension is another name.
    EXPECT_EQ(*svc::freePath(dir, "גיבוי קייטנה", ".csv"), dir / "גיבוי קייטנה.csv");
    // A missing folder: every name is free there (the write then fails on its own).
    EXPECT_EQ(*svc::freePath(root / "missing", "x", ".csv"), root / "missing" / "x.csv");
}

TEST_F(FreePath, EndsWhenNamesCannotBeExamined) {
    // Existence that cannot be determined (even as root): a folder that is a loop of links.
    fs::create_symlink(root / "loop", root / "loop");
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
    for (int n = 2; n <= svc::freePathLimit; ++n) put(dir / ("x (" + std::to_string(n) + ").csv"), "");
    const auto r = svc::freePath(dir, "x", ".csv");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "השמירה לא הצליחה");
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
    const auto c = svc::writeExport(root / "missing", "x", ".csv", "z");
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), "השמירה לא הצליחה");
}

// ---- preferences

using PrefsFile = Home;

TEST_F(PrefsFile, StoredInItsIndentedForm) {
    ASSERT_TRUE(svc::savePrefs(true, {}));
    EXPECT_EQ(slurp(dataDir() / "prefs.json"), "{\n \"accepted\": true\n}");
    ASSERT_TRUE(svc::savePrefs(false, {{"b", true}, {"a<&>", true}, {"ג", false}}));
    EXPECT_EQ(slurp(dataDir() / "prefs.json"),
              "{\n \"accepted\": false,\n \"seen\": {\n  \"a\\u003c\\u0026\\u003e\": true,\n  \"b\": true,\n"
              "  \"ג\": false\n }\n}");
    const svc::Prefs p = svc::loadPrefs();
    EXPECT_FALSE(p.accepted);
    EXPECT_EQ(p.seen, (svc::Seen{{"a<&>", true}, {"b", true}, {"ג", false}}));
}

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
        {"{\"other\": {\"accepted\": true}, \"seen\": [true]}", false, {}},
        {"[true]", false, {}},
        {"garbage", false, {}},
    };
    for (const auto& c : cases) {
        fs::remove(dataDir() / "prefs.json");
        if (c.file) put(dataDir() / "prefs.json", *c.file);
        const svc::Prefs p = svc::loadPrefs();
        EXPECT_EQ(p.accepted, c.accepted) << c.file.value_or("(none)");
        EXPECT_EQ(p.seen, c.seen) << c.file.value_or("(none)");
    }
    // A leftover temporary file is never read.
    fs::remove(dataDir() / "prefs.json");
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

}  // namespace
