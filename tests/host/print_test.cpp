// Print windows and PDF export: the headless run and its file rules with stand-in browsers,
// the two routes in-process, and real PDFs from Debian's Chromium checked with poppler-utils.
#include "documents/print.h"
#include "host/routes.h"
#include "platform/platform.h"
#include "service/files.h"
#include "service/launch.h"
#include "service/shared.h"
#include "program.h"
#include "support.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace {
namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

using test::slurp;

void spit(const fs::path& p, const std::string& text, bool executable = false) {
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before its permissions change. A script still open for writing could be
    // refused when it is started.
    std::ofstream(p, std::ios::binary) << text;
    // This is mode 0744: only the owner may run the script, which suffices because the tests that
    // write it also start it.
    if (executable) fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// The arguments of every whole run recorded in a stand-in's log (test::launchFake's records).
std::vector<std::vector<std::string>> runsIn(const fs::path& log) {
    std::vector<std::vector<std::string>> runs;
    for (const std::string& record : test::launchRecords(slurp(log))) {
        // A record of a name, two arguments and an end line becomes four lines here and a run of
        // two arguments. Every record needs at least those two outer lines, since both are cut off
        // without a check. An argument holding a line break would count as two.
        std::vector<std::string> lines;
        std::istringstream in(record);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // The program's name first, the end line last.
        runs.emplace_back(lines.begin() + 1, lines.end() - 1);
    }
    return runs;
}

// Standard output of a shell command line (the tools of poppler-utils).
std::string capture(const std::string& command) {
    std::string out;
    // The command goes through the shell, so paths with spaces or Hebrew names must be quoted by
    // the caller. If the shell cannot be started the result is empty, and the exit status is
    // dropped, so callers judge by the text alone.
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

// Texts here are built by appending: GCC 12 misreads "literal" + string as an overlapping copy.
std::string quoted(const fs::path& p) { return std::string("'").append(p.string()).append("'"); }

// The shell's command -v prints something only for a name it can find, so empty output means the
// tool is missing. The lookup uses the PATH of this moment, so the answer changes once a Home has
// replaced it.
bool haveTool(const char* name) { return capture(std::string("command -v ") + name).size() > 0; }

// A fresh home (config, cache, Documents) and a PATH of stand-in programs, for one test.
class Home {
public:
    Home() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/tavlinor-print-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        bin_ = root_ / "bin";
        fs::create_directories(bin_);
        set("HOME", root_.string());
        set("XDG_CONFIG_HOME", (root_ / ".config").string());
        set("XDG_CACHE_HOME", (root_ / ".cache").string());
        set("PATH", bin_.string());
        // xdg-open stands in for the default handler: it records what it was asked to open.
        program("xdg-open", (root_ / "opened.log").string());
    }
    // Puts the environment back before the folder goes. A variable that did not exist before the
    // test is unset and not left empty, because the two can mean different things to a program
    // that reads it.
    ~Home() {
        for (auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        // With an error code a failed removal is passed over. The throwing form could end the
        // whole test program, since this is a destructor.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Changes a variable for the life of this Home. Only the first change of a name saves the old
    // value: the Chromium fixture sets PATH a second time after the constructor did, and the
    // destructor still restores the PATH from before both.
    void set(const std::string& name, const std::string& value) {
        if (!saved_.count(name)) {
            // The text getenv points to may be changed by the setenv below, so it is copied into a
            // string first.
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    // A stand-in in the folder PATH holds alone: it records its run in log, then runs then
    // (shell text; absolute paths inside).
    fs::path program(const std::string& name, const std::string& log, const std::string& then = "") {
        // A second program of the same name overwrites the first one's script, so a test can have
        // just one behaviour for a name at a time.
        const fs::path p = bin_ / name;
        spit(p, test::launchFake(name, log, then), true);
        return p;
    }
    // A stand-in browser: records its arguments, then (after pause seconds) writes bytes bytes
    // to its --print-to-pdf file (none when bytes < 0), then sleeps linger seconds.
    fs::path browser(const std::string& name, int bytes, int pause = 0, int linger = 0) {
        // The shell's own process number is written first, before any pause, so it is on disk even
        // when the run is killed while waiting. Each run overwrites it, so it names the latest
        // browser only.
        std::string s = "echo $$ > '" + (root_ / "browser.pid").string() + "'\n";
        // The loop strips the option's name and keeps the path after it. An app window is started
        // without that option, so out stays empty; tests of such windows pass bytes as -1 so that
        // nothing is written to it.
        s += "out=\nfor a in \"$@\"; do case \"$a\" in --print-to-pdf=*) out=\"${a#--print-to-pdf=}\";; esac; done\n";
        if (pause) s += "/bin/sleep " + std::to_string(pause) + "\n";
        // The count is used as a field width: 500 gives '%500s', which pads an empty string to 500
        // spaces. With 0 nothing is printed, but the redirection still creates an empty file,
        // which is a different case from no file at all.
        if (bytes >= 0) s += "printf '%" + std::to_string(bytes) + "s' '' > \"$out\"\n";
        if (linger) s += "/bin/sleep " + std::to_string(linger) + "\n";
        return program(name, (root_ / "browser.log").string(), s);
    }
    pid_t browserPid() const { return static_cast<pid_t>(std::stol(slurp(root_ / "browser.pid"))); }
    std::vector<std::vector<std::string>> browserRuns() const { return runsIn(root_ / "browser.log"); }
    std::vector<std::vector<std::string>> opened() const { return runsIn(root_ / "opened.log"); }
    fs::path documents() const { return root_ / "Documents" / "Tavlinor"; }
    const fs::path& root() const { return root_; }
    const fs::path& bin() const { return bin_; }

private:
    fs::path root_, bin_;
    // An empty optional marks a name that was not set when the test began; a present but empty
    // string marks one that was set to nothing.
    std::map<std::string, std::optional<std::string>> saved_;
};

// The iterator gives entries in no fixed order, so the names are sorted to be comparable with a
// written list. A folder that does not exist gives an empty list, which lets tests check that
// nothing was made without first asking whether the folder is there.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// ---- the headless run ----

// The partial files of runs in a folder: the names partialPath gives, whatever their tag.
std::vector<std::string> partialsIn(const fs::path& dir) {
    // The whole name has to match, so a file such as "a.pdf.part.pdf" is not counted, nor is one
    // with a tag shorter than 20 hex digits.
    std::vector<std::string> out;
    for (const auto& n : filesIn(dir))
        if (std::regex_match(n, std::regex(R"(\.tavlinor-[0-9a-f]{20}\.part\.pdf)"))) out.push_back(n);
    return out;
}

TEST(PrintPdfRun, ArgumentsAndPartialName) {
    const fs::path out = "/x/רשימות קבוצות.pdf";
    EXPECT_EQ(documents::partialPath(out, "0123456789abcdef0123"), fs::path("/x/.tavlinor-0123456789abcdef0123.part.pdf"));
    // However long the output's name, the partial one is the same length.
    const fs::path longOut = "/x/" + std::string(240, 'n') + ".pdf";
    // The 39 are 10 characters of ".tavlinor-", 20 of the tag and 9 of ".part.pdf". The output's
    // own name here is 244 bytes long, close to the usual limit of 255, so a partial name that
    // grew with it could become too long to create.
    EXPECT_EQ(documents::partialPath(longOut, "0123456789abcdef0123").filename().string().size(), 39u);
    // The comparison covers order as well as content. The output path contains a space and is
    // expected unquoted, because each entry is one whole argument and no shell splits it.
    std::vector<std::string> want = {"--headless=new",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--no-pdf-header-footer",
                                     "--user-data-dir=/p/print",
                                     "--run-all-compositor-stages-before-draw",
                                     "--virtual-time-budget=8000",
                                     "--print-to-pdf=/x/a b.pdf.part.pdf"};
    // As root the browser's sandbox cannot start; nothing else is added.
    if (::geteuid() == 0) want.push_back("--no-sandbox");
    // The address comes last, after the flag that only root gets. Other tests depend on that and
    // read it with back().
    want.push_back("http://127.0.0.1:1/kit?job=ab");
    EXPECT_EQ(documents::pdfArgs("/p/print", "/x/a b.pdf.part.pdf", "http://127.0.0.1:1/kit?job=ab"), want);
}

TEST(PrintPdfRun, OnlyTheFileDecides) {
    struct Case {
        const char* what;
        int bytes, pause, linger;  // of the stand-in browser
        bool ok;
    };
    // The limit given to the run is 1.5 seconds, so the 30 second sleeps are always cut off. The
    // two hanging cases differ only in whether the file was complete before the kill. 499 and 500
    // bytes stand on either side of the smallest accepted size.
    const Case cases[] = {
        {"writes nothing and ends", -1, 0, 0, false},
        {"writes 499 bytes", 499, 0, 0, false},
        {"writes an empty file", 0, 0, 0, false},
        {"writes exactly 500 bytes", 500, 0, 0, true},
        {"writes a file and then hangs until killed", 2000, 0, 30, true},
        {"hangs before writing and is killed", 2000, 30, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new Home for each case starts with an empty log and output folder, so exactly one run
        // and at most one file can be expected below.
        Home home;
        const fs::path browser = home.browser("b", c.bytes, c.pause, c.linger);
        const fs::path out = home.root() / "out" / "שם.pdf";
        fs::create_directories(out.parent_path());
        const auto r = documents::printPDFWith(browser, 1500ms, "http://127.0.0.1:1/kit?job=1", out);
        EXPECT_EQ(r.has_value(), c.ok);
        if (!r) {
            EXPECT_EQ(r.error(), documents::pdfFailed);
        }
        EXPECT_EQ(filesIn(out.parent_path()), c.ok ? std::vector<std::string>{"שם.pdf"} : std::vector<std::string>{})
            << "never a partial file left, the final one only on success";
        if (c.ok) {
            EXPECT_EQ(fs::file_size(out), static_cast<std::uintmax_t>(c.bytes));
        }
        // The browser is gone when the run returns: ended, or killed at the limit and reaped.
        EXPECT_NE(::kill(home.browserPid(), 0), 0);
        const auto runs = home.browserRuns();
        ASSERT_EQ(runs.size(), 1u);
        // The run's partial file is of the partial form, in the output's folder.
        std::string partial;
        // The tag differs from run to run and cannot be predicted, so the path is read from the
        // recorded arguments. The option's name with its equals sign is 15 characters long, hence
        // the substr.
        for (const auto& a : runs[0])
            if (a.starts_with("--print-to-pdf=")) partial = a.substr(15);
        EXPECT_EQ(fs::path(partial).parent_path(), out.parent_path());
        EXPECT_TRUE(std::regex_match(fs::path(partial).filename().string(),
                                     std::regex(R"(\.tavlinor-[0-9a-f]{20}\.part\.pdf)"))) << partial;
        // With the partial path filled in, the rest of the command line is fully known, so any
        // extra, missing or moved argument fails here. The profile path is asked for while this
        // Home's environment is still in force.
        EXPECT_EQ(runs[0], documents::pdfArgs(svc::printProfile(), partial, "http://127.0.0.1:1/kit?job=1"));
    }
}

// No path at all and a path that cannot be started give different messages: the first means no
// browser was found, the second that a run was tried and failed.
TEST(PrintPdfRun, MissingOrUnstartableBrowser) {
    Home home;
    const fs::path out = home.root() / "a.pdf";
    auto r = documents::printPDFWith({}, 1s, "http://127.0.0.1:1/kit?job=1", out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), documents::pdfNoBrowser);
    r = documents::printPDFWith(home.root() / "no-such-browser", 1s, "http://127.0.0.1:1/kit?job=1", out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), documents::pdfFailed);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(partialsIn(home.root()), std::vector<std::string>{});
}

TEST(PrintPdfRun, AnotherRunsPartialFileOrTheUsersOwnFileOfThatNameNeverPassesAndIsKept) {
    Home home;
    const fs::path out = home.root() / platform::fromUtf8("חוזה.pdf");
    // A file of the user's named as partial files once were, and one left by an earlier run.
    const fs::path users = home.root() / platform::fromUtf8("חוזה.pdf.part.pdf");
    // A tag of twenty zeros is a valid partial name, so partialsIn counts this file and the last
    // check can tell it was kept.
    const fs::path earlier = documents::partialPath(out, "00000000000000000000");
    // At 5000 bytes both files are well over the 500 byte minimum. A run that took either for its
    // own result would report success.
    spit(users, std::string(5000, 'u'));
    spit(earlier, std::string(5000, 'x'));
    // This browser writes nothing, so no file of the run's own exists and only failure is right.
    const auto r = documents::printPDFWith(home.browser("b", -1), 5s, "http://127.0.0.1:1/kit?job=1", out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), documents::pdfFailed);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(fs::file_size(users), 5000u) << "a file of the user's was touched";
    EXPECT_EQ(partialsIn(home.root()), std::vector<std::string>{earlier.filename().string()});
}

TEST(PrintPdfRun, ExportsAtTheSameMomentAllSucceed) {
    Home home;
    // A browser that, like the real one, refuses to run a second time on a profile in use: it
    // ends at once without a file.
    std::string script = "out=; prof=\nfor a in \"$@\"; do case \"$a\" in --print-to-pdf=*) out=\"${a#--print-to-pdf=}\";; "
                         "--user-data-dir=*) prof=\"${a#--user-data-dir=}\";; esac; done\n";
    // Making a folder either succeeds or fails as one step, so of two browsers on one profile only
    // one gets past this line. The other exits with 21 and writes no file, which makes its export
    // fail.
    script += "/bin/mkdir -p \"$prof\"; /bin/mkdir \"$prof/in-use\" 2>/dev/null || exit 21\n";
    script += "/bin/sleep 0.3; printf '%800s' '' > \"$out\"; /bin/rmdir \"$prof/in-use\"\n";
    const fs::path browser = home.program("b", (home.root() / "browser.log").string(), script);
    std::vector<std::thread> runs;
    // The threads count their successes here and the main thread checks the total, so the counter
    // has to be atomic.
    std::atomic<int> good{0};
    // Each thread copies i, which changes as the loop goes on, and borrows everything else by
    // reference, which holds because all are joined before this scope ends. Four runs of 0.3
    // seconds take about 1.2 seconds even one after another, far inside the 10 second limit.
    for (int i = 0; i < 4; ++i)
        runs.emplace_back([&, i] {
            const fs::path out = home.root() / ("n" + std::to_string(i) + ".pdf");
            if (documents::printPDFWith(browser, 10s, "http://127.0.0.1:1/kit?job=1", out) && fs::file_size(out) == 800)
                ++good;
        });
    for (auto& t : runs) t.join();
    EXPECT_EQ(good.load(), 4);
    EXPECT_EQ(partialsIn(home.root()), std::vector<std::string>{});
    // The log lies under the configuration folder, which the fresh Home moved into its own root,
    // so lines of earlier tests cannot satisfy the search.
    const std::string log = slurp(svc::configDir() / "tavlinor.log");
    EXPECT_NE(log.find("pdf run: exit status 0"), std::string::npos) << log;
}

TEST(PrintPdfRun, AFailedRenameGivesTheSystemsWordsAndKeepsThePartialFile) {
    Home home;
    // A folder that is not empty cannot be replaced by a file.
    const fs::path out = home.root() / "taken.pdf";
    // The output path itself becomes a folder with something in it. The browser still succeeds and
    // writes 800 bytes, so the failure comes only from moving the finished file into place.
    fs::create_directories(out / "inside");
    const auto r = documents::printPDFWith(home.browser("b", 800), 5s, "http://127.0.0.1:1/kit?job=1", out);
    ASSERT_FALSE(r);
    // The message must be something other than the general failure text and must name the target,
    // so that the user can tell what stood in the way.
    EXPECT_NE(r.error(), documents::pdfFailed);
    EXPECT_NE(r.error().find("taken.pdf"), std::string::npos) << r.error();
    const auto left = partialsIn(home.root());
    ASSERT_EQ(left.size(), 1u);
    // The full size shows that the finished document is kept when only the last step failed,
    // unlike a failed browser run, after which no partial file stays.
    EXPECT_EQ(fs::file_size(home.root() / left[0]), 800u);
}

// ---- the routes, in-process ----

// The real route table behind the real Host check, on a port the system picks.
struct Service : test::Program {
    // Sends the service's own token with the request. When no answer arrives the caller gets a
    // default Answer, so tests compare its fields without first checking for a value.
    test::Answer post(const std::string& path, const std::string& body) {
        auto a = test::request(port, "POST", path, shared.token, body);
        return a ? *a : test::Answer{};
    }
    // A print request for the camp, as the page posts it.
    static std::string pdfBody(const std::string& name, const std::string& request) {
        // The name is escaped as JSON, but request is pasted in as it stands and must already be
        // valid JSON. The name x and the request {} give {"name":"x","data":{}}.
        return "{\"name\":" + json::serialize(json::value(name)) + ",\"data\":" + request + "}";
    }
};

// Leaked on purpose: the server's task runs to the end of the test program.
Service& service() {
    // A static local is built once, on first use, even when two threads call at the same moment,
    // as one test does. The busy count and stored jobs are thus shared by the route tests, and
    // each test that checks the count expects it back at rest.
    static auto* s = new Service();
    return *s;
}

// Meant for failure answers only: a body that is not JSON, or has no text under "error", throws
// and fails the test.
std::string errorOf(const test::Answer& a) {
    const auto v = json::parse(a.body);
    return std::string(v.as_object().at("error").as_string());
}

// The pattern is tied to the end of the address, so the job must be its last parameter and exactly
// 20 hex digits. Anything else gives an empty string, which callers catch by the length or by a
// failed job lookup.
std::string jobIn(const std::string& url) {
    std::smatch m;
    return std::regex_search(url, m, std::regex("job=([0-9a-f]{20})$")) ? m[1].str() : std::string();
}

TEST(PrintRoutes, BodiesThatDoNotDecode) {
    Home home;
    // In order: nothing, text that is not JSON, a key without a value, an object never closed, and
    // sound JSON whose name has the wrong type. The last is an error only for the route that reads
    // the name.
    const std::string bad[] = {"", "nonsense", "{\"data\":}", "{\"data\":1", "{\"name\":5}"};
    for (const auto& path : {"/api/print", "/api/pdf"}) {
        for (const auto& body : bad) {
            if (std::string(path) == "/api/print" && body == "{\"name\":5}") continue;  // print reads no name
            SCOPED_TRACE(std::string(path) + " " + body);
            const auto a = service().post(path, body);
            EXPECT_EQ(a.status, 400u);
            EXPECT_EQ(errorOf(a), svc::invalidData);
            EXPECT_FALSE(service().shared.busy.busy());
        }
    }
    EXPECT_FALSE(fs::exists(home.documents())) << "nothing made for a body that does not decode";
}

TEST(PrintRoutes, PrintFilesTheJobAndOpensItsWindowInTheBackground) {
    Home home;
    // The app-window browser stands in as "microsoft-edge", found first on PATH.
    home.browser("microsoft-edge", -1);
    const std::string request = R"({"kind":"tags","group":"*","data":{"settings":{"name":"<x>"}}})";
    const auto a = service().post("/api/print", "{\"data\":" + request + ",\"parts\":[]}");
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.body, "{\"ok\":true}\n");
    ASSERT_TRUE(test::waitUntil([&] { return home.browserRuns().size() == 1; }));
    const auto args = home.browserRuns()[0];
    ASSERT_FALSE(args.empty());
    const std::string prefix = "--app=http://" + service().shared.address + "/kit?auto=1&job=";
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix.
    ASSERT_EQ(args[0].rfind(prefix, 0), 0u) << args[0];
    EXPECT_NE(std::find(args.begin(), args.end(), "--window-size=1000,800"), args.end());
    const std::string id = jobIn(args[0]);
    ASSERT_EQ(id.size(), 20u);
    const auto job = service().shared.jobs.getJob(id);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->data, request) << "the print request is kept byte for byte";
    const auto page = test::request(service().port, "GET", "/kit?auto=1&job=" + id);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200u);
    EXPECT_NE(page->body.find("\"name\":\"\\u003cx>\""), std::string::npos);
}

