// Probing the holder of the default address, and asking it to leave.
#include "host/instance.h"

#include "service/app.h"
#include "service/client.h"

#include <boost/regex.hpp>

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

}  // namespace host
