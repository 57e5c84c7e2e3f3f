// Cost of the peer check every accepted connection passes: platform::peerIsOwnUser on an
// accepted loopback socket, with few and with many other TCP connections open on the machine
// (the kernel's lookup is of one socket; a walk over /proc/net/tcp would grow with them).
#include "platform/platform.h"

#include <boost/asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

int main() {
    asio::io_context ioc;
    tcp::acceptor acceptor(ioc, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const auto ep = acceptor.local_endpoint();
    std::vector<tcp::socket> clients, served;
    for (int others : {0, 2000}) {
        while (static_cast<int>(clients.size()) < others + 1) {
            clients.emplace_back(ioc).connect(ep);
            served.push_back(acceptor.accept());
        }
        const auto fd = static_cast<std::uintptr_t>(served.back().native_handle());
        std::vector<double> micro;
        bool all = true;
        for (int i = 0; i < 20000; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            all = platform::peerIsOwnUser(fd) && all;
            micro.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
        std::sort(micro.begin(), micro.end());
        std::printf("%5d other connections: median %.1f us, p99 %.1f us per check (%s)\n", 2 * others,
                    micro[micro.size() / 2], micro[micro.size() * 99 / 100], all ? "own user" : "REFUSED");
    }
}