TEST(PrintRoutes, APartsListOfAnOlderPageIsAcceptedAndIgnored) {
    Home home;
    home.browser("microsoft-edge", -1);
    const std::string request = R"({"kind":"tags","group":"*","data":{"settings":{"name":"x"}}})";
    const std::string bodies[] = {
        "{\"data\":" + request + "}",
        "{\"data\":" + request + ",\"parts\":[]}",  // what every older page sent
        "{\"data\":" + request + ",\"parts\":[\"a\",1]}",
        "{\"parts\":5,\"data\":" + request + "}",
    };
    std::string first;
    // All four requests share one Home, so the log grows by one run each time. Waiting for i + 1
    // runs before the next request makes entry i the run of body i.
    for (std::size_t i = 0; i < std::size(bodies); ++i) {
        SCOPED_TRACE(bodies[i]);
        const auto a = service().post("/api/print", bodies[i]);
        ASSERT_EQ(a.status, 200u);
        ASSERT_TRUE(test::waitUntil([&] { return home.browserRuns().size() == i + 1; }));
        const std::string id = jobIn(home.browserRuns()[i][0]);
        const auto job = service().shared.jobs.getJob(id);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->data, request);
        const auto page = test::request(service().port, "GET", "/kit?job=" + id);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200u);
        if (i == 0) first = page->body;
        // Each request has its own job number, so equal pages also show that neither the number
        // nor the parts list reaches the page.
        EXPECT_EQ(page->body, first) << "the print page is the same whatever parts were sent";
    }
}

