// The HTTP server in process: svc::serve on a port the system picks, with a small route table
// behind the real Host check and API guard. Each input is written over one connection as it
// is ("@H" stands for the right Host value and "@T" for the token, so inputs can reach the
// routes), the writing side is closed and the answer read to its end.
// Checks: the process survives; what comes back is nothing but whole HTTP answers; the server
// still answers a fresh request after every input.
#include "check.h"
#include "service/app.h"
#include "service/http.h"
#include "service/json.h"

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef";
std::string address;
unsigned short port = 0;

svc::Handler routes(app::Activity& activity) {
    svc::Router router;
    router.add("/", [](svc::Request& r) {
        if (r.path != "/") return svc::notFound();
        return svc::htmlPage(std::string("<!doctype html><p>page</p>"));
    });
    router.add("/alive", [](svc::Request&) { return svc::noContent(); });
    // Reads its body through the shared decoder and answers with what it read.
    router.add("/api/echo", svc::apiGuard(token, [](svc::Request& r) -> svc::OpResult {
                   const auto body = r.readBody();
                   if (!body) return std::unexpected(body.error());
                   std::string name;
                   if (auto ok = svc::decodeBody(*body, {{"name", &name}}); !ok) return std::unexpected(ok.error());
                   boost::json::object o;
                   o["name"] = name;
                   o["query"] = r.queryValue("q");
                   return svc::JsonText::of(o);
               }));
    // A route whose operation throws: the server must close that connection only.
    router.add("/api/throw", svc::apiGuard(token, [](svc::Request&) -> svc::OpResult {
                   throw std::runtime_error("thrown by a route");
               }));
    return svc::hostCheck(address, activity, std::move(router));
}

std::string substituted(std::string_view input) {
    std::string out;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '@' && i + 1 < input.size() && (input[i + 1] == 'H' || input[i + 1] == 'T')) {
            out += input[i + 1] == 'H' ? address : token;
            ++i;
        } else {
            out += input[i];
        }
    }
    return out;
}

// Sends the bytes on a fresh connection, closes the writing side and reads to the end.
std::string exchange(const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    FUZZ_CHECK(fd >= 0, "no socket");
    timeval limit{20, 0};  // far past any deadline of the server: a hang is a finding
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The engine's own timer signals interrupt these calls now and then; an interrupted call is
    // no answer of the server's, so it is waited for or made again.
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (rc != 0 && errno == EINTR) {
        pollfd p{fd, POLLOUT, 0};
        while (::poll(&p, 1, 20000) < 0 && errno == EINTR) {
        }
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        rc = err ? -1 : 0;
    }
    if (rc != 0) {
        std::perror("connect");
        FUZZ_CHECK(false, "the server takes no connection");
    }
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the server may close early (an answer such as 431 ends the connection)
        sent += std::size_t(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            ::close(fd);
            FUZZ_CHECK(false, "the server neither answered nor closed within 20 s");
        }
        if (n <= 0) break;  // the end, or a reset after the answer
        answer.append(buf, std::size_t(n));
    }
    ::close(fd);
    return answer;
}

// The methods of the whole requests at the start of input, in order, as a server reads them.
std::vector<std::string> requestMethods(std::string_view input, std::string_view& rest) {
    std::vector<std::string> methods;
    while (!input.empty()) {
        http::request_parser<http::string_body> parser;
        parser.eager(true);
        parser.body_limit(boost::none);
        parser.header_limit(std::uint32_t(-1));
        boost::beast::error_code ec;
        std::size_t used = 0;
        try {
            used = parser.put(asio::buffer(input.data(), input.size()), ec);
        } catch (const std::length_error&) {
            break;  // a field past Beast's store: the server refuses that request (431)
        }
        if (ec || !parser.is_done()) break;
        methods.emplace_back(parser.get().method_string());
        input.remove_prefix(used);
    }
    rest = input;
    return methods;
}

// The length of the whole HTTP answer at the start of text, or 0 when there is none. An
// answer to HEAD (skip) has no body though it may say how long one would be.
std::size_t answerLength(std::string_view text, bool skip, unsigned& status) {
    http::response_parser<http::string_body> parser;
    parser.eager(true);
    parser.body_limit(boost::none);
    parser.header_limit(std::uint32_t(-1));
    parser.skip(skip);
    boost::beast::error_code ec;
    std::size_t used = 0;
    try {
        used = parser.put(asio::buffer(text.data(), text.size()), ec);
    } catch (const std::length_error&) {
        return 0;  // a field past Beast's store: no answer the server writes
    }
    if (!ec && !parser.is_done() && used == text.size()) parser.put_eof(ec);  // ends with the connection
    if (ec || !parser.is_done()) return 0;
    status = parser.get().result_int();
    return used;
}

// True when text is a sequence of whole HTTP answers. The request an answer belongs to is
// known by counting (an interim 1xx answer belongs to the request after it). An answer past the
// whole requests (to one cut short or refused) may or may not carry a body when that request
// starts with HEAD: the server may have read the method, or refused the request before.
bool wholeAnswers(std::string_view text, std::string_view input) {
    std::string_view rest;
    const std::vector<std::string> methods = requestMethods(input, rest);
    std::size_t index = 0;
    while (!text.empty()) {
        unsigned status = 0;
        std::size_t used = 0;
        if (index < methods.size()) {
            used = answerLength(text, methods[index] == "HEAD", status);
        } else {
            used = answerLength(text, false, status);
            if (!used && rest.starts_with("HEAD")) used = answerLength(text, true, status);
        }
        if (!used) {
            std::fprintf(stderr, "answer %zu does not parse at: %.80s\n", index, std::string(text).c_str());
            return false;
        }
        if (status >= 200) ++index;
        text.remove_prefix(used);
    }
    return true;
}

std::size_t openDescriptors() {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Never destroyed: the server's threads still run them when the process ends.
    static auto* ioc = new asio::io_context;
    static auto* activity = new app::Activity;
    static auto* acceptor = new tcp::acceptor(*ioc, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    port = acceptor->local_endpoint().port();
    address = "127.0.0.1:" + std::to_string(port);
    std::thread([] { svc::serve(*acceptor, routes(*activity)); }).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string input = substituted(asText(data, size));
    const std::string answer = exchange(input);
    FUZZ_CHECK(wholeAnswers(answer, input), "the server sent what is not HTTP");

    const std::string alive = exchange("GET /alive HTTP/1.1\r\nHost: " + address + "\r\nConnection: close\r\n\r\n");
    if (!alive.starts_with("HTTP/1.1 204"))
        std::fprintf(stderr, "a fresh request got %zu bytes (%zu descriptors open): %.200s\n", alive.size(),
                     openDescriptors(), alive.c_str());
    FUZZ_CHECK(alive.starts_with("HTTP/1.1 204"), "the server no longer answers");
    return 0;
}
