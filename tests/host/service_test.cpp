// The service in-process on a port the system picks: routes, Host check, API guard, body
// limits, deadlines and broken input, with the real page templates.
#include "host/instance.h"
#include "host/routes.h"
#include "service/shared.h"
#include "program.h"
#include "support.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <regex>

namespace {
using namespace std::chrono_literals;
using test::Conn;
using test::request;

using test::realAssets;

// Raised by the action that the shared program below is given for quitting. Atomic because that
// action runs on a thread other than the test's. A test that looks at it compares with a count it
// took beforehand, since the program outlives a single test.
std::atomic<int> quits{0};

// The first call builds the program and later calls hand out the same one, so its token, filed
// jobs and activity clock carry over from test to test. The object is never deleted: no destructor
// runs at process exit while server threads may still be using it.
test::Program& program() {
    static auto* p = new test::Program([] { ++quits; });
    return *p;
}

// A guarded route that reads its body, as the features' routes do.
struct Echo {
    // Initialised before the constructor's body runs, because both guarded routes there are built
    // with it. Tests read it from here and send it as X-Token.
    std::string token = app::newToken();
    unsigned short port;
    Echo() {
        svc::Router r;
        // The answer gives the decoded name and the count of raw body bytes, so a test can tell a
        // body that arrived whole from one cut or altered: {"name":"c"} comes back as name c and
        // size 12. An error from reading or from decoding is handed on unchanged.
        r.add("/api/echo", svc::apiGuard(token, [](svc::Request& req) -> svc::OpResult {
                  const auto body = req.readBody();
                  if (!body) return std::unexpected(body.error());
                  std::string name;
                  if (auto d = svc::decodeBody(*body, {{"name", &name}}); !d) return std::unexpected(d.error());
                  boost::json::object o;
                  o["name"] = name;
                  o["size"] = body->size();
                  return svc::JsonText::of(o);
              }));
        // Returns neither a value nor an error, which reaches the client as {"ok":true}. It does
        // not call readBody, so a test can announce a body here, send none of it and still expect
        // success.
        r.add("/api/nobody", svc::apiGuard(token, [](svc::Request&) -> svc::OpResult { return std::nullopt; }));
        // The router is moved into the handler, while port is reached through this object. port
        // gets its value when serveInBackground returns, before a test can know where to send a
        // request. The object has to outlive the server, so echo() keeps it for the whole process.
        port = test::serveInBackground([&, r = std::move(r)](svc::Request& req) {
            return req.host == test::hostLine(port) ? r(req) : svc::plainText(403, "forbidden");
        });
    }
};

// Created on first use and never deleted, as the server's handler keeps pointing into the object.
// Each test of this route shares one server and one token.
Echo& echo() {
    static auto* e = new Echo();
    return *e;
}

// A header that is absent gives an empty string, so a comparison with the expected value fails
// with a readable message instead of reading past the end of the header list.
std::string header(const test::Answer& a, std::string_view name) {
    const auto it = a.headers.find(boost::beast::string_view(name.data(), name.size()));
    return it == a.headers.end() ? std::string() : std::string(it->value());
}

// The rows also fix the order of the checks: PUT on the ping route is 403 without the token and
// 405 with it, so the token is looked at before the method. Methods are compared with their case,
// which makes "get" a 405, and an unknown /api path is 404 even with a good token.
TEST(Routes, PathsAndTheirAnswers) {
    auto& p = program();
    struct Case {
        std::string method, target;
        bool withToken;
        unsigned status;
        std::string body;  // exact, unless empty
    } cases[] = {
        {"GET", "/api/ping", true, 200, "{\"ok\":true}\n"},
        {"POST", "/api/ping", true, 200, "{\"ok\":true}\n"},
        {"GET", "/api/ping", false, 403, "forbidden\n"},
        {"PUT", "/api/ping", true, 405, "method\n"},
        {"PUT", "/api/ping", false, 403, "forbidden\n"},
        {"get", "/api/ping", true, 405, "method\n"},
        {"DELETE", "/api/quit", false, 403, "forbidden\n"},
        {"GET", "/index.html", false, 404, "404 page not found\n"},
        {"GET", "/favicon.ico", false, 404, "404 page not found\n"},
        {"GET", "/api/nothing", true, 404, "404 page not found\n"},
        {"GET", "/api/states", true, 404, "404 page not found\n"},  // near a route's name is no route
        {"GET", "/api/ping/", true, 404, "404 page not found\n"},
        {"POST", "/alive", false, 204, ""},
        {"GET", "/alive?x=1", false, 204, ""},
        {"GET", "/kit", false, 404, "החלון הזה כבר לא פעיל. אפשר לפתוח אותו שוב מהתוכנה.\n"},
        {"GET", "/kit?job=0123456789abcdef0123", false, 404, "החלון הזה כבר לא פעיל. אפשר לפתוח אותו שוב מהתוכנה.\n"},
    };
    for (const auto& c : cases) {
        const auto a = request(p.port, c.method, c.target, c.withToken ? p.shared.token : "");
        ASSERT_TRUE(a) << c.method << " " << c.target;
        EXPECT_EQ(a->status, c.status) << c.method << " " << c.target;
        // The comparison is made for each row, so the two 204 rows, whose expected body is empty,
        // require an answer without a single body byte.
        EXPECT_EQ(a->body, c.body) << c.method << " " << c.target;
        if (c.status == 200) {
            EXPECT_EQ(header(*a, "Content-Type"), "application/json; charset=utf-8");
            EXPECT_EQ(header(*a, "Cache-Control"), "no-store");
        } else if (c.status != 204) {
            EXPECT_EQ(header(*a, "Content-Type"), "text/plain; charset=utf-8");
        }
    }
}

// The root page is the same for GET, POST and OPTIONS and needs no token to fetch. It carries the
// token itself, in a form host::readHolder can pull out again along with the version, and the
// value must be the one the running program checks requests against.
TEST(Routes, MainPageIsAssembledWithEveryPlaceholderFilled) {
    auto& p = program();
    for (const char* method : {"GET", "POST", "OPTIONS"}) {
        const auto a = request(p.port, method, "/");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, 200u);
        EXPECT_EQ(header(*a, "Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(header(*a, "Cache-Control"), "no-store");
        EXPECT_EQ(header(*a, "X-Frame-Options"), "DENY");
        const std::string& page = a->body;
        // Looks for the shape of a placeholder, two underscores around capital letters, so one
        // that is added to a template and not filled is caught without being listed here.
        // @SITE_URL@ has another shape and needs the check of its own below.
        EXPECT_FALSE(std::regex_search(page, std::regex("__[A-Z]+__"))) << "a placeholder is left";
        EXPECT_EQ(page.find("@SITE_URL@"), std::string::npos);
        const host::Holder h = host::readHolder(page);
        EXPECT_TRUE(h.ours);
        EXPECT_EQ(h.version, "1.0.0");
        EXPECT_EQ(h.token, p.shared.token);
        EXPECT_NE(page.find("<html lang=\"he\" dir=\"rtl\""), std::string::npos);
        EXPECT_NE(page.find("data:image/png;base64,iVBORw0KGgo"), std::string::npos);
    }
    const auto head = request(p.port, "HEAD", "/");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200u);
    EXPECT_TRUE(head->body.empty());
}

TEST(Routes, KitServesAFiledJobAgainAndAgain) {
    auto& p = program();
    // The note carries what could break a page that embeds it in a script: a closing script tag,
    // the text of a placeholder, and the line separator U+2028, which older JavaScript does not
    // accept inside a string literal.
    const std::string data = R"({"kind":"tags","note":"</script><script>alert(1)</script> __TOKEN__ )"
                             "\xE2\x80\xA8" R"("})";
    const std::string id = p.shared.jobs.addJob(data);
    // Two rounds, because a page load must not use the job up: reloading the print window has to
    // find the same data under the same id.
    for (int i = 0; i < 2; ++i) {
        const auto a = request(p.port, "GET", "/kit?auto=1&job=" + id);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, 200u);
        EXPECT_EQ(header(*a, "X-Frame-Options"), "DENY");
        EXPECT_NE(a->body.find(svc::scriptSafe(data)), std::string::npos);
        EXPECT_EQ(a->body.find("</script><script>alert"), std::string::npos);
        // The job's own text contains __TOKEN__, so filling placeholders after the data had been
        // put in would print the real token into this page. The check for the absent token covers
        // that order of steps too.
        EXPECT_EQ(a->body.find(p.shared.token), std::string::npos) << "print pages carry no token";
        EXPECT_NE(a->body.find("Core.unpack(" + svc::scriptSafe(data) + ");"), std::string::npos);
        EXPECT_EQ(a->body.find("__PARTS__"), std::string::npos);
    }
    // A job may be filed without data. The page then gets the literal null in the script, not an
    // empty argument, which would read as a different call.
    const std::string bare = p.shared.jobs.addJob(std::nullopt);
    const auto a = request(p.port, "GET", "/kit?job=" + bare);
    ASSERT_TRUE(a);
    EXPECT_NE(a->body.find("Core.unpack(null);"), std::string::npos);
}