TEST(PrintRoutes, PrintAnswersSuccessWithNoBrowserAtAll) {
    Home home;
    fs::remove(home.bin() / "xdg-open");
    // Asked after Home has replaced PATH, so a browser found here was found some other way and
    // would really be started by this test.
    if (!platform::browserPath().empty()) GTEST_SKIP() << "a browser outside PATH is installed here";
    const auto a = service().post("/api/print", "{}");
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.body, "{\"ok\":true}\n");
}

TEST(PrintRoutes, PdfNamesFreeFilesInTheOutputFolderAndOpensThem) {
    Home home;
    home.browser("microsoft-edge", 1200);
    struct Case {
        std::string name, file;
    };
    // The order matters, as each case finds the files of those before it. The second repeats the
    // first name and gets (2). In the third, outer spaces go and the neighbouring characters ">:"
    // become a single space. A name of dots and an empty one both fall back to the same default,
    // so the last gets (2) as well.
    const Case cases[] = {
        {"רשימות קבוצות", "רשימות קבוצות.pdf"},
        {"רשימות קבוצות", "רשימות קבוצות (2).pdf"},
        {" a<b>:c ", "a b c.pdf"},
        {"...", "Tavlinor.pdf"},
        {"", "Tavlinor (2).pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = service().post("/api/pdf", Service::pdfBody(c.name, "{\"kind\":\"lists\"}"));
        ASSERT_EQ(a.status, 200u) << a.body;
        const fs::path want = svc::outputDir() / platform::fromUtf8(c.file);
        EXPECT_EQ(json::parse(a.body).as_object().at("path").as_string(), platform::toUtf8(want));
        EXPECT_EQ(fs::file_size(want), 1200u);
        // The handler's record may be written after the answer has come, so this waits for it. The
        // last record is compared, since the log also holds the files of earlier cases.
        ASSERT_TRUE(test::waitUntil([&] { return !home.opened().empty() && home.opened().back()[0] == want.string(); }));
    }
    EXPECT_EQ(filesIn(home.documents()).size(), std::size(cases)) << "no partial file stays";
    // Every run printed the page without auto=1, so no print dialogue opens headless.
    for (const auto& run : home.browserRuns()) {
        // The job parameter directly follows the question mark here, where the print window's
        // address has auto=1 first.
        EXPECT_EQ(run.back().rfind("http://" + service().shared.address + "/kit?job=", 0), 0u) << run.back();
    }
    EXPECT_FALSE(service().shared.busy.busy());
}

