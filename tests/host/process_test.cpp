// The real executable, for what only a whole process shows: the single-instance hand-off,
// replacing another version, a foreign holder of the port, the idle end and exit status 0.
// These tests use 127.0.0.1:47952 and run one at a time.
// With TAVLINOR_TARGET=windows they test TAVLINOR_EXE (tavlinor.exe) under wine, started by
// scripts/wine/run-exe.sh, whose stand-in Edge writes the same launch log as the fake here.
#include "host/instance.h"
#include "support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr unsigned short defaultPort = 47952;

const bool underWine = [] {
    const char* t = std::getenv("TAVLINOR_TARGET");
    return t && std::string_view(t) == "windows";
}();

// The program under test: the build's own, or the one TAVLINOR_EXE names.
const std::string exePath = [] {
    const char* e = std::getenv("TAVLINOR_EXE");
    return std::string(e && *e ? e : TAVLINOR_EXE);
}();

// How much later than a native start a start may be seen: wine starts its wineserver first
// (and prepares its prefix once per machine).
const auto startAllowance = underWine ? std::chrono::milliseconds(60s) : std::chrono::milliseconds(0);
// How long a copy asked to quit may take to end (wine ends its processes a little later).
const auto quitLimit = underWine ? std::chrono::milliseconds(10s) : std::chrono::milliseconds(3s);

