// Entry point: bind the carried page assets and run. The exit status is always 0.
#include "host/run.h"

#include "web_assets.h"

int main() {
    const svc::Assets assets{
        .mainPage = web::mainPage,
        .kitPage = web::kitPage,
        .overlays = web::overlays,
        .sig = web::sig,
        .baseCss = web::baseCss,
        .baseJs = web::baseJs,
        .core = web::core,
        .emblem = web::emblem,
        .logo = web::logo,
        .sheet = web::sheet,
        .screens = web::screens,
        .stats = web::stats,
        .mainCss = web::mainCss,
        .appJs = web::appJs,
        .screensCss = web::screensCss,
    };
    host::run(assets);
    return 0;
}
