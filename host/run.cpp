// The program's spine: start-up, single-instance hand-off, window opener and idle watchdog.
#include "host/run.h"

#include "host/instance.h"
#include "host/routes.h"
#include "platform/platform.h"
#include "service/files.h"
#include "service/launch.h"
#include "service/log.h"
#include "service/shared.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <thread>

namespace host {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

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

// What a clean end needs: the listener to close and the count of requests being served.
struct Ending {
    asio::io_context* ioc = nullptr;
    tcp::acceptor* acceptor = nullptr;
    std::atomic<int> inFlight{0};
};
Ending& ending() {
    static Ending* const e = new Ending;  // never freed: sessions may still touch it as the process ends
    return *e;
}

// Ends the process once the requests being served have finished (a save that has begun is
// written), a few seconds at most; no new connection is taken meanwhile. A second ending
// waits for the first, which never returns.
[[noreturn]] void endProcess(const std::string& reason) {
    static std::mutex once;
    once.lock();
    svc::log::write("end: " + reason);
    Ending& e = ending();
    if (e.ioc && e.acceptor)
        asio::post(*e.ioc, [a = e.acceptor] {
            boost::system::error_code ec;
            a->close(ec);
        });
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (e.inFlight.load() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    // Every file the program keeps is written safely and the log line by line, so nothing is
    // left to flush: the threads still waiting on connections simply end with the process.
    std::_Exit(0);
}

std::string rootUrl(const std::string& address) { return "http://" + address + "/"; }

}  // namespace

std::string waitForIdle(const app::Activity& activity, const app::Busy& busy, const IdleRule& rule) {
    for (;;) {
        std::this_thread::sleep_for(rule.poll);
        const bool heard = activity.heard();
        const auto quiet = activity.sinceLast();  // the activity lock is released here
        if (quiet > (heard ? rule.limit : rule.firstWindow) && !busy.busy())
            return heard ? "no window for " + std::to_string(rule.limit.count() / 1000) + " s"
                         : "no window came in " + std::to_string(rule.firstWindow.count() / 1000) + " s";
    }
}

namespace {

// The lock a copy of this user holds while it serves, and names its port in.
std::filesystem::path lockPath() { return svc::configDir() / "instance.lock"; }

// True when the holder of port is this user's own copy: it holds this user's instance lock,
// which names that port. Anything else that answers there (another user's copy, a program
// that shows the same markers) is a foreign holder.
bool holdsOurLock(unsigned short port) {
    return platform::lockHeldElsewhere(lockPath()) && lockedPort(svc::readFile(lockPath()).value_or("")) == port;
}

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
        svc::log::write("start failed: no random bytes for the token");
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
        const bool mine = holder.ours && holdsOurLock(app::defaultPort);
        if (mine && holder.version == app::version) {
            svc::log::write("handed over to the copy on port " + std::to_string(app::defaultPort));
            svc::openMainWindow(rootUrl(s->address));
            return;
        }
        if (mine && !holder.token.empty()) {
            svc::log::write("asked version " + holder.version + " on port " + std::to_string(app::defaultPort) + " to quit");
            askToQuit(s->address, holder.token);
            for (int attempt = 0; attempt < 40 && !ours; ++attempt) {
                std::this_thread::sleep_for(250ms);
                ours = listenOn(acceptor, app::defaultPort);
            }
        } else if (holder.ours) {
            svc::log::write("a holder of port " + std::to_string(app::defaultPort) +
                            " shows the program's page without this user's lock: served elsewhere");
        }
    }
    if (!ours) {
        if (!listenOn(acceptor, 0)) {
            svc::log::write("start failed: no loopback port to listen on");
            platform::messageBox(std::string(app::productName),
                                 "התוכנה לא הצליחה להיפתח. נסו להפעיל מחדש את המחשב.");
            return;
        }
        boost::system::error_code ec;
        s->address = loopback(acceptor.local_endpoint(ec).port());
    }

    boost::system::error_code portError;
    const unsigned short port = acceptor.local_endpoint(portError).port();
    if (!claimInstance(port)) return;  // another copy serves the user
    svc::log::write("start: version " + std::string(app::version) + ", port " + std::to_string(port));

    Ending& e = ending();
    e.ioc = &ioc;
    e.acceptor = &acceptor;
    svc::Handler h = handler(*s, [] { endProcess("asked to quit"); });
    // The window first; then, on the same thread, the watch for its end. Without any window
    // (no display) the first one may be a while: someone reads the address and opens it.
    std::thread([s, url = rootUrl(s->address)] {
        std::this_thread::sleep_for(150ms);
        IdleRule rule;
        if (!svc::openMainWindow(url)) rule.firstWindow = app::firstWindowWait;
        endProcess(waitForIdle(s->activity, s->busy, rule));
    }).detach();
    svc::ServeOptions options = serveOptions(*s);
    options.inFlight = &e.inFlight;
    // A window turned away at a full server is still there: it counts as heard from.
    options.turnedAway = [s] { s->activity.seen(); };
    svc::serve(acceptor, std::move(h), std::move(options));
}

}  // namespace host
