// Page assembly: the placeholder replacement and the filling of a page with a print job's data
// and parts, fed any template, data and parts.
// Checks: replaceAll gives what a plain left-to-right replacement gives and never scans inserted
// text again; the data reaches the page exactly as scriptSafe writes it; the parts reach it as a
// JSON list of the same texts without a "<"; Base64 decodes back to its bytes.
#include "check.h"
#include "service/json.h"
#include "service/pages.h"

#include <boost/beast/core/detail/base64.hpp>
#include <boost/json.hpp>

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

std::vector<std::string> split(std::string_view s, char mark) {
    std::vector<std::string> out;
    for (std::size_t from = 0;;) {
        const std::size_t at = s.find(mark, from);
        out.emplace_back(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return out;
        from = at + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* bytes, std::size_t size) {
    // template NUL data NUL part US part US ...
    const std::string_view input = asText(bytes, size);
    const std::size_t cut1 = input.find('\0');
    const std::string_view tmpl = input.substr(0, cut1);
    const std::string_view rest = cut1 == std::string_view::npos ? std::string_view() : input.substr(cut1 + 1);
    const std::size_t cut2 = rest.find('\0');
    const std::string data(rest.substr(0, cut2));
    const std::optional<std::vector<std::string>> parts =
        cut2 == std::string_view::npos ? std::nullopt : std::optional(split(rest.substr(cut2 + 1), '\x1f'));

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
    const std::string filled = svc::fillPage(assets, token, tmpl, data, parts);
    if (tmpl.find("__") == std::string_view::npos) FUZZ_CHECK(filled == tmpl, "a template without placeholders changed");

    // The data: exactly its script-safe form, whatever it holds (placeholders included).
    const std::string withData = svc::fillPage(assets, token, "<script>d=__DATA__;</script>", data, std::nullopt);
    FUZZ_CHECK(withData == "<script>d=" + svc::scriptSafe(data) + ";</script>", "the data is not placed as written");
    FUZZ_CHECK(withData.find("</script", 1) == withData.size() - 9, "the data closes the script element");

    // The parts: a JSON list of the same texts.
    const std::string withParts = svc::fillPage(assets, token, "__PARTS__", std::nullopt, parts);
    FUZZ_CHECK(withParts.find('<') == std::string::npos, "the parts hold a \"<\"");
    boost::system::error_code ec;
    const boost::json::value list = boost::json::parse(withParts, ec, {}, svc::parseOptions());
    FUZZ_CHECK(!ec, "the parts are not JSON");
    if (!parts) {
        FUZZ_CHECK(list.is_null(), "no parts is not null");
    } else {
        FUZZ_CHECK(list.is_array() && list.as_array().size() == parts->size(), "the parts list has another length");
        for (std::size_t i = 0; i < parts->size(); ++i) {
            const auto& s = list.as_array()[i].as_string();
            FUZZ_CHECK(std::string_view(s.data(), s.size()) == (*parts)[i], "a part reads back otherwise");
        }
    }

    // Base64 of any bytes decodes back to them.
    const std::string coded = svc::base64(tmpl);
    FUZZ_CHECK(coded.size() == (tmpl.size() + 2) / 3 * 4, "Base64 of the wrong length");
    std::string decoded(boost::beast::detail::base64::decoded_size(coded.size()), '\0');
    decoded.resize(boost::beast::detail::base64::decode(decoded.data(), coded.data(), coded.size()).first);
    FUZZ_CHECK(decoded == tmpl, "Base64 does not decode back");
    return 0;
}