TEST(HostCheck, OnlyTheExactLoopbackAddressPasses) {
    auto& p = program();
    const std::string port = std::to_string(p.port);
    // Near misses, each wrong in one way: the name instead of the number, no port, one digit too
    // many, a leading zero, another loopback address, the IPv6 form, and text after the port. The
    // right token goes with each, so the 403 has to come from the Host check and not from the API
    // guard.
    for (const std::string& host : {"localhost:" + port, std::string("127.0.0.1"), "127.0.0.1:" + port + "0", "127.0.0.1:0" + port,
                                   "127.0.0.2:" + port, "[::1]:" + port, "127.0.0.1:" + port + " x"}) {
        const auto a = request(p.port, "GET", "/api/ping", p.shared.token, "", host);
        ASSERT_TRUE(a) << host;
        EXPECT_EQ(a->status, 403u) << host;
        EXPECT_EQ(a->body, "forbidden\n");
    }
    // The host part of an absolute target counts, not the header.
    auto a = request(p.port, "GET", "http://localhost:" + port + "/alive", "", "", "127.0.0.1:" + port);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 403u);
    a = request(p.port, "GET", "http://127.0.0.1:" + port + "/api/ping", p.shared.token, "", "evil:1");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200u);
}

TEST(HostCheck, ActivityIsMarkedOnlyForRequestsThatPass) {
    auto& p = program();
    // The pause makes the time since the last activity at least about 100 ms. The refused request
    // must leave that time growing, and the one that passes must set it back below the earlier
    // reading. Without the pause the reading could be so near zero that the last comparison would
    // turn on chance.
    std::this_thread::sleep_for(100ms);
    const auto before = p.shared.activity.sinceLast();
    ASSERT_TRUE(request(p.port, "GET", "/alive", "", "", "localhost:" + std::to_string(p.port)));
    EXPECT_GE(p.shared.activity.sinceLast(), before);
    ASSERT_TRUE(request(p.port, "GET", "/nothing-here"));  // a 404 still counts as a window alive
    EXPECT_LT(p.shared.activity.sinceLast(), before);
}

