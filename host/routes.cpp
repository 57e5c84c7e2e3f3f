// The route table: the pages, the process's own routes, and every feature adding its own.
#include "host/routes.h"

#include "documents/docx.h"
#include "documents/print.h"
#include "documents/xlsx.h"
#include "news/news.h"
#include "service/launch.h"
#include "service/app.h"
#include "service/json.h"
#include "service/log.h"
#include "service/pages.h"
#include "storage/storage.h"

#include <boost/json.hpp>

#include <memory>
#include <thread>

namespace host {

namespace {

svc::Handler mainPage(svc::Shared& s) {
    // Assembled once and sent without a copy; served from disk, assembled for each request.
    if (s.assets.fromDisk())
        return [&s](svc::Request& r) {
            if (r.path != "/") return svc::notFound();
            const svc::Assets a = s.assets.at();
            return svc::htmlPage(svc::fillPage(a, s.token, a["main.html"], std::nullopt));
        };
    auto page = std::make_shared<const std::string>(
        svc::fillPage(s.assets, s.token, s.assets["main.html"], std::nullopt));
    return [page](svc::Request& r) {
        if (r.path != "/") return svc::notFound();
        return svc::htmlPage(std::string_view(*page));
    };
}

svc::Handler kitPage(svc::Shared& s) {
    return [&s](svc::Request& r) {
        const auto job = s.jobs.getJob(r.queryValue("job"));
        if (!job) return svc::plainText(404, "החלון הזה כבר לא פעיל. אפשר לפתוח אותו שוב מהתוכנה.");
        const svc::Assets a = s.assets.at();
        return svc::htmlPage(svc::fillPage(a, s.token, a["kit.html"], job->data));
    };
}

}  // namespace

namespace {
// How many of the log's last lines the support details carry.
constexpr std::size_t supportLines = 60;
}  // namespace

// Paths outside /api/ count as quick unless named here, so a new slow route there must be added to
// the exclusions. For example, /api/ping is quick by the first test, while /api/quit fails the
// second.
bool quickPath(std::string_view path) {
    if (path == "/alive" || path == "/api/ping") return true;
    return !path.starts_with("/api/") && path != "/kit" && path != "/gosite";
}

svc::ServeOptions serveOptions(const svc::Shared& s) {
    svc::ServeOptions o;
    o.quick = quickPath;
    // The checks every route with a body makes first (the Host check, the API guard's token):
    // a body that would be refused for them is never read ahead of its route.
    o.readsBody = [&s](const svc::Request& r) {
        return r.host == s.address && svc::sameToken(r.header("X-Token"), s.token);
    };
    return o;
}

svc::Handler handler(svc::Shared& s, std::function<void()> quit) {
    auto api = [&s](svc::Operation op) { return svc::apiGuard(s.token, std::move(op)); };

    svc::Router router;
    router.add("/", mainPage(s));
    router.add("/kit", kitPage(s));
    router.add("/api/ping", api([](svc::Request&) -> svc::OpResult { return std::nullopt; }));
    router.add("/api/quit", api([quit](svc::Request&) -> svc::OpResult {
                   // The end waits for the requests being served, this one's answer among them.
                   std::thread(quit).detach();
                   return std::nullopt;
               }));
    router.add("/alive", [](svc::Request&) { return svc::noContent(); });
    // For the about box's support details: the version and the log's last lines, which hold no
    // camp data (the log never does).
    router.add("/api/support", api([](svc::Request&) -> svc::OpResult {
                   boost::json::object o;
                   o["version"] = std::string(app::productName) + " " + std::string(app::version);
                   o["log"] = svc::validUtf8(svc::log::lastLines(supportLines));
                   return svc::JsonText::of(o);
               }));
    svc::addLaunchRoutes(router, s.token);

    // The features, each adding its own routes.
    storage::addRoutes(router, s);
    documents::addPrintRoutes(router, s);
    documents::addDocxRoutes(router, s);
    documents::addXlsxRoutes(router, s);
    news::addRoutes(router, s);

    return svc::hostCheck(s.address, s.activity, std::move(router));
}

}  // namespace host
