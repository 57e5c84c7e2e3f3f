// Probing the holder of the default address, and asking it to leave.
#include "host/instance.h"

#include "platform/platform.h"
#include "service/app.h"
#include "service/client.h"
#include "service/files.h"
#include "service/launch.h"
#include "service/log.h"

#include <boost/regex.hpp>

#include <charconv>
#include <thread>
#include <vector>

namespace host {

namespace {
const boost::regex appPattern(R"re(data-app="([A-Za-z]+)")re");
const boost::regex versionPattern(R"re(data-version="([0-9.]+)")re");
const boost::regex tokenPattern(R"re(var TOKEN = "([0-9a-f]+)")re");

std::string firstCapture(std::string_view text, const boost::regex& re) {
    boost::match_results<std::string_view::const_iterator> m;
    if (!boost::regex_search(text.begin(), text.end(), m, re)) return {};
    return m[1].str();
}
}  // namespace

Holder readHolder(std::string_view page) {
    Holder h;
    if (firstCapture(page, appPattern) != app::appId) return h;
    h.ours = true;
    h.version = firstCapture(page, versionPattern);
    h.token = firstCapture(page, tokenPattern);
    return h;
}

Holder running(const std::string& address) {
    const auto page = svc::getRoot(address, std::chrono::seconds(3), 8u << 20);
    return page ? readHolder(*page) : Holder{};
}

void askToQuit(const std::string& address, const std::string& token) {
    svc::postWithToken(address, "/api/quit", token, "{}", std::chrono::seconds(3));
}

unsigned short lockedPort(std::string_view text) {
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size() || port == 0 || port > 65535) return 0;
    return static_cast<unsigned short>(port);
}

bool claimInstance(unsigned short port) {
    using namespace std::chrono_literals;
    const std::filesystem::path lock = svc::configDir() / "instance.lock";
    if (!platform::makeDirs(lock.parent_path())) return true;
    bool asked = false;
    // The holder writes its port right after it takes the lock, and a copy of another version
    // asked to leave lets go as it ends: up to 40 looks, 250 ms apart, as for the default port.
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (attempt) std::this_thread::sleep_for(250ms);
        switch (platform::lockFile(lock, std::to_string(port))) {
            case platform::LockState::taken: return true;
            case platform::LockState::failed: return true;  // no lock to be had: serve, as before there was one
            case platform::LockState::held: break;
        }
        const unsigned short theirs = lockedPort(svc::readFile(lock).value_or(""));
        if (!theirs || theirs == port) continue;
        char address[32];
        std::snprintf(address, sizeof address, "127.0.0.1:%d", static_cast<int>(theirs));
        const Holder holder = running(address);
        if (!holder.ours) continue;
        if (holder.version == app::version) {
            svc::log::write("handed over to the copy on port " + std::to_string(theirs));
            svc::openMainWindow("http://" + std::string(address) + "/");
            return false;
        }
        if (!asked && !holder.token.empty()) {
            svc::log::write("asked version " + holder.version + " on port " + std::to_string(theirs) + " to quit");
            askToQuit(address, holder.token);
            asked = true;
        }
    }
    svc::log::write("the copy holding the instance lock does not answer");
    platform::messageBox(std::string(app::productName),
                         "התוכנה כבר פתוחה, אבל היא לא עונה. נסו לפתוח אותה שוב בעוד רגע.");
    return false;
}

bool quitRunning(std::chrono::milliseconds limit) {
    using namespace std::chrono_literals;
    const std::filesystem::path lock = svc::configDir() / "instance.lock";
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string asked;  // the addresses already asked: once each
    for (;;) {
        bool left = true;
        std::vector<std::string> addresses{"127.0.0.1:" + std::to_string(app::defaultPort)};
        if (platform::lockHeldElsewhere(lock)) {
            left = false;
            if (const unsigned short theirs = lockedPort(svc::readFile(lock).value_or("")))
                addresses.push_back("127.0.0.1:" + std::to_string(theirs));
        }
        for (const auto& address : addresses) {
            const Holder holder = running(address);
            if (!holder.ours) continue;
            left = false;
            if (!holder.token.empty() && asked.find(" " + address + " ") == std::string::npos) {
                askToQuit(address, holder.token);
                asked += " " + address + " ";
            }
        }
        if (left) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(250ms);
    }
}

}  // namespace host