TEST(Quit, AnswersAndRunsTheQuitActionOnAThreadOfItsOwn) {
    // The action itself (the clean end) waits for the requests being served, this answer among
    // them: the process tests show that; here the route answers and starts it.
    auto& p = program();
    // Taken before the request, so the test does not depend on how often the shared program was
    // asked to quit earlier.
    const int before = quits.load();
    const auto a = request(p.port, "GET", "/api/quit", p.shared.token);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "{\"ok\":true}\n");
    // The answer may arrive before the action has run, since they are on different threads, so the
    // count is waited for instead of read once.
    EXPECT_TRUE(test::waitUntil([&] { return quits.load() == before + 1; }, 2s));
    const auto wrong = request(p.port, "GET", "/api/quit", "not the token");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 403u);
    // That nothing happens cannot be waited for. This gives an action started by the refused
    // request 200 ms to show itself before the count is compared again.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(quits.load(), before + 1);
}

TEST(Body, IsReadUpToExactlyFortyMebibytes) {
    auto& e = echo();
    const std::string prefix = "{\"name\":\"big\",\"pad\":\"";
    // Sized to land exactly on the limit: the prefix is 21 bytes and the closing quote and brace
    // are 2, so 41,943,040 - 23 = 41,943,017 letters of padding go between them.
    std::string body = prefix + std::string(svc::maxBody - prefix.size() - 2, 'x') + "\"}";
    ASSERT_EQ(body.size(), svc::maxBody);
    auto a = request(e.port, "POST", "/api/echo", e.token, body);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200u);
    EXPECT_EQ(a->body, "{\"name\":\"big\",\"size\":41943040}\n");

    // The extra letter goes inside the padding string, so the document is still valid JSON and its
    // length of 41,943,041 bytes is the one thing wrong with it.
    body.insert(body.begin() + static_cast<std::ptrdiff_t>(prefix.size()), 'x');  // a char: no GCC 12 -Wrestrict
    a = request(e.port, "POST", "/api/echo", e.token, body);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 400u);
    EXPECT_EQ(a->body, "{\"error\":\"המידע שנשלח לא תקין\"}\n");
}

TEST(Body, ChunkedPastTheLimitFailsAndTheServerServesOn) {
    auto& e = echo();
    Conn c(e.port);
    c.send("POST /api/echo HTTP/1.1\r\nHost: " + test::hostLine(e.port) + "\r\nX-Token: " + e.token +
           "\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string chunk(1 << 20, 'x');
    char size[16];
    // A chunk is announced by its length in hexadecimal: 1,048,576 bytes give the line "100000".
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    boost::system::error_code ec;
    // A chunked body announces no total, so the limit can be noticed only while reading: 40 chunks
    // of 1 MiB fill it and the 41st goes over. The server may stop listening in the middle, so a
    // write error ends the loop and is not a failure by itself.
    for (int i = 0; i < 41 && !ec; ++i) {
        const std::string piece = size + chunk + "\r\n";
        boost::asio::write(c.socket(), boost::asio::buffer(piece), ec);
    }
    const auto a = c.read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 400u);
    // The rest of the body was not read, so the server could not tell where a next request would
    // begin on this connection. It has to be closed, and the request after it goes over a new one.
    EXPECT_FALSE(a->keepAlive);
    // The key is in capitals on purpose: field names are matched without regard to case. The size
    // of 16 counts the bytes as they were sent.
    const auto next = request(e.port, "POST", "/api/echo", e.token, R"({"NAME":"after"})");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "{\"name\":\"after\",\"size\":16}\n");
}