TEST(PrintRoutes, TwoPdfsOfOneNameAtOnceKeepBothFiles) {
    Home home;
    // The pause of one second keeps the first run going while the second request arrives, so both
    // look for a free name before either has finished.
    home.browser("microsoft-edge", 900, 1);
    // Each thread writes its own element and both are read only after the join, so no lock is
    // needed.
    test::Answer answers[2];
    std::thread second([&] { answers[1] = service().post("/api/pdf", Service::pdfBody("דף", "{}")); });
    answers[0] = service().post("/api/pdf", Service::pdfBody("דף", "{}"));
    second.join();
    std::set<std::string> paths;
    for (const auto& a : answers) {
        ASSERT_EQ(a.status, 200u) << a.body;
        paths.insert(std::string(json::parse(a.body).as_object().at("path").as_string()));
    }
    EXPECT_EQ(paths.size(), 2u) << "each run has a file of its own";
    // The names sort by bytes, and a space comes before a full stop, so the file with (2) is
    // listed first.
    EXPECT_EQ(filesIn(home.documents()), (std::vector<std::string>{"דף (2).pdf", "דף.pdf"}));
    for (const auto& p : paths) EXPECT_EQ(fs::file_size(platform::fromUtf8(p)), 900u);
}

TEST(PrintRoutes, PdfHoldsTheBusyCountForTheWholeRunAndLowersItOnEveryWayOut) {
    struct Case {
        const char* what;
        int bytes;
        std::string_view error;  // empty: success
    };
    // Ten bytes are under the accepted minimum, so the second case goes through the whole run and
    // then fails.
    const Case cases[] = {{"success", 900, ""}, {"a file too small", 10, documents::pdfFailed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Home home;
        // The browser waits two seconds before it writes, which gives the watcher, looking every
        // 10 milliseconds, around two hundred chances to see the raised count.
        home.browser("microsoft-edge", c.bytes, 2);
        std::atomic<bool> sawBusy{false}, done{false};
        std::thread watch([&] {
            while (!done) {
                if (service().shared.busy.busy()) sawBusy = true;
                std::this_thread::sleep_for(10ms);
            }
        });
        const auto a = service().post("/api/pdf", Service::pdfBody("x", "{}"));
        // The watcher loops until this is set, so setting it after the join would wait for ever.
        done = true;
        watch.join();
        EXPECT_TRUE(sawBusy);
        EXPECT_FALSE(service().shared.busy.busy());
        if (c.error.empty()) {
            EXPECT_EQ(a.status, 200u);
        } else {
            EXPECT_EQ(a.status, 400u);
            EXPECT_EQ(errorOf(a), c.error);
            EXPECT_EQ(filesIn(home.documents()), std::vector<std::string>{});
            EXPECT_TRUE(home.opened().empty()) << "nothing opened for a failed run";
        }
    }
    // The third way out needs a Home without a browser, so it stands apart from the table. The
    // loop's own Homes are gone by now and their PATH changes undone.
    Home home;
    if (!platform::browserPath().empty()) GTEST_SKIP() << "a browser outside PATH is installed here";
    const auto a = service().post("/api/pdf", Service::pdfBody("x", "{}"));
    EXPECT_EQ(a.status, 400u);
    EXPECT_EQ(errorOf(a), documents::pdfNoBrowser);
    EXPECT_FALSE(service().shared.busy.busy());
}

TEST(PrintRoutes, AnOutputFolderThatCannotBeWrittenGivesThePdfMessages) {
    struct Case {
        const char* what;
        bool browser;
        std::string_view error;
    };
    const Case cases[] = {{"with a browser", true, documents::pdfFailed},
                          {"without a browser", false, documents::pdfNoBrowser}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Home home;
        if (!c.browser && !platform::browserPath().empty()) GTEST_SKIP() << "a browser outside PATH is installed here";
        if (c.browser) home.browser("microsoft-edge", 900);
        // A file where the documents folder should be: the output folder can never be made.
        spit(home.root() / "Documents", "x");
        const auto a = service().post("/api/pdf", Service::pdfBody("x", "{}"));
        EXPECT_EQ(a.status, 400u);
        EXPECT_EQ(errorOf(a), c.error);
        // The missing log entries show the order of work: the output file's place is secured
        // before a browser is started, so a folder problem costs no run.
        EXPECT_TRUE(home.browserRuns().empty()) << "no browser runs without a file to hold the name";
        EXPECT_FALSE(service().shared.busy.busy());
    }
}

// ---- real PDFs from Debian's Chromium ----

// A camp of three groups of six, with Hebrew names, as the sample camp has.
std::string campJson(int perGroup, const std::string& extraKid = "") {
    static const char* first[] = {"משה", "יוסף", "אברהם", "יעקב", "שמואל", "דוד", "אהרן", "נתן", "מנחם",
                                  "בנימין", "אליעזר", "יהודה", "שלמה", "חיים", "ישראל", "מאיר", "נחמן", "צבי"};
    json::array groups, kids;
    // Kid numbers run on through the groups. With six in each, the last kid of the last group is 2
    // * 6 + 5 = 17, which uses the eighteenth name once and gives the phone 050-1000017. Larger
    // camps start the names again, but the number after each name keeps it unique.
    for (int g = 0; g < 3; ++g) {
        groups.push_back(json::object{{"id", "g" + std::to_string(g)},
                                      {"name", g == 0 ? "כוכבים" : g == 1 ? "ענבים" : "אריות"},
                                      {"lead", "מדריך " + std::to_string(g)},
                                      {"color", g == 0 ? "#2c6be0" : g == 1 ? "#2fa66a" : "#d99a0c"}});
        for (int i = 0; i < perGroup; ++i) {
            const int n = g * perGroup + i;
            kids.push_back(json::object{{"id", std::string("k").append(std::to_string(n))},
                                        {"name", std::string(first[n % 18]) + " " + std::to_string(n)},
                                        {"group", std::string("g").append(std::to_string(g))},
                                        {"parent", "משפחת כהן"},
                                        {"phone1", "050-" + std::to_string(1000000 + n)}});
        }
    }
    json::object d{{"groups", groups},
                   {"kids", kids},
                   {"settings", json::object{{"name", "קייטנת הקיץ"}, {"from", "2025-07-06"}, {"to", "2025-07-17"}}}};
    std::string s = json::serialize(d);
    // The 8 is the length of "kids":[ with its quotes, so the extra kid lands first in the list.
    // It is inserted as raw text, which keeps its own escapes, and the comma after it requires
    // that perGroup be at least 1.
    if (!extraKid.empty()) s.insert(s.find("\"kids\":[") + 8, extraKid + ",");
    return s;
}

// The defaults stay when pdfinfo gives nothing, so a failed reading shows as 0 pages. Checks that
// loop over text would pass on an empty list, so the page count is checked as well.
struct PdfFacts {
    int pages = 0;
    double width = 0, height = 0;  // of the first page, in points
    std::vector<std::string> text;  // per page
};

PdfFacts factsOf(const fs::path& pdf) {
    PdfFacts f;
    const std::string info = capture("pdfinfo " + quoted(pdf));
    std::smatch m;
    if (std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)"))) f.pages = std::stoi(m[1]);
    if (std::regex_search(info, m, std::regex("Page size:\\s+([\\d.]+) x ([\\d.]+) pts"))) {
        f.width = std::stod(m[1]);
        f.height = std::stod(m[2]);
    }
    // Setting the first and last page to the same number gives the text of one page, and the final
    // dash sends it to standard output. The file is read once for each page so that tests can tell
    // what stands on which.
    for (int p = 1; p <= f.pages; ++p)
        f.text.push_back(capture("pdftotext -f " + std::to_string(p) + " -l " + std::to_string(p) + " " +
                                 quoted(pdf) + " -"));
    return f;
}

// Runs exports through the same route as the tests above, but with a real browser. It is skipped
// where the browser or the PDF tools are missing.
class PrintChromium : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/chromium") || !haveTool("pdfinfo") || !haveTool("pdftotext"))
            GTEST_SKIP() << "needs Debian's chromium and poppler-utils";
        // The Home is made only after the tools were looked up, because its constructor replaces
        // PATH with a folder that does not hold them. As an optional it is never built for a
        // skipped test.
        home_.emplace();
        // The real browser, found as the app window's browser is; pdfinfo and friends stay reachable.
        home_->set("PATH", home_->bin().string() + ":/usr/bin:/bin");
        ASSERT_EQ(platform::browserPath(), fs::path("/usr/bin/chromium"));
    }
    // Posts the request, takes the saved file's path from the answer and reads that file. A
    // refused request is recorded as a failure and gives empty facts, so the caller's page check
    // fails too and no path is read from an error body.
    PdfFacts exportPdf(const std::string& name, const std::string& request) {
        const auto a = service().post("/api/pdf", Service::pdfBody(name, request));
        EXPECT_EQ(a.status, 200u) << a.body;
        if (a.status != 200u) return {};
        return factsOf(platform::fromUtf8(std::string(json::parse(a.body).as_object().at("path").as_string())));
    }
    std::optional<Home> home_;
};

