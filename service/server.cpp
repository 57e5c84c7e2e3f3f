// The connection side of the HTTP server: one I/O context run by a few threads, a coroutine per
// connection, and the routes run on a bounded pool of workers, so that a connection costs one
// descriptor and a route that blocks (a file write, a PDF run) holds up no other connection.
#include "service/http.h"

#include "platform/platform.h"
#include "service/log.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace svc {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto noThrow = asio::as_tuple(asio::use_awaitable);

// The field store holds names and values of up to 65,533 bytes (its offsets are 16 bits, with
// two bytes for the separator); longer ones would throw from inside the read, so the parser
// refuses them first.
constexpr std::size_t maxFieldBytes = 0xFFFF - 2;
// A body must keep coming: a pause longer than this between its bytes ends the request.
constexpr auto bodyStall = 30s;
// Requests or answers big enough that the memory they held is handed back to the system afterwards.
constexpr std::size_t bigExchange = 1 << 20;

// A request parser over Beast's own: the fields go to a field store and the body to a string,
// but a field too long for the store is an error of the read (431), never an exception thrown
// out of the I/O thread, and a trailer field is checked the same way.
class RequestParser : public http::basic_parser<true> {
public:
    http::fields fields;
    std::string method;
    std::string target;
    std::string body;
    int version = 11;

private:
    void on_request_impl(http::verb, beast::string_view m, beast::string_view t, int v,
                         beast::error_code&) override {
        method.assign(m.data(), m.size());
        target.assign(t.data(), t.size());
        version = v;
    }
    void on_response_impl(int, beast::string_view, int, beast::error_code& ec) override {
        ec = http::error::bad_method;
    }
    void on_field_impl(http::field f, beast::string_view name, beast::string_view value,
                       beast::error_code& ec) override {
        if (name.size() > maxFieldBytes || value.size() > maxFieldBytes) {
            ec = http::error::header_limit;
            return;
        }
        try {
            fields.insert(f, name, value);
        } catch (const std::exception&) {
            ec = http::error::header_limit;
        }
    }
    void on_header_impl(beast::error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>& length, beast::error_code& ec) override {
        if (length && *length <= maxBody) {
            try {
                body.reserve(static_cast<std::size_t>(*length));
            } catch (const std::exception&) {
                ec = http::error::buffer_overflow;
            }
        }
    }
    std::size_t on_body_impl(beast::string_view part, beast::error_code& ec) override { return append(part, ec); }
    void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view part, beast::error_code& ec) override {
        return append(part, ec);
    }
    void on_finish_impl(beast::error_code&) override {}

    std::size_t append(beast::string_view part, beast::error_code& ec) {
        if (body.size() + part.size() > maxBody) {
            ec = http::error::body_limit;
            return 0;
        }
        try {
            body.append(part.data(), part.size());
        } catch (const std::exception&) {
            ec = http::error::buffer_overflow;
            return 0;
        }
        return part.size();
    }
};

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

// What an /api/ route answers when something failed that the route itself did not report.
Response failedApi(std::string_view message) {
    boost::json::object e;
    e["error"] = message;
    return jsonAnswer(500, JsonText::of(e));
}

// A path as the log may hold it: the program's own route names only (letters, "/"), never
// what a client made up.
std::string loggedPath(std::string_view path) {
    const bool plain = path.size() <= 40 && std::all_of(path.begin(), path.end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || c == '/';
                       });
    return plain ? std::string(path) : std::string("(another path)");
}

class Server;

// Where a connection stands, as the server sees it when it runs short of room.
enum class Phase {
    idle,     // waiting for a request to begin, nothing of it read yet
    heading,  // the first bytes of a request head are in, the rest not yet
    busy,     // a whole head is in: its request is read, run or answered
};

// One open connection as the server sees it: its phase and since when, so that the server can
// close the longest idle one, or the slowest still sending its head, when it runs short.
struct Conn {
    tcp::socket* socket = nullptr;  // valid while the session runs; touched only on its strand
    asio::strand<asio::io_context::executor_type> strand;
    Phase phase = Phase::idle;
    bool picked = false; // a close is on its way
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    std::list<std::shared_ptr<Conn>>::iterator place;

