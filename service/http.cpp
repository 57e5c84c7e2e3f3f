// The HTTP mechanics on Boost.Beast: a thread with its own I/O context per connection, so a
// route that blocks (a file write, a PDF run) or a client that stalls holds up no other.
#include "service/http.h"

#include "service/app.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>

#include <thread>

namespace svc {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::string_view Request::header(std::string_view name) const {
    if (!fields) return {};
    const auto it = fields->find(beast::string_view(name.data(), name.size()));
    if (it == fields->end()) return {};
    return {it->value().data(), it->value().size()};
}

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Query decoding as forms write it: "+" is a space, %XX a byte.
std::string unescapeQuery(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() + 0 && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
            out += char(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::string Request::queryValue(std::string_view key) const {
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find_first_of("&", start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view pair = query.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        const std::string name = unescapeQuery(pair.substr(0, eq));
        if (!pair.empty() && name == key)
            return eq == std::string_view::npos ? std::string() : unescapeQuery(pair.substr(eq + 1));
        start = end + 1;
    }
    return {};
}

Response plainText(unsigned status, std::string_view message) {
    Response r;
    r.status = status;
    r.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
    r.body = std::string(message) + "\n";
    return r;
}

Response notFound() { return plainText(404, "404 page not found"); }

namespace {
Response pageHeaders() {
    Response r;
    r.headers = {{"Content-Type", "text/html; charset=utf-8"},
                 {"Cache-Control", "no-store"},
                 {"X-Frame-Options", "DENY"}};
    return r;
}
}  // namespace

Response htmlPage(std::string page) {
    Response r = pageHeaders();
    r.body = std::move(page);
    return r;
}

Response htmlPage(std::string_view sharedPage, bool) {
    Response r = pageHeaders();
    r.shared = sharedPage;
    return r;
}

Response noContent() {
    Response r;
    r.status = 204;
    return r;
}

Response jsonAnswer(unsigned status, const JsonText& body) {
    Response r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "no-store"}};
    r.body = envelope(body);
    return r;
}

void Router::add(std::string path, Handler h) { routes_.emplace_back(std::move(path), std::move(h)); }

Response Router::operator()(Request& r) const {
    const Handler* root = nullptr;
    for (const auto& [path, h] : routes_) {
        if (path == r.path) return h(r);
        if (path == "/") root = &h;
    }
    return root ? (*root)(r) : notFound();
}

bool sameToken(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

Handler hostCheck(const std::string& address, app::Activity& activity, Handler next) {
    return [&address, &activity, next = std::move(next)](Request& r) {
        if (r.host != address) return plainText(403, "forbidden");
        activity.seen();
        return next(r);
    };
}

Handler apiGuard(const std::string& token, Operation op) {
    return [&token, op = std::move(op)](Request& r) {
        if (!sameToken(r.header("X-Token"), token)) return plainText(403, "forbidden");
        if (r.method != "POST" && r.method != "GET") return plainText(405, "method");
        OpResult result = op(r);
        if (!result) {
            boost::json::object e;
            e["error"] = result.error();
            return jsonAnswer(400, JsonText::of(e));
        }
        if (*result) return jsonAnswer(200, **result);
        return jsonAnswer(200, JsonText::raw(R"({"ok":true})"));
    };
}

namespace {

constexpr auto noThrow = asio::as_tuple(asio::use_awaitable);

// The request's host: the authority of an absolute target, else the Host header.
std::string_view hostOf(std::string_view target, const http::fields& f, std::string_view& path) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (target.size() >= scheme.size() &&
            std::equal(scheme.begin(), scheme.end(), target.begin(),
                       [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b + 32 : b); })) {
            const std::string_view rest = target.substr(scheme.size());
            const std::size_t slash = rest.find_first_of("/?");
            path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
            return rest.substr(0, slash);
        }
    }
    path = target;
    const auto it = f.find(http::field::host);
    return it == f.end() ? std::string_view() : std::string_view(it->value().data(), it->value().size());
}

asio::awaitable<void> writeRaw(beast::tcp_stream& stream, std::string_view text) {
    co_await asio::async_write(stream, asio::buffer(text.data(), text.size()), noThrow);
}

// Ends a connection whose client may still be sending (a body the server refused): our side
// is shut first, then what still comes is read and dropped for a moment, so that the client
// gets the answer instead of a reset.
asio::awaitable<void> closeGently(beast::tcp_stream& stream) {
    beast::error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream.expires_after(std::chrono::seconds(1));
    char sink[16384];
    for (std::size_t total = 0; total < (64u << 20);) {
        auto [rec, n] = co_await stream.async_read_some(asio::buffer(sink), noThrow);
        if (rec) break;
        total += n;
    }
    stream.socket().close(ec);
}

