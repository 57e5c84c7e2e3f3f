// The program's real route table behind the real Host check, served in-process on a port the
// system picks, with the real embedded pages.
#pragma once

#include "host/routes.h"
#include "service/app.h"
#include "service/shared.h"
#include "support.h"
#include "web_assets.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace test {

// The table the executable carries.
inline svc::Assets realAssets() {
    svc::Assets a;
    for (const auto& asset : web::assets()) a.add(asset.name, asset.bytes);
    return a;
}

// Made once per test program and left running to its end (the server's task never stops).
struct Program {
    svc::Shared shared;
    unsigned short port = 0;

    explicit Program(std::function<void()> quit = [] {}, svc::Assets assets = realAssets()) {
        // Never destroyed: the server's threads run it until the process ends.
        static auto& ioc = *new asio::io_context;
        shared.token = app::newToken();
        shared.assets = std::move(assets);
        // The address must be known before the handler is made: the port is picked first.
        auto* acceptor = new tcp::acceptor(ioc, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        port = acceptor->local_endpoint().port();
        shared.address = hostLine(port);
        auto h = host::handler(shared, std::move(quit));
        std::thread([this, acceptor, h = std::move(h)]() mutable {
            svc::serve(*acceptor, std::move(h), host::serveOptions(shared));
        }).detach();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
};

// The whole content of a file, or empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace test
