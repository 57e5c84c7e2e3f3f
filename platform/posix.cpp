// Linux (POSIX) side of the platform layer.
#include "platform/platform.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <type_traits>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

extern char** environ;

namespace platform {
namespace fs = std::filesystem;

namespace {

bool isExecutableFile(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// The first executable called name in a folder of PATH, or empty.
fs::path findOnPath(std::string_view name) {
    const std::string path = env("PATH");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = path.substr(start, end - start);
        if (!dir.empty()) {
            fs::path candidate = fs::path(dir) / name;
            if (isExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

fs::path homeDir() {
    const std::string home = env("HOME");
    return home.empty() ? fs::path() : fs::path(home);
}

// Starts program with stdin and outputs on /dev/null; gives the child's pid or -1.
pid_t spawn(const fs::path& program, const std::vector<std::string>& args, bool ownSession) {
    std::vector<char*> argv;
    std::string arg0 = program.string();
    argv.push_back(arg0.data());
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // The child gets none of our descriptors: a browser that outlives us must not keep our
    // listening socket, or the port would stay taken with no one answering on it.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownSession) flags |= POSIX_SPAWN_SETSID;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

}  // namespace

bool randomBytes(std::span<unsigned char> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

fs::path cacheHome() {
    const std::string xdg = env("XDG_CACHE_HOME");
    if (!xdg.empty() && xdg.front() == '/') return fs::path(xdg);
    const fs::path home = homeDir();
    return home.empty() ? fs::path() : home / ".cache";
}

fs::path tempDir() {
    std::error_code ec;
    fs::path p = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : p;
}

fs::path browserPath() {
    // Plain arrays, never destroyed: a window opened from a detached thread while the process
    // ends must not read a table that exit has already freed.
    struct Browser {
        std::string_view names[2];      // on PATH
        std::string_view installed[1];  // usual install folders off PATH
    };
    static constexpr Browser browsers[] = {
        {{"microsoft-edge", "microsoft-edge-stable"}, {"/opt/microsoft/msedge/msedge"}},
        {{"chromium", "chromium-browser"}, {"/snap/bin/chromium"}},
        {{"google-chrome", "google-chrome-stable"}, {"/opt/google/chrome/chrome"}},
    };
    static_assert(std::is_trivially_destructible_v<Browser>, "exit must have nothing to free here");
    for (const auto& b : browsers) {
        for (auto name : b.names)
            if (fs::path p = findOnPath(name); !p.empty()) return p;
        for (auto path : b.installed)
            if (isExecutableFile(fs::path(path))) return fs::path(path);
    }
    return {};
}

std::vector<std::string> browserExtraArgs() {
    // Chromium refuses to start as root with its sandbox on; users of the program are not root.
    if (::geteuid() == 0) return {"--no-sandbox"};
    return {};
}

bool startDetached(const fs::path& program, const std::vector<std::string>& args, bool /*hidden*/) {
    const pid_t pid = spawn(program, args, true);
    if (pid < 0) return false;
    // Reap the child whenever it ends, so that no zombie stays behind.
    try {
        std::thread([pid] { while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {} }).detach();
    } catch (...) {
    }
    return true;
}

bool runWaited(const fs::path& program, const std::vector<std::string>& args,
               std::chrono::milliseconds limit) {
    const pid_t pid = spawn(program, args, true);
    if (pid < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool openWithDefault(const std::string& target) {
    const fs::path opener = findOnPath("xdg-open");
    return !opener.empty() && startDetached(opener, {target}, true);
}

bool canShowWindows() { return !env("DISPLAY").empty() || !env("WAYLAND_DISPLAY").empty(); }

void messageBox(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    if (!canShowWindows()) return;
    if (fs::path z = findOnPath("zenity"); !z.empty()) {
        runWaited(z, {"--info", "--title=" + caption, "--text=" + text}, std::chrono::hours(24));
    } else if (fs::path k = findOnPath("kdialog"); !k.empty()) {
        runWaited(k, {"--title", caption, "--msgbox", text}, std::chrono::hours(24));
    }
}

namespace {

// The system's words for an errno, in the form "operation path: reason".
std::unexpected<std::string> failure(const char* operation, const fs::path& path, int err) {
    return std::unexpected(std::string(operation) + " " + path.string() + ": " + std::strerror(err));
}

// The value of one KEY="value" line of user-dirs.dirs, with $HOME expanded; empty otherwise.
// The file's own rules: the value is quoted, and is either absolute or starts with $HOME.
fs::path userDir(std::string_view key) {
    const fs::path home = homeDir();
    const fs::path config = configHome();
    if (config.empty()) return {};
    std::ifstream in(config / "user-dirs.dirs");
    fs::path found;
    for (std::string line; std::getline(in, line);) {
        std::size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line.compare(i, key.size(), key) != 0) continue;
        i += key.size();
        if (i >= line.size() || line[i] != '=') continue;
        std::string value = line.substr(i + 1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        std::string path;  // backslash escapes as the shell reads them inside double quotes
        for (std::size_t k = 0; k < value.size(); ++k) {
            if (value[k] == '\\' && k + 1 < value.size()) ++k;
            path += value[k];
        }
        if (path.rfind("$HOME", 0) == 0 && (path.size() == 5 || path[5] == '/')) {
            if (home.empty()) continue;
            found = fs::path(home.string() + path.substr(5));
        } else if (!path.empty() && path.front() == '/') {
            found = fs::path(path);
        }
    }
    return found;  // the last assignment wins, as when the shell sources the file
}

std::string fileUri(const fs::path& path) {
    // Every byte but the unreserved ones and "/" is percent-encoded, so the address holds no
    // quote, comma or backslash that the D-Bus tool could read as syntax.
    static const char digits[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += digits[c >> 4];
            uri += digits[c & 15];
        }
    }
    return uri;
}

}  // namespace

fs::path configHome() {
    const std::string xdg = env("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg.front() == '/') return fs::path(xdg);
    const fs::path home = homeDir();
    return home.empty() ? fs::path() : home / ".config";
}

fs::path documentsDir() {
    if (fs::path p = userDir("XDG_DOCUMENTS_DIR"); !p.empty()) return p;
    const fs::path home = homeDir();
    return (home.empty() ? tempDir() : home) / "Documents";
}

std::string shownFolder(const fs::path& folder) {
    std::string text = folder.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    std::string home = homeDir().lexically_normal().string();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home.size() > 1 && text.starts_with(home) && (text.size() == home.size() || text[home.size()] == '/'))
        text = std::string("~").append(text, home.size());
    // Left-to-right isolate: without it the "~/" of a path inside Hebrew text shows at its far end.
    return std::string("\u2066").append(text).append("\u2069");
}

std::expected<void, std::string> makeDirs(const fs::path& folder) {
    if (folder.empty()) return {};
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return failure("mkdir", folder, ENOTDIR);
    }
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
        if (auto r = makeDirs(parent); !r) return r;
    }
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return failure("mkdir", folder, errno);
    return {};
}

std::expected<void, std::string> writeFile(const fs::path& path, std::string_view bytes, bool durable,
                                           bool exclusive) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    int fd;
    do fd = ::open(path.c_str(), flags, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return failure("open", path, errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            if (exclusive) ::unlink(path.c_str());  // ours, and incomplete
            return failure("write", path, err);
        }
        done += static_cast<std::size_t>(n);
    }
    if (durable && ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        if (exclusive) ::unlink(path.c_str());
        return failure("sync", path, err);
    }
    if (::close(fd) != 0 && errno != EINTR) {
        const int err = errno;
        if (exclusive) ::unlink(path.c_str());
        return failure("close", path, err);
    }
    return {};
}

std::optional<std::string> readFile(const fs::path& path) {
    auto text = readRegularFile(path, std::numeric_limits<std::uintmax_t>::max());
    if (!text) return std::nullopt;
    return std::move(*text);
}

// Linux has no guard of its own over the user's folders: a refusal there is an ordinary one.
std::string writeRefusal(const fs::path&) { return {}; }

std::expected<void, std::string> replaceFile(const fs::path& from, const fs::path& to, bool durable) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int err = errno;
        return std::unexpected("rename " + from.string() + " " + to.string() + ": " + std::strerror(err));
    }
    if (durable) {
        // The rename lives in the folder; without this a power cut may bring back the old name.
        fs::path folder = to.parent_path();
        if (folder.empty()) folder = ".";
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return {};
}

std::tm localTime(std::time_t t) {
    std::tm out{};
    ::localtime_r(&t, &out);
    return out;
}

void openFile(const fs::path& path) { openWithDefault(path.string()); }

void selectInFolder(const fs::path& path) {
    // The file manager's answer decides whether the folder is opened instead, so the asking
    // happens on a thread of its own and the caller goes on at once.
    auto ask = [path] {
        bool shown = false;
        if (const fs::path gdbus = findOnPath("gdbus"); !gdbus.empty()) {
            const pid_t pid = spawn(gdbus,
                                    {"call", "--session", "--dest", "org.freedesktop.FileManager1",
                                     "--object-path", "/org/freedesktop/FileManager1", "--method",
                                     "org.freedesktop.FileManager1.ShowItems", "['" + fileUri(path) + "']", ""},
                                    true);
            if (pid > 0) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                for (;;) {
                    int status = 0;
                    const pid_t r = ::waitpid(pid, &status, WNOHANG);
                    if (r == pid) {
                        shown = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                        break;
                    }
                    if (r < 0 && errno != EINTR) break;
                    if (std::chrono::steady_clock::now() >= deadline) {
                        ::kill(pid, SIGKILL);
                        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
        }
        if (!shown) openFile(path.parent_path());
    };
    try {
        std::thread(ask).detach();
    } catch (...) {
    }
}

void prepareListener(std::uintptr_t nativeSocket) {
    // As every server on Unix does: a port whose last connections linger in TIME_WAIT can be
    // bound again, while a port another program listens on still cannot.
    int on = 1;
    ::setsockopt(static_cast<int>(nativeSocket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

void tuneMemory() {
#ifdef __GLIBC__
    // glibc gives threads heaps of their own and raises the size above which blocks are mapped
    // each time a large one is freed, so a saved camp of 20 MB stays in a heap, scattered, long
    // after its request: two heaps and a fixed threshold keep the resident size flat.
    ::mallopt(M_ARENA_MAX, 2);
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

void releaseMemory() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

LockState lockFile(const fs::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return LockState::failed;
    // flock, not fcntl: its lock belongs to this open file, so even a second open in the same
    // process is refused, and closing some other descriptor of the file never drops it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? LockState::held : LockState::failed;
    }
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        ::close(fd);
        return LockState::failed;
    }
    return LockState::taken;  // the descriptor stays open, and the lock with it, until the process ends
}

std::optional<std::time_t> modifiedTime(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_mtime;
}

namespace {

// The owner of the socket whose local end is `local` and whose remote end is `remote`, asked of
// the kernel's socket diagnostics for that one socket (no walk over every socket).
std::optional<uid_t> ownerByDiag(const sockaddr_storage& local, const sockaddr_storage& remote) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return std::nullopt;
    struct {
        nlmsghdr head;
        inet_diag_req_v2 req;
    } ask{};
    ask.head.nlmsg_len = sizeof ask;
    ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.head.nlmsg_flags = NLM_F_REQUEST;
    ask.req.sdiag_family = static_cast<unsigned char>(local.ss_family);
    ask.req.sdiag_protocol = IPPROTO_TCP;
    ask.req.idiag_states = ~0u;
    ask.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (local.ss_family == AF_INET) {
        const auto& l = reinterpret_cast<const sockaddr_in&>(local);
        const auto& r = reinterpret_cast<const sockaddr_in&>(remote);
        ask.req.id.idiag_sport = l.sin_port;
        ask.req.id.idiag_dport = r.sin_port;
        std::memcpy(ask.req.id.idiag_src, &l.sin_addr, 4);
        std::memcpy(ask.req.id.idiag_dst, &r.sin_addr, 4);
    } else {
        const auto& l = reinterpret_cast<const sockaddr_in6&>(local);
        const auto& r = reinterpret_cast<const sockaddr_in6&>(remote);
        ask.req.id.idiag_sport = l.sin6_port;
        ask.req.id.idiag_dport = r.sin6_port;
        std::memcpy(ask.req.id.idiag_src, &l.sin6_addr, 16);
        std::memcpy(ask.req.id.idiag_dst, &r.sin6_addr, 16);
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<uid_t> owner;
    if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof ask)) {
        alignas(nlmsghdr) char answer[1024];
        ssize_t n;
        do n = ::recv(fd, answer, sizeof answer, 0);
        while (n < 0 && errno == EINTR);
        auto* h = reinterpret_cast<nlmsghdr*>(answer);
        if (n > 0 && NLMSG_OK(h, static_cast<unsigned>(n)) && h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg)))
            owner = static_cast<const inet_diag_msg*>(NLMSG_DATA(h))->idiag_uid;
    }
    ::close(fd);
    return owner;
}

// The same from /proc/net/tcp (or tcp6), for a kernel without socket diagnostics: the table
// names each end as the kernel prints it, the address's 32-bit words in hex, then the port.
std::optional<uid_t> ownerByTable(const sockaddr_storage& local, const sockaddr_storage& remote) {
    auto name = [](const sockaddr_storage& a) {
        char text[64];
        if (a.ss_family == AF_INET) {
            const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
            std::snprintf(text, sizeof text, "%08X:%04X", v4.sin_addr.s_addr, ntohs(v4.sin_port));
        } else {
            const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
            std::uint32_t w[4];
            std::memcpy(w, &v6.sin6_addr, 16);
            std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", w[0], w[1], w[2], w[3], ntohs(v6.sin6_port));
        }
        return std::string(text);
    };
    const std::string l = name(local), r = name(remote);
    std::ifstream in(local.ss_family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6");
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, mine, theirs, state, queues, timer, retransmits;
        unsigned long uid = 0;
        if (!(fields >> slot >> mine >> theirs >> state >> queues >> timer >> retransmits >> uid)) continue;
        if (mine == l && theirs == r) return static_cast<uid_t>(uid);
    }
    return std::nullopt;
}

}  // namespace

bool peerIsOwnUser(std::uintptr_t nativeSocket) {
    const int fd = static_cast<int>(nativeSocket);
    sockaddr_storage mine{}, peer{};
    socklen_t mineLen = sizeof mine, peerLen = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mineLen) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
        return false;
    if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6) return false;
    // The peer's socket is the one whose local end is our remote end.
    std::optional<uid_t> owner = ownerByDiag(peer, mine);
    if (!owner) owner = ownerByTable(peer, mine);
    return owner && *owner == ::geteuid();
}

std::expected<std::string, ReadFailure> readRegularFile(const fs::path& path, std::uintmax_t limit) {
    int fd;
    // Without waiting: a pipe or a device in the file's place would hold the open for good.
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        struct stat link {};
        if (err == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return std::unexpected(ReadFailure::danglingLink);
        return std::unexpected(err == ENOENT || err == ENOTDIR ? ReadFailure::missing : ReadFailure::failed);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(ReadFailure::notRegular);
    }
    if (static_cast<std::uintmax_t>(st.st_size) > limit) {
        ::close(fd);
        return std::unexpected(ReadFailure::tooLarge);
    }
    std::string text;
    try {
        // Exactly the file's size: a save renames a new file in, so this one does not grow.
        text.resize(static_cast<std::size_t>(st.st_size));
    } catch (const std::exception&) {  // out of memory: as unreadable
        ::close(fd);
        return std::unexpected(ReadFailure::failed);
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::unexpected(ReadFailure::failed);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(done);
    return text;
}

bool lockHeldElsewhere(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool held = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // A lock this process holds is on another open file of it: flock refuses that too.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) held = errno == EWOULDBLOCK;
        else ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return held;
}

std::optional<int> runWaitedStatus(const fs::path& program, const std::vector<std::string>& args,
                                   std::chrono::milliseconds limit) {
    const pid_t pid = spawn(program, args, true);
    if (pid < 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace platform
