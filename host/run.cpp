// The program's spine: start-up, single-instance hand-off, window opener and idle watchdog.
#include "host/run.h"

#include "host/instance.h"
#include "host/routes.h"
#include "platform/platform.h"
#include "service/launch.h"
#include "service/shared.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace host {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto idleLimit = app::idleLimit;

std::string loopback(unsigned port) {
    char text[32];
    std::snprintf(text, sizeof text, "127.0.0.1:%d", static_cast<int>(port));
    return text;
}

// Opens a listener on 127.0.0.1:port (0: one the system picks); false when it cannot.
bool listenOn(tcp::acceptor& acceptor, unsigned short port) {
    boost::system::error_code ec;
    if (acceptor.is_open()) acceptor.close(ec);
    const tcp::endpoint ep(asio::ip::address_v4::loopback(), port);
    acceptor.open(ep.protocol(), ec);
    if (ec) return false;
    platform::prepareListener(static_cast<std::uintptr_t>(acceptor.native_handle()));
    acceptor.bind(ep, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        acceptor.close(ec);
        return false;
    }
    return true;
}

[[noreturn]] void endProcess() { std::_Exit(0); }

void watchWindows(const svc::Shared& s) {
    for (;;) {
        std::this_thread::sleep_for(5s);
        const auto quiet = s.activity.sinceLast();  // the activity lock is released here
        if (quiet > idleLimit && !s.busy.busy()) endProcess();
    }
}

std::string rootUrl(const std::string& address) { return "http://" + address + "/"; }

}  // namespace

void run(const svc::Assets& assets) {
    platform::tuneMemory();
    // Made once and never freed: request tasks may still run when the process ends. Held by a
    // static so that it stays reachable (a leak checker then sees no leak) on every way out.
    static svc::Shared* const shared = new svc::Shared{};
    svc::Shared* s = shared;
    s->token = app::newToken();
    s->assets = assets;
    if (s->token.empty()) {
        platform::messageBox(std::string(app::productName), "התוכנה לא הצליחה להיפתח. נסו להפעיל מחדש את המחשב.");
        return;
    }

    // Served by several threads: the context is made for them.
    asio::io_context ioc;
    tcp::acceptor acceptor(ioc);
    s->address = loopback(app::defaultPort);
    bool ours = listenOn(acceptor, app::defaultPort);
    if (!ours) {
        const Holder holder = running(s->address);
        if (holder.ours && holder.version == app::version) {
            svc::openMainWindow(rootUrl(s->address));
            return;
        }
        if (holder.ours && !holder.token.empty()) {
            askToQuit(s->address, holder.token);
            for (int attempt = 0; attempt < 40 && !ours; ++attempt) {
                std::this_thread::sleep_for(250ms);
                ours = listenOn(acceptor, app::defaultPort);
            }
        }
    }
    if (!ours) {
        if (!listenOn(acceptor, 0)) {
            platform::messageBox(std::string(app::productName),
                                 "התוכנה לא הצליחה להיפתח. נסו להפעיל מחדש את המחשב.");
            return;
        }
        boost::system::error_code ec;
        s->address = loopback(acceptor.local_endpoint(ec).port());
    }

    boost::system::error_code portError;
    if (!claimInstance(acceptor.local_endpoint(portError).port())) return;  // another copy serves the user

    std::thread([url = rootUrl(s->address)] {
        std::this_thread::sleep_for(150ms);
        svc::openMainWindow(url);
    }).detach();

    svc::Handler h = handler(*s, endProcess);
    std::thread([s] { watchWindows(*s); }).detach();
    svc::ServeOptions options;
    options.quick = quickPath;
    svc::serve(acceptor, std::move(h), std::move(options));
}

}  // namespace host