    explicit Conn(asio::strand<asio::io_context::executor_type> s) : strand(std::move(s)) {}
};

class Server : public std::enable_shared_from_this<Server> {
public:
    Server(asio::io_context& ioc, Handler handler, ServeOptions options)
        : ioc_(ioc), handler_(std::move(handler)), options_(std::move(options)),
          workers_(std::max<std::size_t>(1, options_.workers)) {}

    asio::awaitable<void> acceptLoop(tcp::acceptor& acceptor);

private:
    asio::awaitable<void> session(tcp::socket socket, std::shared_ptr<Conn> conn);
    asio::awaitable<Response> answer(Request& r, RequestParser& parser, beast::tcp_stream& stream,
                                     beast::flat_buffer& buffer, bool& bodyBroken);
    std::shared_ptr<Conn> enter(asio::strand<asio::io_context::executor_type> strand);
    void leave(const std::shared_ptr<Conn>& c);
    void setPhase(Conn& c, Phase phase);
    bool closeOldest(Phase phase);
    bool closeOldestIdle() { return closeOldest(Phase::idle); }

    asio::io_context& ioc_;
    const Handler handler_;
    const ServeOptions options_;
    asio::thread_pool workers_;

    std::mutex lock_;  // guards conns_, heading_ and each Conn's phase marks
    std::list<std::shared_ptr<Conn>> conns_;
    std::size_t heading_ = 0;  // connections in Phase::heading
};

std::shared_ptr<Conn> Server::enter(asio::strand<asio::io_context::executor_type> strand) {
    auto c = std::make_shared<Conn>(std::move(strand));
    std::lock_guard g(lock_);
    conns_.push_back(c);
    c->place = std::prev(conns_.end());
    return c;
}

void Server::leave(const std::shared_ptr<Conn>& c) {
    std::lock_guard g(lock_);
    if (c->phase == Phase::heading) --heading_;
    conns_.erase(c->place);
}

void Server::setPhase(Conn& c, Phase phase) {
    bool tooMany = false;
    {
        std::lock_guard g(lock_);
        if (c.phase == phase) return;
        if (c.phase == Phase::heading) --heading_;
        if (phase == Phase::heading) ++heading_;
        c.phase = phase;
        c.since = std::chrono::steady_clock::now();
        c.picked = false;  // a cancel meant for the phase it left came too late: it may be picked again
        tooMany = phase == Phase::heading && heading_ > options_.maxHeading;
    }
    // Heads that trickle in are bounded on their own, so they can never take every place
    // from whole requests: past the bound the one that has been sending longest goes.
    if (tooMany) closeOldest(Phase::heading);
}

// Closes the connection that has been longest in phase (idle: waiting for a request; heading:
// still sending its head); false when none is.
bool Server::closeOldest(Phase phase) {
    std::shared_ptr<Conn> oldest;
    {
        std::lock_guard g(lock_);
        for (const auto& c : conns_)
            if (c->phase == phase && !c->picked && (!oldest || c->since < oldest->since)) oldest = c;
        if (!oldest) return false;
        oldest->picked = true;
    }
    // On the connection's strand the session is suspended in its read. The read is cancelled,
    // not the socket closed: an idle read that has already taken a request's first bytes is
    // past cancelling, and that request is served as usual; otherwise the session ends and closes.
    asio::post(oldest->strand, [this, oldest, phase] {
        {
            std::lock_guard g(lock_);
            // Once cancelled it stays picked: it is gone as soon as its session sees it.
            if (!oldest->socket || oldest->phase != phase || !oldest->picked) {
                oldest->picked = false;
                return;
            }
        }
        beast::error_code ec;
        oldest->socket->cancel(ec);
    });
    return true;
}

asio::awaitable<void> writeRaw(beast::tcp_stream& stream, std::string_view text) {
    stream.expires_after(5s);
    co_await asio::async_write(stream, asio::buffer(text.data(), text.size()), noThrow);
}