TEST(Body, WrongTokenOrMethodNeverReadsTheBody) {
    auto& e = echo();
    // A body far over the limit, announced but never sent: the guard answers without it.
    for (const auto& [method, token, status] :
         {std::tuple{"POST", std::string("nope"), 403u}, {"PUT", e.token, 405u}}) {
        // The head is all that is sent. Had the guard asked for the body first, the read below
        // would wait for bytes that never come, so getting the right status shows that token and
        // method are settled before it.
        Conn c(e.port);
        c.send(std::string(method) + " /api/echo HTTP/1.1\r\nHost: " + test::hostLine(e.port) + "\r\nX-Token: " +
               token + "\r\nContent-Length: 999999999999\r\n\r\n");
        const auto a = c.read();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, status);
    }
    // A route that does not read its body answers success whatever the body's size.
    Conn c(e.port);
    c.send("POST /api/nobody HTTP/1.1\r\nHost: " + test::hostLine(e.port) + "\r\nX-Token: " + e.token +
           "\r\nContent-Length: 999999999999\r\n\r\n");
    const auto a = c.read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "{\"ok\":true}\n");
}

TEST(Body, BadBodiesGetTheInvalidDataMessage) {
    auto& e = echo();
    // 100,000 arrays inside one another, each properly closed, so what this body strains is the
    // depth of parsing. A parser that calls itself for each level without a bound could run out of
    // stack here and take the server with it.
    const std::string deep = "{\"name\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    for (const std::string& body : {std::string(), std::string("{\"name\":1}"), std::string("not json"), deep,
                                   std::string("{\"name\":\"\xff\xfe\"")}) {
        const auto a = request(e.port, "POST", "/api/echo", e.token, body);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, 400u) << body.substr(0, 40);
        EXPECT_EQ(a->body, "{\"error\":\"המידע שנשלח לא תקין\"}\n");
    }
    // Two things the decoder lets pass: words after the end of the document are ignored, and a
    // byte that is not UTF-8 becomes U+FFFD. The size still counts the raw bytes, 13 for the
    // document and 5 for " tail", and the answer writes "<" as an escape.
    const auto a = request(e.port, "POST", "/api/echo", e.token, "{\"name\":\"\xff<\"} tail");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "{\"name\":\"\xEF\xBF\xBD\\u003c\",\"size\":18}\n");
}

TEST(Body, ExpectContinueIsAnswered) {
    auto& e = echo();
    Conn c(e.port);
    c.send("POST /api/echo HTTP/1.1\r\nHost: " + test::hostLine(e.port) + "\r\nX-Token: " + e.token +
           "\r\nExpect: 100-continue\r\nContent-Length: 12\r\n\r\n");
    char buf[64] = {};
    // The interim answer is exactly 25 bytes with its blank line. It is read raw and no further
    // than that, so the final answer is left whole for the ordinary read below.
    const std::size_t n = c.socket().read_some(boost::asio::buffer(buf, 25));
    EXPECT_EQ(std::string(buf, n), "HTTP/1.1 100 Continue\r\n\r\n");
    c.send(R"({"name":"c"})");
    const auto a = c.read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "{\"name\":\"c\",\"size\":12}\n");
}

TEST(Connections, KeepAliveServesManyRequestsOnOneConnection) {
    auto& p = program();
    Conn c(p.port);
    for (int i = 0; i < 3; ++i) {
        c.send("GET /api/ping HTTP/1.1\r\nHost: " + test::hostLine(p.port) + "\r\nX-Token: " + p.shared.token + "\r\n\r\n");
        const auto a = c.read();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->body, "{\"ok\":true}\n");
        EXPECT_TRUE(a->keepAlive);
    }
    // Two requests sent at once come back in order.
    c.send("GET /alive HTTP/1.1\r\nHost: " + test::hostLine(p.port) + "\r\n\r\nGET /nope HTTP/1.1\r\nHost: " +
           test::hostLine(p.port) + "\r\n\r\n");
    // The two requests have different answers, 204 and 404, so a swapped order would show. If the
    // second had been dropped along with the first one's buffer, the second read would find
    // nothing.
    EXPECT_EQ(c.read()->status, 204u);
    EXPECT_EQ(c.read()->status, 404u);
}

