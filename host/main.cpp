// Entry point: bind the page assets and run. The exit status is always 0.
#include "host/run.h"

#include "platform/platform.h"
#include "service/app.h"
#include "web_assets.h"

#include <string>

int main() {
#ifdef TAVLINOR_WEB_DIR
    // The edit loop of a debug build: the pages come from the checkout's web/, read at each page.
    host::run(svc::Assets::fromFolder(platform::fromUtf8(TAVLINOR_WEB_DIR), std::string(app::siteUrl)));
#else
    svc::Assets assets;
    for (const auto& asset : web::assets()) assets.add(asset.name, asset.bytes);
    host::run(assets);
#endif
    return 0;
}