// Ends a connection whose client may still be sending (a body the server refused): our side
// is shut first, then what still comes is read and dropped for a moment, so that the client
// gets the answer instead of a reset.
asio::awaitable<void> closeGently(beast::tcp_stream& stream) {
    beast::error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream.expires_after(1s);
    std::vector<char> sink(16384);
    for (std::size_t total = 0; total < (64u << 20);) {
        auto [rec, n] = co_await stream.async_read_some(asio::buffer(sink), noThrow);
        if (rec) break;
        total += n;
    }
    stream.socket().close(ec);
}

// Reads the rest of a body whose header is in, on the connection's own strand.
asio::awaitable<beast::error_code> readRest(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                            RequestParser& parser, bool wantsContinue) {
    if (wantsContinue) {
        static constexpr std::string_view cont = "HTTP/1.1 100 Continue\r\n\r\n";
        stream.expires_after(bodyStall);
        auto [ec, n] = co_await asio::async_write(stream, asio::buffer(cont.data(), cont.size()), noThrow);
        if (ec) co_return ec;
    }
    while (!parser.is_done()) {
        stream.expires_after(bodyStall);
        auto [ec, n] = co_await http::async_read_some(stream, buffer, parser, noThrow);
        if (ec) co_return ec;
    }
    stream.expires_never();
    co_return beast::error_code{};
}

// Runs the route: on the I/O thread for quick routes without a body, else on a worker. A body
// is read only when the route asks for it, after its own checks.
asio::awaitable<Response> Server::answer(Request& r, RequestParser& parser, beast::tcp_stream& stream,
                                         beast::flat_buffer& buffer, bool& bodyBroken) {
    bool bodyAsked = false;
    r.readBody = [&]() -> std::expected<std::string_view, std::string> {
        // Read before the route ran (or refused as too long, or broken on the way).
        if (bodyAsked) {
            if (bodyBroken) return std::unexpected(std::string(invalidData));
            return std::string_view(parser.body);
        }
        bodyAsked = true;
        if (parser.is_done()) return std::string_view(parser.body);
        if (parser.content_length() && *parser.content_length() > maxBody) {
            bodyBroken = true;
            return std::unexpected(std::string(invalidData));
        }
        const auto expect = parser.fields.find(http::field::expect);
        const bool wantsContinue = expect != parser.fields.end() && beast::iequals(expect->value(), "100-continue");
        parser.body_limit(maxBody);
        // The worker waits while the connection's strand reads, with a deadline on each pause.
        beast::error_code ec;
        try {
            ec = asio::co_spawn(stream.get_executor(), readRest(stream, buffer, parser, wantsContinue),
                                asio::use_future)
                     .get();
        } catch (const std::exception&) {
            ec = http::error::partial_message;
        }
        if (ec) {
            bodyBroken = true;
            return std::unexpected(std::string(invalidData));
        }
        return std::string_view(parser.body);
    };

    // A body the route will read is read here, on the connection's strand, before the route
    // takes a worker: slow uploads wait on the I/O threads, which they never block, instead of
    // holding every worker. Only requests that pass the route's own first checks are read so.
    if (!parser.is_done() && (!options_.readsBody || options_.readsBody(r)) &&
        !(parser.content_length() && *parser.content_length() > maxBody)) {
        const auto expect = parser.fields.find(http::field::expect);
        const bool wantsContinue = expect != parser.fields.end() && beast::iequals(expect->value(), "100-continue");
        parser.body_limit(maxBody);
        bodyAsked = true;
        if (const auto ec = co_await readRest(stream, buffer, parser, wantsContinue)) bodyBroken = true;
    }

    const bool api = r.path.starts_with("/api/");
    auto run = [this, &r, api]() -> Response {
        try {
            return handler_(r);
        } catch (const std::bad_alloc&) {
            log::write("route " + loggedPath(r.path) + " ran out of memory");
            if (api) return failedApi("אין מספיק זיכרון כדי להשלים את הפעולה. סגרו תוכנות אחרות ונסו שוב.");
        } catch (...) {
            log::write("route " + loggedPath(r.path) + " failed unexpectedly");
            if (api) return failedApi("הפעולה לא הצליחה. נסו שוב.");
        }
        return plainText(500, "500 Internal Server Error");
    };

    const bool quick = parser.is_done() && options_.quick && options_.quick(r.path);
    if (quick) co_return run();
    co_return co_await asio::co_spawn(
        workers_.get_executor(), [run]() -> asio::awaitable<Response> { co_return run(); }, asio::use_awaitable);
}