TEST(Connections, BrokenHttpIsClosedAndTheServerServesOn) {
    auto& p = program();
    const std::string host = "Host: " + test::hostLine(p.port) + "\r\n";
    // In turn: no request at all, an HTTP version that does not exist, a negative length, a header
    // line without a colon, raw bytes, and a header of 2 MiB. The raw bytes are given with their
    // length because a zero among them would end a plain C string.
    for (const std::string& junk : {std::string("GARBAGE\r\n\r\n"), std::string("GET / HTTP/9.9\r\n\r\n"),
                                   "GET / HTTP/1.1\r\n" + host + "Content-Length: -5\r\n\r\n",
                                   "GET / HTTP/1.1\r\n" + host + "Bad Header\r\n\r\n",
                                   std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),
                                   "GET / HTTP/1.1\r\n" + host + "X: " + std::string(2 << 20, 'a') + "\r\n\r\n"}) {
        Conn c(p.port);
        boost::system::error_code ec;
        // The server may close while the long header is still being written, so the error is taken
        // into ec and not thrown.
        boost::asio::write(c.socket(), boost::asio::buffer(junk), ec);
        const auto a = c.read();
        // An answer is allowed but not required for broken input. If there is one it must be an
        // error that ends the connection, and the close is checked in both cases.
        if (a) {
            EXPECT_GE(a->status, 400u) << junk.substr(0, 30);
            EXPECT_FALSE(a->keepAlive);
        }
        EXPECT_TRUE(c.closedByServer()) << junk.substr(0, 30);
    }
    const auto a = request(p.port, "GET", "/api/ping", p.shared.token);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200u);
}

TEST(Connections, HeadersThatNeverEndAreCutAtTheDeadlineWhileOthersAreServed) {
    auto& p = program();
    Conn slow(p.port);
    // Served once before the wait begins, so the server sees it as a connection between two
    // requests. The slow one, in contrast, is in the middle of its first head, and the two are
    // held to different limits.
    Conn idle(p.port);
    const std::string ping =
        "GET /api/ping HTTP/1.1\r\nHost: " + test::hostLine(p.port) + "\r\nX-Token: " + p.shared.token + "\r\n\r\n";
    idle.send(ping);
    ASSERT_TRUE(idle.read());
    slow.send("GET /api/ping HTTP/1.1\r\n");
    // Trickle one header byte every 400 ms; the whole head has 10 s, however busy the sender.
    bool cut = false;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 20s) {
        boost::system::error_code ec;
        boost::asio::write(slow.socket(), boost::asio::buffer("X", 1), ec);
        if (ec) { cut = true; break; }
        // Meanwhile other connections are served.
        const auto a = request(p.port, "GET", "/alive");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, 204u);
        std::this_thread::sleep_for(400ms);
        // With nothing waiting to be read, a read in non-blocking mode tells an open but quiet
        // connection (would_block) from one the server has closed. In blocking mode the same read
        // would hang as long as the connection stayed open.
        if (slow.socket().available() == 0) {
            slow.socket().non_blocking(true);
            char ch;
            slow.socket().read_some(boost::asio::buffer(&ch, 1), ec);
            slow.socket().non_blocking(false);
            if (ec && ec != boost::asio::error::would_block) { cut = true; break; }
        }
    }
    EXPECT_TRUE(cut) << "a trickled head was never cut";
    // Also a lower bound: a head must not be cut much too early. One second is left between this
    // and the 10 s deadline for differences in when the two sides start counting.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 9s);
    // A connection idle between requests may wait longer: after the same time it still serves.
    idle.send(ping);
    const auto a = idle.read();
    ASSERT_TRUE(a) << "an idle connection was closed";
    EXPECT_EQ(a->status, 200u);
}

TEST(Connections, AStalledBodyHoldsUpNoOtherConnection) {
    auto& e = echo();
    Conn stalled(e.port);
    // 100 bytes are announced and 4 are sent. The connection lives until the end of the test, so
    // each of the five requests below is made while this body is still awaited.
    stalled.send("POST /api/echo HTTP/1.1\r\nHost: " + test::hostLine(e.port) + "\r\nX-Token: " + e.token +
                 "\r\nContent-Length: 100\r\n\r\n{\"na");
    for (int i = 0; i < 5; ++i) {
        const auto a = request(e.port, "POST", "/api/echo", e.token, R"({"name":"free"})");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, 200u);
    }
}

TEST(Connections, SlowUploadsOnEveryWorkerHoldUpNoOtherRequest) {
    // Two workers; four uploads that send their head and a part of the body, then wait. Their
    // bodies are read on the connection side, so no route of theirs holds a worker meanwhile.
    svc::ServeOptions o;
    o.workers = 2;
    // Raised on entry to the handler, before it asks for the body, so a handler started for a
    // half-sent upload would be counted even though it could not finish.
    std::atomic<int> routes{0};
    const unsigned short port = test::serveInBackground(
        [&routes](svc::Request& r) {
            ++routes;
            const auto body = r.readBody();
            return svc::plainText(200, body ? std::string(*body) : std::string("broken"));
        },
        std::move(o));
    std::vector<std::unique_ptr<Conn>> uploads;
    for (int i = 0; i < 4; ++i) {
        uploads.push_back(std::make_unique<Conn>(port));
        uploads.back()->send("POST /up HTTP/1.1\r\nHost: " + test::hostLine(port) + "\r\nContent-Length: 10\r\n\r\n01234");
    }
    std::this_thread::sleep_for(100ms);
    for (int i = 0; i < 3; ++i) {
        // Three whole requests while four uploads are open on two workers. If an unfinished upload
        // held a worker, none would be free and this would get no answer.
        const auto a = request(port, "POST", "/other", "", "whole");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->body, "whole\n");
    }
    EXPECT_EQ(routes.load(), 3) << "a route ran before its body was in";
    for (auto& u : uploads) {
        u->send("56789");
        const auto a = u->read();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->body, "0123456789\n");
    }
}