// A4 is 210 by 297 mm, about 595.3 by 841.9 points at 72 to the inch. The margin of 2 points
// allows for rounding by the browser.
bool a4Portrait(const PdfFacts& f) { return std::abs(f.width - 595) < 2 && std::abs(f.height - 842) < 2; }
bool a4Landscape(const PdfFacts& f) { return std::abs(f.width - 842) < 2 && std::abs(f.height - 595) < 2; }

TEST_F(PrintChromium, TagsOfEighteenKidsAreThreeA4PagesWithTheirHebrewNames) {
    const auto f = exportPdf("תגי שם", "{\"kind\":\"tags\",\"group\":\"*\",\"data\":" + campJson(6) + "}");
    ASSERT_EQ(f.pages, 3);
    EXPECT_TRUE(a4Portrait(f)) << f.width << " x " << f.height;
    std::string all;
    for (const auto& t : f.text) all += t;
    for (const char* name : {"משה", "יוסף", "צבי", "כוכבים", "אריות", "קייטנת"}) EXPECT_NE(all.find(name), std::string::npos) << name;
    // The credit line with the site address on every page, drawn in its margin.
    for (const auto& t : f.text) EXPECT_NE(t.find(std::string(app::siteUrl)), std::string::npos) << t;
    // Eighteen tags that leave two for the third page mean eight on each full one. This name
    // belongs to kid 0 alone, so finding it here would mean that tags were repeated or out of
    // order.
    EXPECT_EQ(f.text[2].find("משה"), std::string::npos) << "the third page holds the last two tags only";
}

