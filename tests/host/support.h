// Test helpers: raw HTTP exchanges over loopback sockets and an in-process server.
#pragma once

#include "service/http.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace test {
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

struct Answer {
    unsigned status = 0;
    std::string body;
    http::fields headers;
    bool keepAlive = false;
};

// A blocking client connection to 127.0.0.1:port.
class Conn {
public:
    explicit Conn(unsigned short port) : socket_(ioc_) {
        socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    }
    // Sends bytes; a server that answers and closes early (a body it refuses) is no error here.
    void send(std::string_view bytes) {
        boost::system::error_code ec;
        asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), ec);
    }
    // Reads one answer; nothing when the server closed the connection instead.
    std::optional<Answer> read(bool head = false) {
        http::response_parser<http::string_body> p;
        p.body_limit(boost::none);
        p.skip(head);
        boost::beast::error_code ec;
        http::read(socket_, buffer_, p, ec);
        if (ec) return std::nullopt;
        Answer a;
        a.status = p.get().result_int();
        a.body = p.get().body();
        a.headers = p.get().base();
        a.keepAlive = p.get().keep_alive();
        return a;
    }
    // True when the server has closed its side (reads end of stream or reset).
    bool closedByServer() {
        char c;
        boost::beast::error_code ec;
        socket_.read_some(asio::buffer(&c, 1), ec);
        return ec == asio::error::eof || ec == asio::error::connection_reset;
    }
    tcp::socket& socket() { return socket_; }

private:
    asio::io_context ioc_;
    tcp::socket socket_;
    boost::beast::flat_buffer buffer_;
};

// Environment variables set for a while and put back as they were (or unset) when it ends.
class Env {
public:
    Env() = default;
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;
    ~Env() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const std::string& value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// A test of its own user: home, config and cache folders under a fresh temporary root, found
// by the host through the environment, which is put back and the root removed afterwards.
class UserFolders : public ::testing::Test {
protected:
    std::filesystem::path root, home, config, cache;
    Env env;

    void setVar(const char* name, const std::string& value) { env.set(name, value); }
    void SetUp() override {
        static int n = 0;
        root = std::filesystem::temp_directory_path() /
               ("tavlinor-test-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
        std::filesystem::remove_all(root);
        home = root / "home";
        config = root / "config";
        cache = root / "cache";
        std::filesystem::create_directories(home);
        setVar("HOME", home.string());
        setVar("XDG_CONFIG_HOME", config.string());
        setVar("XDG_CACHE_HOME", cache.string());
    }
    void TearDown() override {
        std::error_code ec;
        // A test may take rights away from the root; removal needs them back.
        std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path dataDir() const { return config / "Zemrodalin"; }
};

// Polls done every 20 ms until it holds or limit passes; true when it held. For what another
// process does in its own time (a started program writing down its start): a fixed sleep is
// either too short under load or wasted time.
template <class F>
bool waitUntil(F&& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A stand-in for a program the host starts (a browser, xdg-open, gdbus), as a shell script:
// it appends to log how it was started, as wine's stand-ins do: its name, one argument a line,
// then a line "--". The record is built first and appended by one printf, so the records of
// two starts never mix. then is shell text run after that (an exit status, say).
inline std::string launchFake(std::string_view name, const std::string& log, std::string_view then = "") {
    return "#!/bin/sh\nr='" + std::string(name) + "'\nfor a in \"$@\"; do r=\"$r\n$a\"; done\n" +
           "printf '%s\\n--\\n' \"$r\" >> '" + log + "'\n" + std::string(then);
}

// The whole records of a launch log in the stand-ins' form, each with its end line "--" (no
// argument the host passes is "--"). A record still being written, with no end line yet, is
// left out: a reader may see the log at any moment of a write.
inline std::vector<std::string> launchRecords(std::string_view log) {
    std::vector<std::string> records;
    std::size_t start = 0;
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = log.find('\n', at);
        if (end == std::string_view::npos) break;
        if (log.substr(at, end - at) == "--") {
            records.emplace_back(log.substr(start, end + 1 - start));
            start = end + 1;
        }
        at = end + 1;
    }
    return records;
}

// While it lives, no file of this process grows past bytes: a write beyond fails (EFBIG) as
// on a full disk, even as root, whatever name the file has.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
        rlimit lower = saved_;
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
};

// The names in folder that end in ".tmp": what safe writes leave when they do not clean up.
inline std::vector<std::string> temporaries(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().ends_with(".tmp")) out.push_back(it->path().filename().string());
    return out;
}

inline std::string hostLine(unsigned short port) { return "127.0.0.1:" + std::to_string(port); }

// One full request on a fresh connection.
inline std::optional<Answer> request(unsigned short port, const std::string& method, const std::string& target,
                                     const std::string& token = "", const std::string& body = "",
                                     const std::string& host = "") {
    Conn c(port);
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: " + (host.empty() ? hostLine(port) : host) +
                      "\r\nConnection: close\r\n";
    if (!token.empty()) req += "X-Token: " + token + "\r\n";
    if (!body.empty() || method == "POST") req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    c.send(req);
    return c.read(method == "HEAD");
}

// Serves handler on a port the system picks, for the rest of the test program.
inline unsigned short serveInBackground(svc::Handler handler, svc::ServeOptions options = {}) {
    // Never destroyed: the server's threads run it until the process ends.
    static auto& ioc = *new asio::io_context;
    auto* acceptor = new tcp::acceptor(ioc, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const unsigned short port = acceptor->local_endpoint().port();
    std::thread([acceptor, h = std::move(handler), o = std::move(options)]() mutable {
        svc::serve(*acceptor, std::move(h), std::move(o));
    }).detach();
    return port;
}

}  // namespace test