asio::awaitable<void> Server::session(tcp::socket socket, std::shared_ptr<Conn> conn) {
    beast::tcp_stream stream(std::move(socket));
    conn->socket = &stream.socket();
    struct Leave {
        Server& s;
        std::shared_ptr<Conn> c;
        ~Leave() {
            c->socket = nullptr;
            s.leave(c);
        }
    } leave{*this, conn};

    beast::flat_buffer buffer;
    for (bool first = true;; first = false) {
        // Between requests a connection may stay idle for a while (a fresh one only as long as
        // the header deadline); the header deadline starts with the first byte of a request.
        if (buffer.size() == 0) {
            setPhase(*conn, Phase::idle);
            stream.expires_after(first ? headerDeadline : options_.idleLimit);
            auto [ec, n] = co_await stream.async_read_some(buffer.prepare(4096), noThrow);
            if (ec) co_return;
            buffer.commit(n);
        }
        stream.expires_after(headerDeadline);
        auto parser = std::make_unique<RequestParser>();
        parser->header_limit(static_cast<std::uint32_t>(maxHeaderBytes));
        parser->body_limit(boost::none);  // the route applies the limit, after its own checks
        // A head that came whole with its first bytes (as a window's does) is never "heading".
        {
            const auto in = buffer.data();
            const std::string_view got(static_cast<const char*>(in.data()), in.size());
            if (got.find("\r\n\r\n") == std::string_view::npos) setPhase(*conn, Phase::heading);
        }
        auto [ec, n] = co_await http::async_read_header(stream, buffer, *parser, noThrow);
        // Closed to make room: at once, with nothing more read from it.
        if (ec == asio::error::operation_aborted) co_return;
        setPhase(*conn, Phase::busy);
        struct Counted {
            std::atomic<int>* n;
            explicit Counted(std::atomic<int>* c) : n(c) { if (n) ++*n; }
            ~Counted() { if (n) --*n; }
        } counted(ec ? nullptr : options_.inFlight);
        if (ec) {
            if (ec != http::error::end_of_stream && ec != asio::error::eof)
                log::write("request head refused: " + ec.message());
            if (ec == http::error::header_limit)
                co_await writeRaw(stream, "HTTP/1.1 431 Request Header Fields Too Large\r\n"
                                          "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
                                          "Content-Length: 35\r\n\r\n431 Request Header Fields Too Large");
            else if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
                     ec != http::error::end_of_stream && ec != http::error::partial_message)
                co_await writeRaw(stream, "HTTP/1.1 400 Bad Request\r\n"
                                          "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
                                          "Content-Length: 15\r\n\r\n400 Bad Request");
            co_await closeGently(stream);
            co_return;
        }
        stream.expires_never();

        Request r;
        r.method = parser->method;
        r.target = parser->target;
        std::string_view fullPath;
        r.host = hostOf(r.target, parser->fields, fullPath);
        const std::size_t q = fullPath.find('?');
        r.path = fullPath.substr(0, q);
        r.query = q == std::string_view::npos ? std::string_view() : fullPath.substr(q + 1);
        r.fields = &parser->fields;

        const bool isHead = r.method == "HEAD";
        bool keepAlive = parser->keep_alive();
        const int version = parser->version;
        bool bodyBroken = false;
        Response res = co_await answer(r, *parser, stream, buffer, bodyBroken);
        // A body left unread, or one that broke, leaves the stream at an unknown place.
        if (bodyBroken || !parser->is_done()) keepAlive = false;
        const bool big = parser->body.capacity() >= bigExchange || res.body.size() >= bigExchange;
        parser.reset();
        if (big) platform::releaseMemory();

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
        // A reader that takes nothing for a long while loses its answer.
        stream.expires_after(60s);
        if (isHead || res.status == 204) {
            http::response_serializer<http::span_body<const char>> sr(out);
            sr.split(true);
            auto [wec, wn] = co_await http::async_write_header(stream, sr, noThrow);
            if (wec) co_return;
        } else {
            auto [wec, wn] = co_await http::async_write(stream, out, noThrow);
            if (wec) co_return;
        }
        stream.expires_never();
        if (!keepAlive) {
            co_await closeGently(stream);
            co_return;
        }
    }
}