std::string readFile(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

using test::waitUntil;

// Per-user folders in a temporary folder, and a PATH whose only browser is a fake one that
// writes down the arguments it was started with.
struct Sandbox {
    fs::path root;
    Sandbox() {
        root = fs::temp_directory_path() / ("tavlinor-proc-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(Clock::now().time_since_epoch().count()));
        fs::create_directories(root / "bin");
        for (const char* name : {"chromium", "xdg-open"}) {
            const fs::path script = root / "bin" / name;
            std::ofstream(script) << test::launchFake(name, (root / "launches.log").string());
            fs::permissions(script, fs::perms::owner_all);
        }
    }
    ~Sandbox() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string launches() const { return readFile(root / "launches.log"); }
    // The whole records of the launch log: a started program writes its own in its own time.
    std::vector<std::string> records() const { return test::launchRecords(launches()); }
    // What wine wrote while the program ran (under wine only).
    std::string wineOutput() const { return underWine ? readFile(root / "wine.log") : std::string(); }
    // The addresses app windows were opened on, in order, from whole records only.
    std::vector<std::string> windows() const {
        std::vector<std::string> out;
        for (const auto& record : records()) {
            std::istringstream in(record);
            for (std::string line; std::getline(in, line);)
                if (line.rfind("--app=", 0) == 0) out.push_back(line.substr(6));
        }
        return out;
    }
};

// The program's data folder in the sandbox (AppData\Roaming under wine).
fs::path dataFolder(const Sandbox& box) {
    return underWine ? box.root / "home" / "AppData" / "Roaming" / "Zemrodalin" : box.root / "config" / "Zemrodalin";
}

// A started copy of the program; killed at the end of the test if it is still there.
struct Process {
    pid_t pid = -1;
    std::optional<int> status;

    explicit Process(const Sandbox& box, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> env;
        std::vector<std::string> args;
        if (underWine) {
            // The wrapper and wine need the system's tools; the program sees only its prefix.
            env = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + (box.root / "home").string(),
                   "TAVLINOR_WINE_HOME=" + (box.root / "home").string(),
                   "TAVLINOR_WINE_LOG=" + (box.root / "wine.log").string(),
                   "TAVLINOR_LAUNCH_LOG=" + (box.root / "launches.log").string(), "TAVLINOR_LAUNCH_FORMAT=lines"};
            for (const char* keep : {"TMPDIR", "TAVLINOR_WINE_CACHE", "WINEPREFIX", "LANG"})
                if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
            args = {TAVLINOR_WINE_RUN, exePath};
        } else {
            env = {"PATH=" + (box.root / "bin").string(), "HOME=" + (box.root / "home").string(),
                   "XDG_CACHE_HOME=" + (box.root / "cache").string(),
                   "XDG_CONFIG_HOME=" + (box.root / "config").string()};
            args = {exePath};
        }
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> envp, argv;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Like any program started from a desktop: none of this test's sockets are inherited.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        // A process group of its own, so that wine's processes are ended with it.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        if (posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() {
        if (pid > 0 && !status) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The exit status, once the process has ended within limit.
    std::optional<int> exited(std::chrono::milliseconds limit) {
        waitUntil([&] {
            int st = 0;
            if (!status && ::waitpid(pid, &st, WNOHANG) == pid) status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status.has_value();
        }, limit);
        return status;
    }
};

std::optional<test::Answer> get(unsigned short port, const std::string& target, const std::string& token = "") {
    try {
        return test::request(port, "GET", target, token);
    } catch (...) {
        return std::nullopt;
    }
}

host::Holder holderOn(unsigned short port) {
    const auto a = get(port, "/");
    return a ? host::readHolder(a->body) : host::Holder{};
}

unsigned short portOf(const std::string& url) {
    const auto colon = url.rfind(':');
    return static_cast<unsigned short>(std::stoi(url.substr(colon + 1)));
}

// A stand-in holder of the default port: answers every GET with page and notes every request.
struct FakeHolder {
    std::string page;
    std::atomic<bool> quitAsked{false};
    std::string quitToken, quitBody;
    std::mutex lock;
    boost::asio::io_context ioc;
    std::unique_ptr<test::tcp::acceptor> acceptor;
    std::thread thread;
    bool leaveOnQuit;

    int lockFd = -1;

    // With box, it also holds that user's instance lock naming the default port, as a copy of
    // the program does (flock as the Linux program takes it; a record lock on the far byte
    // that the Windows program locks, as wine keeps it).
    FakeHolder(std::string pageText, bool leave, const Sandbox* box = nullptr)
        : page(std::move(pageText)), leaveOnQuit(leave) {
        if (box) {
            fs::create_directories(dataFolder(*box));
            lockFd = ::open((dataFolder(*box) / "instance.lock").c_str(), O_RDWR | O_CREAT, 0644);
            const std::string port = std::to_string(defaultPort);
            if (lockFd < 0 || ::write(lockFd, port.data(), port.size()) != static_cast<ssize_t>(port.size()) ||
                ::flock(lockFd, LOCK_EX | LOCK_NB) != 0)
                throw std::runtime_error("the stand-in cannot take the instance lock");
            struct flock far {};
            far.l_type = F_WRLCK;
            far.l_whence = SEEK_SET;
            far.l_start = static_cast<off_t>(0x40000000LL) << 32;
            far.l_len = 1;
            ::fcntl(lockFd, F_SETLK, &far);
        }
        acceptor = std::make_unique<test::tcp::acceptor>(ioc);
        const test::tcp::endpoint ep(boost::asio::ip::address_v4::loopback(), defaultPort);
        acceptor->open(ep.protocol());
        acceptor->set_option(boost::asio::socket_base::reuse_address(true));
        acceptor->bind(ep);
        acceptor->listen();
        thread = std::thread([this] { loop(); });
    }
    ~FakeHolder() {
        unlock();
        stop();
        thread.join();
    }
    void stop() {
        boost::system::error_code ec;
        ::shutdown(acceptor->native_handle(), SHUT_RDWR);
    }
    // Lets go of the lock, as a copy that ends does.
    void unlock() {
        if (lockFd >= 0) ::close(lockFd);
        lockFd = -1;
    }
    void loop() {
        for (;;) {
            boost::system::error_code ec;
            test::tcp::socket s = acceptor->accept(ec);
            if (ec) return;
            boost::beast::flat_buffer buf;
            test::http::request<test::http::string_body> req;
            test::http::read(s, buf, req, ec);
            if (ec) continue;
            test::http::response<test::http::string_body> res{test::http::status::ok, 11};
            const bool quit = req.target() == "/api/quit";
            res.body() = quit ? "{\"ok\":true}\n" : page;
            res.prepare_payload();
            res.keep_alive(false);
            test::http::write(s, res, ec);
            if (quit) {
                std::lock_guard g(lock);
                quitToken = std::string(req["X-Token"]);
                quitBody = req.body();
                quitAsked = true;
                if (leaveOnQuit) {
                    unlock();
                    acceptor->close(ec);
                    return;
                }
            }
        }
    }
};

std::vector<std::string> expectedWindowArgs(const Sandbox& box, const std::string& url) {
    // Under wine LocalAppData is H:\AppData\Local, drive H: being the sandbox's home.
    std::vector<std::string> args = {underWine ? "msedge" : "chromium",
                                     "--app=" + url,
                                     "--user-data-dir=" + (underWine ? std::string("H:\\AppData\\Local\\Zemrodalin\\window")
                                                                   : (box.root / "cache" / "Zemrodalin" / "window").string()),
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-features=Translate",
                                     "--autoplay-policy=no-user-gesture-required",
                                     "--window-size=1400,900"};
    if (::geteuid() == 0 && !underWine) args.push_back("--no-sandbox");
    args.push_back("--");
    return args;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(Process, ASecondCopyOfTheSameVersionOpensAWindowOnTheFirstAndEndsAtOnce) {
    Sandbox box;
    Process first(box);
    ASSERT_TRUE(waitUntil([&] { return holderOn(defaultPort).ours; }, 5s + startAllowance))
        << "the first copy does not serve" << box.wineOutput();
    const std::string url = "http://127.0.0.1:47952/";
    // The window is opened by a program started without waiting for it: it writes down its
    // start a moment later (under wine, noticeably later, and later still under load).
    const auto launchLimit = 10s + startAllowance / 4;
    ASSERT_TRUE(waitUntil([&] { return box.windows().size() == 1; }, launchLimit)) << box.launches();
    EXPECT_EQ(lines(box.records().at(0)), expectedWindowArgs(box, url));
    const std::string token = holderOn(defaultPort).token;

    Process second(box);
    EXPECT_EQ(second.exited(5s + startAllowance / 4), 0);
    EXPECT_TRUE(waitUntil([&] { return box.windows().size() >= 2; }, launchLimit)) << box.launches();
    EXPECT_EQ(box.windows(), (std::vector<std::string>{url, url}));
    if (const auto records = box.records(); records.size() >= 2) {
        EXPECT_EQ(lines(records[1]), expectedWindowArgs(box, url));
    }
    EXPECT_FALSE(first.exited(0ms)) << "the first copy ended";
    const auto ping = get(defaultPort, "/api/ping", token);
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->status, 200u);

    ASSERT_TRUE(get(defaultPort, "/api/quit", token));
    EXPECT_EQ(first.exited(quitLimit), 0);
}

TEST(Process, AForeignHolderOrACopyWithoutTokenSendsTheProgramToAPickedPort) {
    for (const std::string& page : {std::string("<html><body>someone else</body></html>"),
                                   std::string(R"(<html data-app="Otherthing" data-version="1.0.0">)"),
                                   std::string(R"(<html data-app="Zemrodalin" data-version="0.5.0"><script>var TOKEN = "";)"),
                                   // The program's own markers and a token, but not this user's lock: another
                                   // user's copy, or a program that shows the markers, gets neither the hand-off
                                   // nor a quit request.
                                   std::string(R"(<html data-app="Zemrodalin" data-version="1.0.0"><script>var TOKEN = "0123456789abcdef0123456789abcdef0123456789abcdef";)"),
                                   std::string(R"(<html data-app="Zemrodalin" data-version="0.9.0"><script>var TOKEN = "0123456789abcdef0123456789abcdef0123456789abcdef";)")}) {
        Sandbox box;
        FakeHolder holder(page, true);
        Process p(box);
        ASSERT_TRUE(waitUntil([&] { return box.windows().size() == 1; }, 5s + startAllowance)) << page << box.wineOutput();
        const std::string url = box.windows().front();
        const unsigned short port = portOf(url);
        EXPECT_NE(port, defaultPort);
        EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(port) + "/");
        const host::Holder h = holderOn(port);
        ASSERT_TRUE(h.ours);
        EXPECT_EQ(h.version, "1.0.0");
        EXPECT_FALSE(holder.quitAsked) << "a holder that is not a copy with a token was asked to quit";
        ASSERT_TRUE(get(port, "/api/quit", h.token));
        EXPECT_EQ(p.exited(quitLimit), 0);
    }
}

TEST(Process, ACopyOfAnotherVersionIsAskedToQuitAndReplacedOnTheDefaultPort) {
    Sandbox box;
    const std::string oldToken = "0123456789abcdef0123456789abcdef0123456789abcdef";
    FakeHolder old(R"(<html lang="he" data-app="Zemrodalin" data-version="0.9.0"><script>var TOKEN = ")" + oldToken +
                       "\";</script>",
                   true, &box);
    Process p(box);
    ASSERT_TRUE(waitUntil([&] { return box.windows().size() == 1; }, 8s + startAllowance))
        << box.launches() << " quit asked: " << old.quitAsked << box.wineOutput();
    EXPECT_TRUE(old.quitAsked);
    {
        std::lock_guard g(old.lock);
        EXPECT_EQ(old.quitToken, oldToken);
        EXPECT_EQ(old.quitBody, "{}");
    }
    EXPECT_EQ(box.windows().front(), "http://127.0.0.1:47952/");
    const host::Holder h = holderOn(defaultPort);
    EXPECT_TRUE(h.ours);
    EXPECT_EQ(h.version, "1.0.0");
    EXPECT_NE(h.token, oldToken);
    ASSERT_TRUE(get(defaultPort, "/api/quit", h.token));
    EXPECT_EQ(p.exited(quitLimit), 0);
}

TEST(Process, ACopyThatHoldsTheLockAndDoesNotLeaveIsWaitedForThenTheNewCopyEndsWithoutAWindow) {
    Sandbox box;
    FakeHolder stubborn(R"(<html data-app="Zemrodalin" data-version="2.0.0"><script>var TOKEN = "abcdef";)", false, &box);
    const auto start = Clock::now();
    Process p(box);
    // Ten seconds for the default port, ten for the lock, then the message that it does not answer.
    EXPECT_EQ(p.exited(30s + startAllowance), 0) << box.wineOutput();
    EXPECT_GE(Clock::now() - start, 18s) << "the new copy gave up before 40 tries of 250 ms, twice";
    EXPECT_TRUE(stubborn.quitAsked);
    EXPECT_EQ(box.windows(), std::vector<std::string>{}) << "a second copy of the same user served";
}

// What a process of the given user receives for a page request on a fresh connection to
// 127.0.0.1:port: the bytes it read before the server closed (a child process that becomes
// that user first; only root can become another user).
std::string bytesReadAs(uid_t uid, unsigned short port) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(3);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) ::_exit(4);
        const std::string ask = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
        (void)::write(fd, ask.data(), ask.size());
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) (void)::write(pipeFds[1], buf, static_cast<std::size_t>(n));
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int st = 0;
    ::waitpid(child, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return "child failed " + std::to_string(st);
    return got;
}