// True when the server closes the connection within the time (end of stream or reset), false
// when it is still open then.
bool closedWithin(Conn& c, std::chrono::milliseconds limit) {
    // poll wakes both for waiting bytes and for the end of the stream, so closedByServer has to
    // decide which it was. A timeout, or a poll that fails, returns false, which callers take as
    // still open.
    pollfd p{c.socket().native_handle(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    return c.closedByServer();
}

// The raw text of a request, for tests that send several over a connection they hold themselves or
// need to control when the bytes go out.
std::string ping(unsigned short port, const std::string& token) {
    return "GET /api/ping HTTP/1.1\r\nHost: " + test::hostLine(port) + "\r\nX-Token: " + token + "\r\n\r\n";
}

TEST(Hardening, AFieldTooLongForTheStoreIs431AndClosesOnlyItsConnection) {
    auto& p = program();
    const std::string host = "Host: " + test::hostLine(p.port) + "\r\n";
    // The field store holds up to 65,533 bytes a name or value; a cross-origin page reaches
    // this with a preflight of many custom header names, without a token or a right Host.
    for (const std::string& req :
         {"GET / HTTP/1.1\r\n" + host + "X-Long: " + std::string(65534, 'a') + "\r\n\r\n",
          "GET / HTTP/1.1\r\n" + host + std::string(70000, 'n') + ": v\r\n\r\n",
          "OPTIONS /api/state HTTP/1.1\r\nHost: evil.example\r\nOrigin: http://evil.example\r\n"
          "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: " +
              std::string(200000, 'x') + "\r\n\r\n"}) {
        Conn c(p.port);
        // Opened before the long request goes out, so its answer shows that a connection already
        // standing survives, not merely that new ones are accepted.
        Conn bystander(p.port);
        c.send(req);
        const auto a = c.read();
        ASSERT_TRUE(a) << req.substr(0, 30);
        EXPECT_EQ(a->status, 431u);
        EXPECT_FALSE(a->keepAlive);
        EXPECT_TRUE(closedWithin(c, 3s));
        bystander.send(ping(p.port, p.shared.token));
        const auto b = bystander.read();
        ASSERT_TRUE(b);
        EXPECT_EQ(b->status, 200u);
    }
    // Just below the store's bound is an ordinary request.
    Conn c(p.port);
    // 65,533 bytes of value, one fewer than the first refused case, which fixes the edge from both
    // sides.
    c.send("GET /alive HTTP/1.1\r\n" + host + "X-Long: " + std::string(65533, 'a') + "\r\n\r\n");
    const auto a = c.read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 204u);
}

TEST(Hardening, ATrailerTooLongIsTheInvalidDataMessageAsJson) {
    auto& e = echo();
    Conn c(e.port);
    c.send("POST /api/echo HTTP/1.1\r\nHost: " + test::hostLine(e.port) + "\r\nX-Token: " + e.token +
           "\r\nTransfer-Encoding: chunked\r\n\r\nc\r\n{\"name\":\"t\"}\r\n0\r\nX-Trailer: " + std::string(70000, 'a') +
           "\r\n\r\n");
    const auto a = c.read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 400u);
    EXPECT_EQ(header(*a, "Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(a->body, "{\"error\":\"המידע שנשלח לא תקין\"}\n");
}

// Routes that fail in ways they do not report, and one that blocks until released.
struct Faulty {
    unsigned short port;
    // The block route loops until this is true, and blocked counts the handlers inside that loop.
    // Both are atomic because the test thread and the workers use them at once.
    std::atomic<bool> release{false};
    std::atomic<int> blocked{0};
    Faulty() {
        svc::ServeOptions o;
        o.workers = 2;
        // Marks the paths that are answered without waiting for a free worker. That is what lets
        // /alive answer while both workers sit in the block route.
        o.quick = [](std::string_view path) { return path == "/alive"; };
        port = test::serveInBackground(
            [this](svc::Request& r) -> svc::Response {
                if (r.path == "/api/throw" || r.path == "/throw") throw std::runtime_error("broken");
                if (r.path == "/api/nomem") throw std::bad_alloc();
                // An int is not derived from std::exception, so a server that caught that type
                // alone would let this one through and end the process.
                if (r.path == "/api/int") throw 7;
                if (r.path == "/api/block") {
                    ++blocked;
                    while (!release) std::this_thread::sleep_for(5ms);
                    --blocked;
                }
                return svc::noContent();
            },
            std::move(o));
    }
};

Faulty& faulty() {
    static auto* f = new Faulty();
    return *f;
}

TEST(Hardening, AnExceptionInARouteClosesOnlyItsConnectionAndApiAnswersStayJson) {
    auto& f = faulty();
    for (const auto& [path, json] : {std::pair{"/api/throw", true}, {"/api/nomem", true}, {"/api/int", true},
                                     {"/throw", false}}) {
        const auto a = request(f.port, "GET", path);
        ASSERT_TRUE(a) << path;
        EXPECT_EQ(a->status, 500u) << path;
        if (json) {
            EXPECT_EQ(header(*a, "Content-Type"), "application/json; charset=utf-8") << path;
            const auto v = boost::json::parse(a->body);
            EXPECT_FALSE(v.at("error").as_string().empty()) << path;
        }
    }
    const auto a = request(f.port, "GET", "/alive");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 204u);
}

TEST(Hardening, RoutesThatBlockHoldUpNeitherQuickAnswersNorEachOther) {
    auto& f = faulty();
    // Set back because the server is shared for the whole process: after one run of this test the
    // flag stays true, and in a repeated run the block route would return at once.
    f.release = false;
    // Three blocking requests on two workers: the third waits its turn, the quick path does not.
    std::vector<std::thread> clients;
    std::atomic<int> done{0};
    for (int i = 0; i < 3; ++i)
        clients.emplace_back([&] {
            if (const auto a = request(f.port, "GET", "/api/block"); a && a->status == 204) ++done;
        });
    // Waits up to 2 s (400 times 5 ms) until both workers are inside the route. Asking for /alive
    // sooner would prove nothing, as a worker could still be free.
    for (int i = 0; i < 400 && f.blocked < 2; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(f.blocked.load(), 2);
    for (int i = 0; i < 5; ++i) {
        const auto a = request(f.port, "GET", "/alive");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, 204u);
    }
    // Has to come before the joins: the clients wait for answers that the handlers give only after
    // this. The third request, queued until now, then finds a worker and is answered as well.
    f.release = true;
    for (auto& t : clients) t.join();
    EXPECT_EQ(done.load(), 3);
}

TEST(Hardening, IdleConnectionsCloseAfterTheLimitAndTheOldestMakesRoomPastTheCap) {
    svc::ServeOptions o;
    o.idleLimit = 1s;
    o.maxConnections = 6;
    const std::string token = "t";
    const unsigned short port = test::serveInBackground(
        [](svc::Request& r) { return r.path == "/api/ping" ? svc::plainText(200, "pong") : svc::notFound(); },
        std::move(o));

    Conn lingering(port);
    lingering.send(ping(port, token));
    ASSERT_TRUE(lingering.read());
    EXPECT_FALSE(closedWithin(lingering, 300ms));
    EXPECT_TRUE(closedWithin(lingering, 3s)) << "an idle keep-alive connection stayed open";

    // Six idle keep-alive connections fill the server; a seventh closes the one idle longest.
    std::vector<std::unique_ptr<Conn>> idle;
    for (int i = 0; i < 6; ++i) {
        idle.push_back(std::make_unique<Conn>(port));
        idle.back()->send(ping(port, token));
        ASSERT_TRUE(idle.back()->read());
        // Spaces the connections in time so that idle[0] is clearly the one idle longest, whatever
        // the clock's grain. The lingering connection is closed by now, so these six fill the cap
        // exactly.
        std::this_thread::sleep_for(20ms);
    }
    Conn newcomer(port);
    newcomer.send(ping(port, token));
    const auto a = newcomer.read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200u);
    EXPECT_TRUE(closedWithin(*idle[0], 500ms)) << "the oldest idle connection was kept";
    // The other five must still serve, which has to be checked before their own 1 s limit runs
    // out. The waits above stay under it: six times 20 ms and at most 500 ms.
    for (int i = 1; i < 6; ++i) {
        idle[i]->send(ping(port, token));
        const auto b = idle[i]->read();
        ASSERT_TRUE(b) << i;
        EXPECT_EQ(b->status, 200u);
    }
    idle.clear();

    // A burst of silent connections: the server's side of them never goes past the cap.
    const auto openDescriptors = [] {
        // Server and test share one process, so this counts both ends of each connection. The
        // descriptor used for listing the folder is in both readings and cancels out.
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
        return n;
    };
    std::this_thread::sleep_for(200ms);
    const std::size_t before = openDescriptors();
    std::vector<int> burst;
    for (int i = 0; i < 40; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        burst.push_back(fd);
    }
    std::this_thread::sleep_for(500ms);
    // Ours are 40; the server's at most its cap of 6.
    EXPECT_LE(openDescriptors(), before + 40 + 6);
    for (const int fd : burst) ::close(fd);
}

