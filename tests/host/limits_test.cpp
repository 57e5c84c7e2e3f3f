// What the host holds when a request asks for too much: the Word reader's and writer's budgets,
// the print store's bound, safe writes that fail cleanly, device names and /gosite from other sites.
#include "documents/docx.h"
#include "documents/print.h"
#include "news/news.h"
#include "service/files.h"
#include "service/http.h"
#include "service/pages.h"
#include "service/shared.h"
#include "support.h"

#include <boost/beast/http/fields.hpp>
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string docxFailed(documents::docxFailed);
const std::string invalidData(svc::invalidData);

// n copies of item, apart by commas unless told otherwise.
std::string repeated(std::string_view item, std::size_t n, std::string_view between = ",") {
    std::string out;
    out.reserve((item.size() + between.size()) * n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += between;
        out += item;
    }
    return out;
}

std::string docBody(const std::string& blocks) { return R"({"name":"x","doc":{"blocks":[)" + blocks + "]}}"; }

// A table of rows rows; the first has wide cells, the others one each.
std::string lopsidedTable(std::size_t rows, std::size_t wide) {
    return R"({"t":"table","rows":[[)" + repeated("{}", wide) + "]," + repeated("[{}]", rows - 1) + "]}";
}

// The message of reading the body and, when it reads, building it; "" for a document made.
std::string outcome(const std::string& body) {
    const auto req = documents::decodeDocx(body);
    if (!req) return req.error();
    const auto bytes = documents::makeDocx(req->doc.title, req->doc.credit, req->doc.blocks);
    return bytes ? std::string() : bytes.error();
}