TEST(Process, AnotherUsersProcessGetsNothingTheProgramsOwnUserGetsThePage) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can connect as another user";
    if (underWine) GTEST_SKIP() << "under wine a Linux process has no Windows owner to compare";
    Sandbox box;
    Process p(box);
    ASSERT_TRUE(waitUntil([&] { return holderOn(defaultPort).ours; }, 5s + startAllowance));
    // nobody's request is closed unread, many times over; root's (the program's user) is served.
    for (int round = 0; round < 5; ++round) EXPECT_EQ(bytesReadAs(65534, defaultPort), "") << round;
    const std::string own = bytesReadAs(0, defaultPort);
    EXPECT_NE(own.find("var TOKEN = \""), std::string::npos) << own.substr(0, 200);
    EXPECT_NE(readFile(box.root / "config" / "Zemrodalin" / "tavlinor.log").find("connection refused: not this user's"),
              std::string::npos);
    const std::string token = holderOn(defaultPort).token;
    ASSERT_TRUE(get(defaultPort, "/api/quit", token));
    EXPECT_EQ(p.exited(quitLimit), 0);
}

TEST(Process, TwoDraftsAtTheSameMomentAreBothStoredWholeOneAfterTheOther) {
    Sandbox box;
    Process p(box);
    ASSERT_TRUE(waitUntil([&] { return holderOn(defaultPort).ours; }, 5s + startAllowance)) << box.wineOutput();
    const std::string token = holderOn(defaultPort).token;
    const std::string closing = "{\"who\":\"closing window\",\"pad\":\"" + std::string(300'000, 'c') + "\"}";
    const std::string clear = "null";
    for (int round = 0; round < 40; ++round) {
        std::optional<test::Answer> a, b;
        std::thread one([&] { a = test::request(defaultPort, "POST", "/api/draft", token, closing); });
        std::thread two([&] { b = test::request(defaultPort, "POST", "/api/draft", token, clear); });
        one.join();
        two.join();
        ASSERT_TRUE(a && b) << round;
        ASSERT_EQ(a->body, "{\"ok\":true}\n") << round;
        ASSERT_EQ(b->body, "{\"ok\":true}\n") << round;
        const std::string stored = readFile(dataFolder(box) / "draft.json");
        ASSERT_TRUE(stored == closing || stored == clear) << round << ": " << stored.size() << " bytes";
    }
    EXPECT_EQ(test::temporaries(dataFolder(box)), std::vector<std::string>{});
    ASSERT_TRUE(get(defaultPort, "/api/quit", token));
    EXPECT_EQ(p.exited(quitLimit), 0);
}

TEST(Process, AQuitLetsASaveThatHasBegunFinishBeforeTheProcessEnds) {
    Sandbox box;
    Process p(box);
    ASSERT_TRUE(waitUntil([&] { return holderOn(defaultPort).ours; }, 5s + startAllowance)) << box.wineOutput();
    const std::string token = holderOn(defaultPort).token;
    const std::string camp = "{\"kids\":[],\"pad\":\"" + std::string(1 << 20, 'k') + "\"}";
    // The save's head and half its body are in when the quit comes; the rest follows a second later.
    test::Conn save(defaultPort);
    save.send("POST /api/data HTTP/1.1\r\nHost: 127.0.0.1:47952\r\nX-Token: " + token +
              "\r\nConnection: close\r\nContent-Length: " + std::to_string(camp.size()) + "\r\n\r\n" +
              camp.substr(0, camp.size() / 2));
    std::this_thread::sleep_for(200ms);
    const auto quit = get(defaultPort, "/api/quit", token);
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->status, 200u);
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(p.exited(0ms)) << "the process ended with a save under way";
    save.send(camp.substr(camp.size() / 2));
    const auto saved = save.read();
    ASSERT_TRUE(saved) << "the save was cut off";
    EXPECT_EQ(saved->body, "{\"ok\":true}\n");
    EXPECT_EQ(p.exited(quitLimit), 0);
    EXPECT_TRUE(readFile(dataFolder(box) / "data.json") == camp);
    const std::string log = readFile(dataFolder(box) / "tavlinor.log");
    EXPECT_NE(log.find("start: version 1.0.0, port 47952"), std::string::npos) << log;
    EXPECT_NE(log.find("end: asked to quit"), std::string::npos) << log;
}

