// The loopback HTTP server: one task per connection, the Host check, the API guard and the
// plain answers every route shares.
#pragma once

#include "service/json.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/fields.hpp>

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {
class Activity;
}

namespace svc {

// The largest request body a route reads: 40 MiB.
inline constexpr std::size_t maxBody = 41943040;
// The whole of a request's headers must arrive within this time.
inline constexpr std::chrono::seconds headerDeadline{10};
// Headers larger than this are refused (431), as common servers do.
inline constexpr std::size_t maxHeaderBytes = 1 << 20;

struct Request {
    std::string_view method;  // exactly as sent
    std::string_view target;
    std::string_view host;    // the Host header, or the authority of an absolute target
    std::string_view path;    // target without its query
    std::string_view query;   // after "?", without it
    const boost::beast::http::fields* fields = nullptr;
    // Reads the whole body; fails past maxBody bytes or when the stream breaks.
    std::function<std::expected<std::string_view, std::string>()> readBody;

    std::string_view header(std::string_view name) const;
    // The first value of a query key, percent-decoded; empty when missing.
    std::string queryValue(std::string_view key) const;
};

struct Response {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Text that lives as long as the process (the main page), sent without a copy.
    std::optional<std::string_view> shared;

    std::string_view content() const { return shared ? *shared : std::string_view(body); }
};

using Handler = std::function<Response(Request&)>;

// What an API route's operation gives: a result, nothing ({"ok":true}), or an error text.
using OpResult = std::expected<std::optional<JsonText>, std::string>;
using Operation = std::function<OpResult(Request&)>;

// A plain-text answer: the message and a line feed.
Response plainText(unsigned status, std::string_view message);
Response notFound();
// An HTML page, not cached and not framed.
Response htmlPage(std::string page);
// The same of a text that lives as long as the process (the main page), sent without a copy.
Response htmlPage(std::string_view sharedPage);
Response noContent();
// A JSON answer in envelope form, never cached.
Response jsonAnswer(unsigned status, const JsonText& body);

// Exact paths to handlers; "/" also takes every path nothing else matches.
class Router {
public:
    void add(std::string path, Handler h);
    Response operator()(Request& r) const;

private:
    std::vector<std::pair<std::string, Handler>> routes_;
};

// True when both texts are equal, in time that does not depend on where they first differ.
bool sameToken(std::string_view a, std::string_view b);

// Refuses every request whose Host is not byte for byte the loopback address; marks activity
// for the others and hands them on.
Handler hostCheck(const std::string& address, app::Activity& activity, Handler next);

// The guard of every /api/ route: token, then method, then the operation, answered as JSON.
Handler apiGuard(const std::string& token, Operation op);

// How connections are served. The defaults suit the program; tests may change them.
struct ServeOptions {
    // Paths whose routes never block (pages from memory, /alive): answered on the I/O threads
    // when the request has no body. Every other request runs on a worker.
    std::function<bool(std::string_view path)> quick;
    std::size_t maxConnections = 400;  // past it the longest idle connection is closed
    // Connections still sending their request head, at most; past it the one sending longest
    // is closed, so that slow heads never hold every place.
    std::size_t maxHeading = 200;
    // Whether a request's body is read before its route runs (on the connection's side, so a
    // slow upload holds no worker): for requests that pass the checks their route makes before
    // it reads a body. Without it every body is. Any other body is read only if the route asks.
    std::function<bool(const Request&)> readsBody;
    // Counts the requests being served, from a whole head to the answer written (a clean end
    // waits for them).
    std::atomic<int>* inFlight = nullptr;
    // Called when a newcomer finds every place taken by requests being served, and is closed.
    std::function<void()> turnedAway;
    std::chrono::seconds idleLimit{60};  // a connection idle between requests longer is closed
    std::size_t ioThreads = 2;
    std::size_t workers = 16;  // routes that block (file writes, PDF runs, site fetches) at once
    // Connections from another user's processes are closed unread.
    bool ownUserOnly = true;
};

// Serves connections from the acceptor until the listener is closed. Each connection is a task
// of its own costing one descriptor, so one that stalls never holds up another, and no request,
// whatever it holds, ends the process. The acceptor's context must be an io_context made for
// several threads (the default concurrency hint) that lives as long as the server runs.
void serve(boost::asio::ip::tcp::acceptor& acceptor, Handler handler, ServeOptions options = {});

}  // namespace svc