TEST(WordBudget, DocumentsPastABudgetFailAsABuildOthersAsBefore) {
    // A camp of 3,000 children in one table of a dozen columns, a paragraph per cell.
    std::string camp = R"({"t":"table","head":true,"rows":[)";
    for (int r = 0; r < 3000; ++r) {
        if (r) camp += ',';
        camp += '[' + repeated(R"({"paras":[[{"text":"נועה כהן 050-1234567"}]],"shade":"F2F2F7"})", 12) + ']';
    }
    camp += "]}";
    struct Case {
        const char* what;
        std::string body;
        std::string want;
    } cases[] = {
        {"a real camp's table", docBody(camp), ""},
        {"a wrong element first", docBody("0," + repeated("{}", 1000)), invalidData},
        {"a wrong element after good ones", docBody(repeated("{}", 1000) + ",0"), invalidData},
        {"too many blocks", docBody(repeated("{}", 200'001)), docxFailed},
        {"too many runs", docBody(R"({"t":"p","runs":[)" + repeated("{}", 1'000'001) + "]}"), docxFailed},
        {"too many cell paragraphs",
         docBody(R"({"t":"table","rows":[[{"paras":[)" + repeated("[]", 1'000'001) + "]}]]}"), docxFailed},
        {"too many cells read", docBody(R"({"t":"table","rows":[[)" + repeated("{}", 500'001) + "]]}"), docxFailed},
        {"too many column widths", docBody(R"({"t":"table","widths":[)" + repeated("1", 500'001) + "]}"), docxFailed},
        // 800 rows padded to the first row's 800 cells: 640,000 cells written from a 5 KB body.
        {"short rows padded past the cells", docBody(lopsidedTable(800, 800)), docxFailed},
        {"cells of two tables together",
         docBody(lopsidedTable(500, 600) + "," + lopsidedTable(500, 600)), docxFailed},
        // Each line feed writes a line break of 37 bytes: some 300 MB of XML from 16 MB.
        {"text past the XML budget", docBody(R"({"t":"p","runs":[{"text":")" + repeated("\\n", 8'000'000, "") + "\"}]}"),
         docxFailed},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.body), c.want) << c.what;
}

// Runs outcome in a child process whose address space is capped a little above what the
// program needs, as a machine short of memory would be; gives what the child answered, or a
// note that it died.
std::string outcomeUnderCap(const std::string& body, std::size_t capBytes) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        ::close(fds[0]);
        rlimit lim{capBytes, capBytes};
        ::setrlimit(RLIMIT_AS, &lim);
        std::string said;
        try {
            said = outcome(body);
        } catch (const std::bad_alloc&) {
            said = "bad_alloc escaped";
        }
        (void)!::write(fds[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) said.append(buf, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return "the child died";
    return said;
}

std::size_t addressSpaceNow() {
    std::ifstream in("/proc/self/statm");
    std::size_t pages = 0;
    in >> pages;
    return pages * std::size_t(::sysconf(_SC_PAGESIZE));
}

TEST(WordBudget, HugeBodiesFailAsABuildWithinAGigabyte) {
    const std::size_t cap = addressSpaceNow() + (std::size_t(1) << 30);
    struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        // 38 MiB: a list of 20 million numbers where blocks belong.
        {"20 million zeros", docBody(repeated("0", 20'000'000))},
        // 18 KB: 3,000 rows padded to 3,000 cells each.
        {"a 3000 x 3000 table", docBody(lopsidedTable(3000, 3000))},
    };
    for (const auto& c : cases) EXPECT_EQ(outcomeUnderCap(c.body, cap), docxFailed) << c.what;
}

// ---- Print jobs ----

TEST(JobStoreBound, OldestJobsLeaveFirstAndNoneIsLargerThanTheStore) {
    const std::size_t bound = 10'000;
    svc::JobStore store(bound);
    const auto t0 = std::chrono::steady_clock::now();
    const std::string a = store.addJob(std::string(4000, 'a'), t0);
    const std::string b = store.addJob(std::string(4000, 'b'), t0 + 1s);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_TRUE(store.getJob(a) && store.getJob(b));
    // The third does not fit beside both: the oldest leaves, the others stay as filed.
    const std::string c = store.addJob(std::string(4000, 'c'), t0 + 2s);
    EXPECT_FALSE(store.getJob(a));
    ASSERT_TRUE(store.getJob(b));
    EXPECT_EQ(*store.getJob(b)->data, std::string(4000, 'b'));
    ASSERT_TRUE(store.getJob(c));
    EXPECT_LE(store.bytes(), bound);
    EXPECT_EQ(store.size(), 2u);

    // A job larger than the whole store is refused, and the store keeps what it held.
    const std::optional<std::string> tooLarge = std::string(bound, 'x');
    EXPECT_FALSE(store.fits(svc::JobStore::cost(tooLarge)));
    EXPECT_EQ(store.addJob(tooLarge, t0 + 3s), "");
    EXPECT_TRUE(store.getJob(b) && store.getJob(c));
    // Many tiny jobs are bounded as well.
    for (int i = 0; i < 1000; ++i) store.addJob(std::string(), t0 + 4s);
    EXPECT_LE(store.bytes(), bound);
    EXPECT_LT(store.size(), 1000u);
}

TEST(JobStoreBound, TheDefaultHoldsTensOfLargeCampsAndNoMore) {
    svc::JobStore store;
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::string> ids;
    for (int i = 0; i < 20; ++i) ids.push_back(store.addJob(std::string(19 << 20, 'd'), t0 + i * 1s));
    EXPECT_LE(store.bytes(), svc::JobStore::defaultMaxBytes);
    EXPECT_GE(store.bytes(), std::size_t(200) << 20);
    EXPECT_FALSE(store.getJob(ids.front()));
    EXPECT_TRUE(store.getJob(ids.back()));
}

// A request as the server hands it to a route.
struct FakeRequest {
    std::string path, body;
    boost::beast::http::fields fields;
    svc::Request r;
    FakeRequest(std::string where, std::string text) : path(std::move(where)), body(std::move(text)) {
        r.method = "POST";
        r.path = path;
        r.target = path;
        r.fields = &fields;
        r.readBody = [this]() -> std::expected<std::string_view, std::string> { return std::string_view(body); };
    }
    FakeRequest(const FakeRequest&) = delete;
    FakeRequest& operator=(const FakeRequest&) = delete;
};

TEST(JobStoreBound, PrintRoutesRefuseAJobLargerThanTheStore) {
    // Every member named: GCC warns (-Wextra) of those a designated initializer leaves out.
    svc::Shared shared{.token = "t", .address = {}, .activity = {}, .busy = {}, .jobs = svc::JobStore(4096), .assets = {}};
    svc::Router router;
    documents::addPrintRoutes(router, shared);
    const std::string big = R"({"name":"x","data":{"kind":")" + std::string(5000, 'k') + R"("},"parts":[]})";
    for (const char* path : {"/api/print", "/api/pdf"}) {
        FakeRequest req(path, big);
        req.fields.set("X-Token", "t");
        const svc::Response answer = router(req.r);
        EXPECT_EQ(answer.status, 400u) << path;
        const auto v = boost::json::parse(answer.body);
        EXPECT_EQ(v.at("error").as_string(), svc::jobTooLarge) << path;
        EXPECT_EQ(shared.jobs.size(), 0u) << path;
    }
}

// ---- Safe writes ----

struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("tavlinor-limits-" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

TEST(FailedSafeWrite, LeavesNoTemporaryFile) {
    TempDir dir;
    struct Case {
        const char* what;
        std::function<std::optional<test::FileSizeLimit>(const fs::path& target)> arrange;
    } cases[] = {
        // Every write into the temporary file fails as on a full disk (the file may not grow).
        {"the disk is full", [](const fs::path&) { return std::optional<test::FileSizeLimit>(std::in_place, 1024); }},
        // The rename fails: a folder with something in it stands where the file goes.
        {"the rename fails",
         [](const fs::path& target) {
             fs::create_directories(target / "inside");
             return std::optional<test::FileSizeLimit>();
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path target = dir.path / ("case" + std::to_string(++n) + ".json");
        {
            const auto limit = c.arrange(target);
            const auto done = svc::writeFileSafe(target, std::string(100'000, 'x'));
            EXPECT_FALSE(done) << c.what;
        }
        EXPECT_EQ(test::temporaries(dir.path), std::vector<std::string>{}) << c.what;
    }
    // The next write of the same file, the disk free again, goes through.
    const fs::path target = dir.path / "case1.json";
    ASSERT_TRUE(svc::writeFileSafe(target, "{}"));
    std::ifstream in(target);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "{}");
}

// ---- Names ----

TEST(DeviceNames, ZeroAndSuperscriptNumberedPortsAreDevicesToo) {
    struct Case {
        const char* title;
        const char* want;
    } cases[] = {
        {"COM0", "COM0_"},
        {"lpt0", "lpt0_"},
        {"COM\xC2\xB9", "COM\xC2\xB9_"},
        {"COM\xC2\xB2", "COM\xC2\xB2_"},
        {"com\xC2\xB3", "com\xC2\xB3_"},
        {"LPT\xC2\xB9.txt", "LPT\xC2\xB9_.txt"},
        {"LPT\xC2\xB2 .a", "LPT\xC2\xB2_ .a"},
        {"Lpt\xC2\xB3", "Lpt\xC2\xB3_"},
        {"COM9", "COM9_"},
        // Not device names: other superscripts, two digits, a word that starts alike.
        {"COM\xE2\x81\xB4", "COM\xE2\x81\xB4"},  // superscript four
        {"COM\xC2\xB9\xC2\xB9", "COM\xC2\xB9\xC2\xB9"},
        {"LPT00", "LPT00"},
        {"COMMA", "COMMA"},
    };
    for (const auto& c : cases) EXPECT_EQ(svc::safeName(c.title, "Tavlinor"), c.want) << c.title;
}

// ---- /gosite ----

TEST(GoSite, OnlyTheProgramsOwnOriginOrItsTokenMayAsk) {
    svc::Shared shared;
    shared.token = "t0ken";
    svc::Router router;
    news::addRoutes(router, shared);
    // Sec-Fetch-Site as the browser sends it, and the token header; every one is refused.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"cross-site", ""}, {"Cross-Site", ""}, {"same-site", ""}, {"same-site", "t0ken"},
        {"", ""}, {"", "wrong"}, {"anything", ""}};
    for (const auto& [site, token] : refused) {
        FakeRequest req("/gosite", "");
        req.r.method = "GET";
        if (!site.empty()) req.fields.set("Sec-Fetch-Site", site);
        if (!token.empty()) req.fields.set("X-Token", token);
        const svc::Response answer = router(req.r);
        EXPECT_EQ(answer.status, 403u) << site << " " << token;
        EXPECT_EQ(answer.body, "forbidden\n") << site << " " << token;
    }
}

}  // namespace