// "--quit", as the installer and the uninstaller run it: the copy serving this user leaves, on
// the default port or on the one it had to pick, and only then does --quit end; a foreign
// holder of the default port is never asked; with no copy running it ends at once.
TEST(Process, QuitEndsTheRunningCopyWhereverItServesAndWaitsForIt) {
    for (const bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "a foreign holder on the default port" : "the copy on the default port");
        Sandbox box;
        std::optional<FakeHolder> other;
        if (foreign) other.emplace("<html><body>someone else</body></html>", true);
        Process running(box);
        ASSERT_TRUE(waitUntil([&] { return box.windows().size() == 1; }, 8s + startAllowance)) << box.wineOutput();
        const unsigned short port = portOf(box.windows().front());
        EXPECT_EQ(port != defaultPort, foreign);
        ASSERT_TRUE(holderOn(port).ours);

        Process quit(box, {"--quit"});
        EXPECT_EQ(quit.exited(15s + startAllowance), 0) << box.wineOutput();
        // Ended before --quit did: the program file is free for the installer.
        EXPECT_TRUE(running.exited(underWine ? 5s : 100ms).has_value()) << "--quit ended before the copy did";
        EXPECT_FALSE(holderOn(port).ours);
        if (other) {
            EXPECT_FALSE(other->quitAsked) << "a foreign program was asked to quit";
        }
        EXPECT_EQ(box.windows().size(), 1u) << "--quit opened a window";
    }
    Sandbox box;
    const auto start = Clock::now();
    Process quit(box, {"--quit"});
    EXPECT_EQ(quit.exited(5s + startAllowance), 0);
    EXPECT_LT(Clock::now() - start, 3s + startAllowance);
    EXPECT_EQ(box.launches(), "") << "with no copy running, --quit started nothing";
}

TEST(Process, EndsByItselfBetween45And50SecondsAfterTheLastRequest) {
    Sandbox box;
    Process p(box);
    ASSERT_TRUE(waitUntil([&] { return holderOn(defaultPort).ours; }, 5s + startAllowance)) << box.wineOutput();
    // A wrong Host does not count as a window alive; the last good request does.
    ASSERT_TRUE(get(defaultPort, "/alive"));
    const auto last = Clock::now();
    std::this_thread::sleep_for(20s);
    ASSERT_TRUE(test::request(defaultPort, "GET", "/alive", "", "", "localhost:47952"));
    EXPECT_EQ(p.exited(60s), 0);
    const auto quiet = Clock::now() - last;
    EXPECT_GE(quiet, 45s);
    EXPECT_LE(quiet, 51s);
}

}  // namespace
