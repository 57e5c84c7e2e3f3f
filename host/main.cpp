// Entry point: bind the page assets and run. The exit status is always 0, but for "--quit",
// which the installer and the uninstaller use to end a running copy (0: none left).
#include "host/instance.h"
#include "host/run.h"

#include "platform/platform.h"
#include "service/app.h"
#include "web_assets.h"

#include <string>
#include <string_view>

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--quit") return host::quitRunning(std::chrono::seconds(15)) ? 0 : 1;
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
