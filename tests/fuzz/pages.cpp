// Page assembly: the placeholder replacement and the filling of a page with a print job's data,
// fed any template and data.
// Checks: replaceAll gives what a plain left-to-right replacement gives and never scans inserted
// text again; the data reaches the page exactly as scriptSafe writes it, and cannot close the
// script; Base64 decodes back to its bytes.
#include "check.h"
#include "service/json.h"
#include "service/pages.h"

#include <boost/beast/core/detail/base64.hpp>

#include <optional>
#include <string>
#include <vector>

namespace {

using Table = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// The replacement by its definition: at every position the first name that matches there.
std::string plainReplace(std::string_view text, Table table) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool hit = false;
        for (const auto& [name, value] : table)
            if (text.substr(i).starts_with(name)) {
                out += value;
                i += name.size();
                hit = true;
                break;
            }
        if (!hit) out += text[i++];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* bytes, std::size_t size) {
    // template NUL data [NUL ...]: what follows a second NUL (the parts of older seeds) is unused.
    const std::string_view input = asText(bytes, size);
    const std::size_t cut1 = input.find('\0');
    const std::string_view tmpl = input.substr(0, cut1);
    const std::string_view rest = cut1 == std::string_view::npos ? std::string_view() : input.substr(cut1 + 1);
    const std::string data(rest.substr(0, rest.find('\0')));

    // Values that hold names themselves: replaced text must not be scanned again.
    const Table table = {{"__A__", "__B__"}, {"__B__", "<b>"}, {"__CC__", ""}, {"__D", "__A__"}};
    FUZZ_CHECK(svc::replaceAll(tmpl, table) == plainReplace(tmpl, table), "replaceAll differs from the plain replacement");

    const svc::Assets assets = {
        {"overlays.html", "<about>"}, {"sig.html", "<sig>"}, {"base.css", "css"}, {"base.js", "js"},
        {"core.js", "core"},
        {"emblem.png", tmpl},  // any bytes as the picture
        {"logo.png", "\x89PNG"},
    };
    const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef";

    // Any template: no crash; one without a placeholder stays as it is.
    const std::string filled = svc::fillPage(assets, token, tmpl, data);
    if (tmpl.find("__") == std::string_view::npos) FUZZ_CHECK(filled == tmpl, "a template without placeholders changed");

    // The data: exactly its script-safe form, whatever it holds (placeholders included).
    const std::string withData = svc::fillPage(assets, token, "<script>d=__DATA__;</script>", data);
    FUZZ_CHECK(withData == "<script>d=" + svc::scriptSafe(data) + ";</script>", "the data is not placed as written");
    FUZZ_CHECK(withData.find("</script", 1) == withData.size() - 9, "the data closes the script element");

    // Base64 of any bytes decodes back to them.
    const std::string coded = svc::base64(tmpl);
    FUZZ_CHECK(coded.size() == (tmpl.size() + 2) / 3 * 4, "Base64 of the wrong length");
    std::string decoded(boost::beast::detail::base64::decoded_size(coded.size()), '\0');
    decoded.resize(boost::beast::detail::base64::decode(decoded.data(), coded.data(), coded.size()).first);
    FUZZ_CHECK(decoded == tmpl, "Base64 does not decode back");
    return 0;
}
