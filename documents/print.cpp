// /api/print and /api/pdf: print jobs become a print window, or a PDF printed by the headless
// browser from the same print page, so paper and file look alike.
#include "documents/print.h"

#include "platform/platform.h"
#include "service/app.h"
#include "service/files.h"
#include "service/http.h"
#include "service/json.h"
#include "service/launch.h"
#include "service/log.h"
#include "service/shared.h"

#include <boost/json/value.hpp>

#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace documents {
namespace fs = std::filesystem;

namespace {

using Fail = std::unexpected<std::string>;

// What both routes read: the print request kept as posted. Older pages also sent "parts", an
// empty list no page read: like any other key not read here, it is ignored.
struct PrintBody {
    std::string name;
    svc::Raw data;
};

std::expected<PrintBody, std::string> readPrintBody(const svc::Shared& s, svc::Request& r, bool named) {
    const auto body = r.readBody();
    if (!body) return Fail(std::string(svc::invalidData));
    PrintBody b;
    auto ok = named ? svc::decodeBody(*body, {{"name", &b.name}, {"data", &b.data}})
                    : svc::decodeBody(*body, {{"data", &b.data}});
    if (!ok) return Fail(ok.error());
    if (!s.jobs.fits(svc::JobStore::cost(b.data.text))) return Fail(std::string(svc::jobTooLarge));
    return b;
}

std::string kitUrl(const svc::Shared& s, const std::string& id, bool autoPrint) {
    return "http://" + s.address + (autoPrint ? "/kit?auto=1&job=" : "/kit?job=") + id;
}

void removeQuietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

svc::OpResult print(svc::Shared& s, svc::Request& r) {
    auto b = readPrintBody(s, r, false);
    if (!b) return Fail(b.error());
    const std::string url = kitUrl(s, s.jobs.addJob(std::move(b->data.text)), true);
    // The answer does not wait for the window; failures to open it are not reported.
    auto open = [url] { svc::openApp(url, printWindowWidth, printWindowHeight, true); };
    try {
        std::thread(open).detach();
    } catch (const std::system_error&) {
        open();
    }
    return std::nullopt;
}

svc::OpResult pdf(svc::Shared& s, svc::Request& r) {
    auto b = readPrintBody(s, r, true);
    if (!b) return Fail(b.error());
    const app::BusyScope busy(s.busy);
    // The browser is looked for first: without one, the user needs that message and its way out,
    // whatever else would fail after it.
    const fs::path browser = platform::browserPath();
    if (browser.empty()) return Fail(std::string(pdfNoBrowser));
    const std::string id = s.jobs.addJob(std::move(b->data.text));
    // Without a job the page would be the "no longer active" message, printed as if it were the PDF.
    if (id.empty()) return Fail(std::string(pdfFailed));
    // An empty file holds the name while the browser prints, so a second export of the same name
    // at the same moment takes the next free name instead of being renamed over this one. When
    // even that file cannot be written, no PDF can be, and the PDF message says what to do instead.
    const auto output = svc::writeExport(svc::outputDir(), svc::safeName(b->name, app::productName), ".pdf", "");
    if (!output) return Fail(std::string(pdfFailed));
    if (auto done = printPDFWith(browser, pdfLimit, kitUrl(s, id, false), *output); !done) {
        removeQuietly(*output);
        return Fail(done.error());
    }
    platform::openFile(*output);
    return svc::JsonText::of(boost::json::object{{"path", platform::toUtf8(*output)}});
}

}  // namespace

fs::path partialPath(const fs::path& output, std::string_view tag) {
    // Of fixed length and of a form no export takes (a leading dot, the run's own tag, two
    // extensions): it never names a file of the user's, and fits wherever the output fits.
    return output.parent_path() / platform::fromUtf8(".tavlinor-" + std::string(tag) + ".part.pdf");
}

std::vector<std::string> pdfArgs(const fs::path& profile, const fs::path& partial, const std::string& url) {
    std::vector<std::string> args = {
        "--headless=new",
        "--disable-gpu",
        "--no-first-run",
        "--no-pdf-header-footer",
        "--user-data-dir=" + platform::toUtf8(profile),
        "--run-all-compositor-stages-before-draw",
        "--virtual-time-budget=8000",
        "--print-to-pdf=" + platform::toUtf8(partial),
    };
    for (auto& extra : platform::browserExtraArgs()) args.push_back(std::move(extra));
    args.push_back(url);
    return args;
}

std::expected<void, std::string> printPDFWith(const fs::path& browser, std::chrono::milliseconds limit,
                                              const std::string& url, const fs::path& output) {
    if (browser.empty()) return Fail(std::string(pdfNoBrowser));
    std::string tag = app::newID();
    if (tag.empty()) tag = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    const fs::path partial = partialPath(output, tag);
    std::optional<int> status;
    {
        // One run at a time: two browsers on one profile refuse each other, and the second run
        // would end at once without its file. The wait does not count against the limit.
        static std::mutex queue;
        std::lock_guard one(queue);
        status = platform::runWaitedStatus(browser, pdfArgs(svc::printProfile(), partial, url), limit);
    }
    // The exit status is only noted: the file decides.
    svc::log::write("pdf run: " + (status ? "exit status " + std::to_string(*status) : std::string("did not start")));
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(partial, ec);
    if (ec || size < pdfMinBytes) {
        removeQuietly(partial);
        svc::log::write(ec ? "pdf run wrote no file" : "pdf run wrote " + std::to_string(size) + " bytes only");
        return Fail(std::string(pdfFailed));
    }
    // The output name is held for this run; a failed rename leaves the partial file.
    if (auto moved = platform::replaceFile(partial, output, false); !moved) {
        svc::log::write("pdf rename failed: " + svc::log::reasonOf(moved.error()));
        return Fail(moved.error());
    }
    return {};
}

std::expected<void, std::string> printPDF(const std::string& url, const fs::path& output) {
    return printPDFWith(platform::browserPath(), pdfLimit, url, output);
}

void addPrintRoutes(svc::Router& router, svc::Shared& shared) {
    router.add("/api/print", svc::apiGuard(shared.token, [&shared](svc::Request& r) { return print(shared, r); }));
    router.add("/api/pdf", svc::apiGuard(shared.token, [&shared](svc::Request& r) { return pdf(shared, r); }));
}

}  // namespace documents
