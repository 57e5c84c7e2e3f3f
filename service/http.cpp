// The HTTP mechanics every route shares: requests and answers, the router, the Host check and
// the API guard. The connections themselves are served in server.cpp.
#include "service/http.h"

#include "service/app.h"
#include "service/log.h"

#include <boost/beast/http/fields.hpp>
#include <boost/json.hpp>


namespace svc {
namespace beast = boost::beast;
namespace http = beast::http;

// Answers requests through handlers that wrap one another: Router picks a handler by path, while
// hostCheck and apiGuard run their tests first and call what they wrap only when these pass.
// apiGuard also turns an operation's result into a JSON Response, and the small builders make the
// other answers. Header and query lookups give empty text for what is missing.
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
            // Both digits are known to be valid here: "%d7" gives 13 * 16 + 7 = 215, one byte. A
            // "%" that is cut short or malformed takes the branch below and stays as it is.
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
        // Pairs are split before they are decoded, so an escaped "%26" or "%3D" stays inside its
        // name or value. Without "=", eq is npos and the whole pair is the name.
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

// Keeps only the view, which content() prefers to body. A string literal fits both overloads
// equally and does not compile, so pass a std::string or a std::string_view.
Response htmlPage(std::string_view sharedPage) {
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

// The first exact match wins. A "/" met on the way is only remembered, so routes added after it
// still get their turn.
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
    // Collecting the differences with OR, without an early exit, keeps the time independent of
    // where they lie; only unequal lengths return at once.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Keeps references to address and activity, so both must outlive the handler. The test comes
// before seen(), so a refused request does not count as activity.
Handler hostCheck(const std::string& address, app::Activity& activity, Handler next) {
    return [&address, &activity, next = std::move(next)](Request& r) {
        if (r.host != address) return plainText(403, "forbidden");
        activity.seen();
        return next(r);
    };
}

// Keeps a reference to token, which must outlive the handler. A wrong token gets 403 whatever the
// method, and the operation does not run.
Handler apiGuard(const std::string& token, Operation op) {
    return [&token, op = std::move(op)](Request& r) {
        if (!sameToken(r.header("X-Token"), token)) return plainText(403, "forbidden");
        if (r.method != "POST" && r.method != "GET") return plainText(405, "method");
        OpResult result = op(r);
        if (!result) {
            // The route's own name only: its message may name a file the user called after a child.
            log::write("route " + std::string(r.path) + " answered a failure");
            boost::json::object e;
            e["error"] = result.error();
            return jsonAnswer(400, JsonText::of(e));
        }
        // The first * opens the expected, the second the optional inside it; an empty optional
        // falls through to the plain ok answer.
        if (*result) return jsonAnswer(200, **result);
        return jsonAnswer(200, JsonText::raw(R"({"ok":true})"));
    };
}

}  // namespace svc