asio::awaitable<void> Server::acceptLoop(tcp::acceptor& acceptor) {
    auto backoff = 10ms;
    asio::steady_timer pause(ioc_);
    for (;;) {
        auto strand = asio::make_strand(ioc_);
        auto [ec, socket] = co_await acceptor.async_accept(strand, noThrow);
        if (ec) {
            // A closed listener ends the server. Running out of descriptors or memory passes: an
            // idle connection is given up for it, and accepting is tried again a little later.
            // Any other failure (a client that left before it was taken) concerns that client.
            if (!acceptor.is_open() || ec == asio::error::bad_descriptor || ec == asio::error::operation_aborted)
                co_return;
            const bool short_of =
                ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
                ec == asio::error::no_memory || ec == boost::system::errc::too_many_files_open_in_system;
            if (!short_of) continue;
            closeOldestIdle();
            pause.expires_after(backoff);
            co_await pause.async_wait(noThrow);
            backoff = std::min<std::chrono::milliseconds>(backoff * 2, 1s);
            continue;
        }
        backoff = 10ms;
        // Only the user who runs the program is served: any other account's process on this
        // machine is turned away before a byte of its request is read (it would get the token).
        if (options_.ownUserOnly && !platform::peerIsOwnUser(static_cast<std::uintptr_t>(socket.native_handle()))) {
            log::write("connection refused: not this user's");
            beast::error_code cec;
            socket.close(cec);
            continue;
        }
        std::size_t open;
        {
            std::lock_guard g(lock_);
            open = conns_.size();
        }
        // Past the cap the connection that has waited longest for a request makes room, else
        // the one that has been sending its head longest; when every one is busy with a whole
        // request, the newcomer is turned away.
        if (open >= options_.maxConnections && !closeOldestIdle() && !closeOldest(Phase::heading)) {
            if (options_.turnedAway) options_.turnedAway();
            beast::error_code cec;
            socket.close(cec);
            continue;
        }
        // Answers leave at once, as every HTTP server sends them: without this the last
        // segment of a page can wait for the peer's delayed acknowledgement.
        beast::error_code oec;
        socket.set_option(tcp::no_delay(true), oec);
        auto conn = enter(strand);
        asio::co_spawn(strand, session(std::move(socket), conn), [](std::exception_ptr) {
            // A session that failed in a way it did not handle closes its connection only.
        });
    }
}

}  // namespace

void serve(tcp::acceptor& acceptor, Handler handler, ServeOptions options) {
    auto& ioc = static_cast<asio::io_context&>(acceptor.get_executor().context());
    const std::size_t ioThreads = std::max<std::size_t>(1, options.ioThreads);
    auto server = std::make_shared<Server>(ioc, std::move(handler), std::move(options));
    // Each I/O thread runs the context until the listener is closed and the last connection
    // has ended; an exception that still reaches one (none should) ends only its own step.
    auto work = std::make_shared<asio::executor_work_guard<asio::io_context::executor_type>>(ioc.get_executor());
    asio::co_spawn(ioc, server->acceptLoop(acceptor), [work](std::exception_ptr) { work->reset(); });
    auto runner = [&ioc] {
        for (;;) {
            try {
                ioc.run();
                return;
            } catch (...) {
            }
        }
    };
    std::vector<std::thread> extra;
    for (std::size_t i = 1; i < ioThreads; ++i) {
        try {
            extra.emplace_back(runner);
        } catch (...) {
            break;
        }
    }
    runner();
    for (auto& t : extra) t.join();
}

}  // namespace svc