asio::awaitable<void> session(beast::tcp_stream stream, const Handler& handler) {
    beast::flat_buffer buffer;
    for (bool first = true;; first = false) {
        // Between requests a connection may stay idle as long as it likes; the header deadline
        // starts with the first byte of the next request (or at connect for the first).
        if (!first && buffer.size() == 0) {
            auto [ec] = co_await stream.socket().async_wait(tcp::socket::wait_read, noThrow);
            if (ec) co_return;
        }
        stream.expires_after(headerDeadline);
        http::request_parser<http::empty_body> head;
        head.header_limit(static_cast<std::uint32_t>(maxHeaderBytes));
        head.body_limit(boost::none);  // the API guard applies the limit, after its own checks
        auto [ec, n] = co_await http::async_read_header(stream, buffer, head, noThrow);
        if (ec) {
            if (ec == http::error::header_limit)
                co_await writeRaw(stream, "HTTP/1.1 431 Request Header Fields Too Large\r\n"
                                          "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
                                          "431 Request Header Fields Too Large");
            else if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
                     ec != http::error::end_of_stream && ec != http::error::partial_message)
                co_await writeRaw(stream, "HTTP/1.1 400 Bad Request\r\n"
                                          "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
                                          "400 Bad Request");
            co_await closeGently(stream);
            co_return;
        }
        stream.expires_never();

        const auto& req = head.get();
        Request r;
        r.method = {req.method_string().data(), req.method_string().size()};
        r.target = {req.target().data(), req.target().size()};
        std::string_view fullPath;
        r.host = hostOf(r.target, req, fullPath);
        const std::size_t q = fullPath.find('?');
        r.path = fullPath.substr(0, q);
        r.query = q == std::string_view::npos ? std::string_view() : fullPath.substr(q + 1);
        r.fields = &req;

        std::optional<http::request_parser<http::string_body>> full;
        bool bodyBroken = false;
        r.readBody = [&]() -> std::expected<std::string_view, std::string> {
            if (full) {
                if (bodyBroken) return std::unexpected(std::string(invalidData));
                return std::string_view(full->get().body());
            }
            if (head.is_done()) {
                full.emplace(std::move(head));
                return std::string_view();
            }
            if (head.content_length() && *head.content_length() > maxBody) {
                bodyBroken = true;
                full.emplace(std::move(head));
                return std::unexpected(std::string(invalidData));
            }
            const auto expect = req.find(http::field::expect);
            const bool wantsContinue =
                expect != req.end() && beast::iequals(expect->value(), "100-continue");
            full.emplace(std::move(head));
            full->body_limit(maxBody);
            beast::error_code rec;
            if (wantsContinue) {
                static constexpr std::string_view cont = "HTTP/1.1 100 Continue\r\n\r\n";
                asio::write(stream.socket(), asio::buffer(cont.data(), cont.size()), rec);
            }
            if (!rec) http::read(stream, buffer, *full, rec);
            if (rec) {
                bodyBroken = true;
                return std::unexpected(std::string(invalidData));
            }
            return std::string_view(full->get().body());
        };

        const bool isHead = r.method == "HEAD";
        bool keepAlive = req.keep_alive();
        const unsigned version = req.version();
        Response res;
        try {
            res = handler(r);
        } catch (...) {
            res = plainText(500, "500 Internal Server Error");
            keepAlive = false;
        }
        // A body left unread, or one that broke, leaves the stream at an unknown place.
        if (full ? (bodyBroken || !full->is_done()) : !head.is_done()) keepAlive = false;

        const std::string_view content = res.content();
        http::response<http::span_body<const char>> out;
        out.version(version == 10 ? 10 : 11);
        out.result(res.status);
        for (const auto& [k, v] : res.headers) out.set(k, v);
        out.keep_alive(keepAlive);
        if (res.status == 204) {
            out.body() = {};
        } else {
            out.content_length(content.size());
            if (!isHead) out.body() = {content.data(), content.size()};
        }
        if (isHead || res.status == 204) {
            http::response_serializer<http::span_body<const char>> sr(out);
            sr.split(true);
            auto [wec, wn] = co_await http::async_write_header(stream, sr, noThrow);
            if (wec) co_return;
        } else {
            auto [wec, wn] = co_await http::async_write(stream, out, noThrow);
            if (wec) co_return;
        }
        if (!keepAlive) {
            co_await closeGently(stream);
            co_return;
        }
    }
}

}  // namespace

void serve(tcp::acceptor& acceptor, Handler handler) {
    const auto shared = std::make_shared<const Handler>(std::move(handler));
    for (;;) {
        auto ioc = std::make_shared<asio::io_context>(1);
        beast::error_code ec;
        tcp::socket socket = acceptor.accept(*ioc, ec);
        if (ec) {
            // Running out of descriptors passes; a closed listener does not.
            if (!acceptor.is_open() || ec == asio::error::bad_descriptor ||
                ec == asio::error::operation_aborted)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        // Answers leave at once, as every HTTP server sends them: without this the last
        // segment of a page can wait for the peer's delayed acknowledgement.
        socket.set_option(tcp::no_delay(true), ec);
        try {
            std::thread([ioc, shared, s = std::move(socket)]() mutable {
                asio::co_spawn(*ioc, session(beast::tcp_stream(std::move(s)), *shared), asio::detached);
                ioc->run();
            }).detach();
        } catch (...) {
            // No thread for this connection: it closes, the server goes on.
        }
    }
}

}  // namespace svc