TEST(Hardening, HeadsThatTrickleInNeverTakeAWholeRequestsPlace) {
    svc::ServeOptions o;
    o.maxConnections = 12;
    o.maxHeading = 6;
    std::atomic<int> refused{0};
    o.turnedAway = [&refused] { ++refused; };
    const std::string token = "t";
    const unsigned short port = test::serveInBackground(
        [](svc::Request& r) { return r.path == "/api/ping" ? svc::plainText(200, "pong") : svc::notFound(); },
        std::move(o));

    // Slow clients: each has sent the first byte of a head and keeps the rest, as one that sends
    // a byte every few seconds does. More of them than the cap.
    std::vector<std::unique_ptr<Conn>> slow;
    // 16 slow heads against a cap of 12 connections and 6 unfinished heads. The pause between them
    // makes the order in which they began certain, which the last check relies on.
    for (int i = 0; i < 16; ++i) {
        slow.push_back(std::make_unique<Conn>(port));
        slow.back()->send("G");
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(200ms);
    // Whole requests still find a place, one after another, and are answered.
    for (int round = 0; round < 8; ++round) {
        Conn window(port);
        window.send(ping(port, token));
        const auto a = window.read();
        ASSERT_TRUE(a) << round;
        EXPECT_EQ(a->status, 200u) << round;
    }
    // Room was made by closing slow heads, so no connection was reported as turned away, neither a
    // slow one nor a whole request.
    EXPECT_EQ(refused.load(), 0);
    // At most the bound of slow heads is still open; the ones sending longest went first.
    std::string kept;
    // Collects the numbers of those still open into one string, so a failure shows which were
    // kept. Of 0 to 15 the first ten must be gone and the last six, the allowed number, remain.
    for (std::size_t i = 0; i < slow.size(); ++i)
        if (!closedWithin(*slow[i], 200ms)) kept += std::to_string(i) + " ";
    EXPECT_EQ(kept, "10 11 12 13 14 15 ") << "not the slow heads sent last";
}

TEST(Query, PlusIsASpaceAndPercentEscapesAreBytes) {
    svc::Request r;
    r.query = "name=%D7%93%D7%A0%D7%94+%2B+1&first+name=x&odd=%zz%4&empty=&bare&job=a%26b";
    const std::pair<const char*, const char*> cases[] = {
        {"name", "דנה + 1"},     // "+" a space, "%2B" a plus
        {"first name", "x"},    // the key is decoded the same way
        {"odd", "%zz%4"},       // what is no escape stays as it is
        {"empty", ""},
        {"bare", ""},
        {"job", "a&b"},         // an escaped "&" does not split the pair
        {"missing", ""},
    };
    // No server is needed, as queryValue works on the query text alone. A key without a value, one
    // with an empty value and one that is missing all give "", so a route cannot tell them apart
    // by this call.
    for (const auto& [key, value] : cases) EXPECT_EQ(r.queryValue(key), value) << key;
}

TEST(Connections, ARefusedBodyStillGetsItsAnswerNotAReset) {
    // The server answers before the body has come (the token is wrong) and closes its side
    // gently: what the client still sends is read and dropped, so its answer arrives instead of
    // a reset that would throw it away.
    auto& p = program();
    Conn c(p.port);
    const std::string chunk(1 << 20, 'x');
    // 8 MiB are announced. One is sent before the answer and three after it, so half the body
    // never comes and the server has to end its reading by itself.
    c.send("POST /api/data HTTP/1.1\r\nHost: " + test::hostLine(p.port) +
           "\r\nX-Token: wrong\r\nContent-Length: " + std::to_string(8 * chunk.size()) + "\r\n\r\n");
    c.send(chunk);
    const auto a = c.read();
    ASSERT_TRUE(a) << "the answer was lost";
    EXPECT_EQ(a->status, 403u);
    EXPECT_FALSE(a->keepAlive);
    // The rest of the body still goes out after the answer: the server keeps reading it for a
    // moment instead of resetting the connection (which a browser takes as a failed request).
    for (int i = 0; i < 3; ++i) {
        // A reset by the server would appear here as a write error, which is why the error is
        // checked on each of the three pieces.
        boost::system::error_code ec;
        boost::asio::write(c.socket(), boost::asio::buffer(chunk), ec);
        EXPECT_FALSE(ec) << i << ": " << ec.message();
        std::this_thread::sleep_for(50ms);
    }
    // The connection still ends, although the announced body was not completed: reading on is a
    // courtesy for a moment and does not keep the connection.
    EXPECT_TRUE(c.closedByServer());
}

}  // namespace
