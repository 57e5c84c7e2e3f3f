// /api/docx: a posted Doc becomes a Word document in the output folder, opened for the user.
#include "documents/docx.h"

#include "platform/platform.h"
#include "service/app.h"
#include "service/files.h"
#include "service/http.h"
#include "service/json.h"
#include "service/shared.h"

#include <boost/json/value.hpp>

#include <new>

namespace documents {

namespace {

using Fail = std::unexpected<std::string>;

svc::OpResult build(svc::Request& r) {
    const auto body = r.readBody();
    if (!body) return Fail(std::string(svc::invalidData));
    auto req = decodeDocx(*body);
    if (!req) return Fail(req.error());

    // The folder is made before the build, and stays when the build fails.
    const auto folder = svc::outputDir();
    const std::string stem = svc::safeName(svc::validUtf8(req->name), app::productName);
    const auto bytes = makeDocx(req->doc.title, req->doc.credit, req->doc.blocks);
    if (!bytes) return Fail(std::string(docxFailed));
    // Created new under a free name: two builds of one name never overwrite each other.
    const auto path = svc::writeExport(folder, stem, ".docx", *bytes);
    if (!path) return Fail(std::string(docxFailed));

    platform::openFile(*path);
    return svc::JsonText::of(boost::json::object{{"path", platform::toUtf8(*path)}});
}

// Whatever step runs out of memory, the answer is the build's failure, never a bare error.
svc::OpResult docx(svc::Request& r) {
    try {
        return build(r);
    } catch (const std::bad_alloc&) {
        return Fail(std::string(docxFailed));
    }
}

}  // namespace

void addDocxRoutes(svc::Router& router, svc::Shared& shared) {
    router.add("/api/docx", svc::apiGuard(shared.token, docx));
}

}  // namespace documents