TEST_F(PrintChromium, TheSheetIsLandscapeAndEveryOtherPrintoutPortrait) {
    // Twelve kids in three groups, few enough that page counts come from the layout of each
    // printout and not from overflow.
    const std::string camp = campJson(4);
    struct Case {
        const char* kind;
        int pages;
        bool landscape;
    };
    const Case cases[] = {{"sheet", 3, true}, {"lists", 3, false}, {"emergency", 1, false},
                          {"debts", 1, false}, {"receipt", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto f = exportPdf(c.kind, std::string("{\"kind\":\"") + c.kind + "\",\"kid\":\"k1\",\"data\":" + camp + "}");
        EXPECT_EQ(f.pages, c.pages);
        EXPECT_TRUE(c.landscape ? a4Landscape(f) : a4Portrait(f)) << f.width << " x " << f.height;
        for (const auto& t : f.text) EXPECT_NE(t.find(std::string(app::siteUrl)), std::string::npos);
    }
}

TEST_F(PrintChromium, ALongGroupRunsOverPagesWithTheCreditOnEach) {
    // Only the first group is asked for, kids 0 to 69 of the 210 in the camp, so more than one
    // page can come only from a single long table.
    const auto f = exportPdf("רשימות", "{\"kind\":\"lists\",\"group\":\"g0\",\"data\":" + campJson(70) + "}");
    ASSERT_GE(f.pages, 2);
    for (const auto& t : f.text) {
        EXPECT_NE(t.find(std::string(app::siteUrl)), std::string::npos);
        EXPECT_NE(t.find("טלפון נוסף"), std::string::npos) << "the header row repeats on every page";
    }
}

TEST_F(PrintChromium, MarkupInNamesPrintsAsText) {
    // Latin letters keep the brackets between them in one left-to-right run of the text.
    const std::string evil = R"({"id":"e","name":"דני x<b>y</b>z & \"q'\"","group":"g1"})";
    // The camp has one ordinary kid in each group, and the one with markup joins the second group,
    // so a single page with two names is printed.
    const auto f = exportPdf("x", "{\"kind\":\"lists\",\"group\":\"g1\",\"data\":" + campJson(1, evil) + "}");
    ASSERT_EQ(f.pages, 1);
    // The text may carry invisible direction marks around the Latin letters, which would break up
    // the searched string. They are listed as alternatives and not as a character class, because
    // this regex works on bytes and each mark is three of them.
    const std::string text = std::regex_replace(f.text[0], std::regex("\u202a|\u202b|\u202c|\u200e|\u200f"), "");
    EXPECT_NE(text.find("x<b>y</b>z"), std::string::npos) << text;
    // The name cell wraps, so the rest may stand on a line of its own: the ampersand as
    // typed, never an entity.
    EXPECT_NE(text.find("&"), std::string::npos) << text;
    EXPECT_EQ(text.find("&amp;"), std::string::npos) << text;
}

TEST_F(PrintChromium, ABodyWithoutDataGivesTheEmptyGroupLists) {
    // The request itself is null, so neither a kind nor a camp is given, and the export must still
    // succeed with one page.
    const auto f = exportPdf("ריק", "null");
    ASSERT_EQ(f.pages, 1);
    EXPECT_NE(f.text[0].find(std::string(app::siteUrl)), std::string::npos);
    EXPECT_EQ(f.text[0].find("#"), std::string::npos) << "no table at all";
}

}  // namespace
