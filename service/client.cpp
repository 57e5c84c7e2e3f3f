// Loopback client on Boost.Beast; one deadline covers the whole exchange.
#include "service/client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <charconv>

namespace svc {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Sends one HTTP request to a numeric IPv4 address and blocks until the exchange ends. getRoot and
// postWithToken build the request; run parses the address, completes the headers and drives the
// coroutine exchange on an io_context of its own. noThrow makes each network step return its error
// code as a value, so a failure ends the coroutine with the result still empty.
constexpr auto noThrow = asio::as_tuple(asio::use_awaitable);

std::optional<tcp::endpoint> endpointOf(std::string_view address) {
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    unsigned port = 0;
    const std::string_view p = address.substr(colon + 1);
    if (std::from_chars(p.data(), p.data() + p.size(), port).ec != std::errc() || port > 65535)
        return std::nullopt;
    beast::error_code ec;
    const auto ip = asio::ip::make_address_v4(std::string(address.substr(0, colon)), ec);
    if (ec) return std::nullopt;
    return tcp::endpoint(ip, static_cast<unsigned short>(port));
}

asio::awaitable<void> exchange(tcp::endpoint ep, http::request<http::string_body> req,
                               std::chrono::milliseconds limit, std::size_t maxBytes, bool readAnswer,
                               std::optional<std::string>& out) {
    beast::tcp_stream stream(co_await asio::this_coro::executor);
    // Set once and not renewed, so connecting, writing and all reads share this single limit.
    stream.expires_after(limit);
    if (auto [ec] = co_await stream.async_connect(ep, noThrow); ec) co_return;
    if (auto [ec, n] = co_await http::async_write(stream, req, noThrow); ec) co_return;
    if (!readAnswer) co_return;

    beast::flat_buffer buffer;
    http::response_parser<http::buffer_body> parser;
    // Without this the parser's own default limit could fail a long body before the maxBytes cut
    // applies.
    parser.body_limit(boost::none);
    if (auto [ec, n] = co_await http::async_read_header(stream, buffer, parser, noThrow); ec) co_return;
    std::string body;
    char chunk[65536];
    while (!parser.is_done() && body.size() < maxBytes) {
        parser.get().body().data = chunk;
        parser.get().body().size = sizeof chunk;
        auto [ec, n] = co_await http::async_read_some(stream, buffer, parser, noThrow);
        // The parser lowers size to the space left unused: 65036 left of 65536 means 500 bytes
        // arrived.
        body.append(chunk, sizeof chunk - parser.get().body().size);
        // Reports a full chunk, not a failure; the next round offers the same memory again.
        if (ec == http::error::need_buffer) continue;
        if (ec) co_return;
    }
    // The last chunk can overshoot: with maxBytes 100000, two full chunks hold 131072 bytes and
    // are cut here.
    if (body.size() > maxBytes) body.resize(maxBytes);
    out = std::move(body);
}

std::optional<std::string> run(std::string_view address, http::request<http::string_body> req,
                               std::chrono::milliseconds limit, std::size_t maxBytes, bool readAnswer) {
    const auto ep = endpointOf(address);
    if (!ep) return std::nullopt;
    req.set(http::field::host, std::string(address));
    // Derives Content-Length from the body, so the body must be in place before this call.
    req.prepare_payload();
    std::optional<std::string> out;
    asio::io_context ioc(1);
    asio::co_spawn(ioc, exchange(*ep, std::move(req), limit, maxBytes, readAnswer, out), asio::detached);
    // Returns once the coroutine has finished, which keeps the local out alive for as long as
    // exchange refers to it.
    ioc.run();
    return out;
}

}  // namespace

std::optional<std::string> getRoot(std::string_view address, std::chrono::milliseconds limit,
                                   std::size_t maxBytes) {
    http::request<http::string_body> req{http::verb::get, "/", 11};
    return run(address, std::move(req), limit, maxBytes, true);
}

void postWithToken(std::string_view address, std::string_view path, std::string_view token,
                   std::string_view body, std::chrono::milliseconds limit) {
    http::request<http::string_body> req{http::verb::post, std::string(path), 11};
    req.set("X-Token", std::string(token));
    req.body() = std::string(body);
    // The body of the answer is left unread; waiting for its head makes sure the request
    // was taken in whole before the connection drops.
    run(address, std::move(req), limit, 0, true);
}

}  // namespace svc
