// The name cleaner that turns a title into an export file name, fed any bytes.
// Checks: the name is valid UTF-8, holds no character a file system refuses, no white space
// but single inner spaces, does not end in a dot or a space, has at most 60 characters (and the
// device mark), is never a Windows device name, and cleaning it again changes nothing.
#include "check.h"
#include "service/files.h"
#include "service/json.h"

#include <array>
#include <string>

namespace {

constexpr std::string_view fallback = "export";

std::size_t characters(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const std::size_t len = svc::utf8At(s, i, cp);
        i += len ? len : 1;
        ++n;
    }
    return n;
}

bool refused(char32_t c) {
    return c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' || c == '|' ||
           c == '?' || c == '*';
}

bool isSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The names Windows opens as a device whatever follows the first dot (and spaces before it),
// ASCII letters in any case; the digits include 0 and the superscripts one to three.
bool isDevice(std::string_view name) {
    std::string base(name.substr(0, name.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    for (std::string_view d : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (base == d) return true;
    if (!(base.starts_with("COM") || base.starts_with("LPT"))) return false;
    const std::string_view digit = std::string_view(base).substr(3);
    if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view title = asText(data, size);
    const std::string name = svc::safeName(title, fallback);

    FUZZ_CHECK(!name.empty(), "empty name");
    FUZZ_CHECK(svc::validUtf8(name) == name, "name is not UTF-8");
    bool lastSpace = true;  // a leading space counts as a doubled one
    for (std::size_t i = 0; i < name.size();) {
        char32_t cp = 0;
        const std::size_t len = svc::utf8At(name, i, cp);
        FUZZ_CHECK(!refused(cp), "name holds a character a file system refuses");
        FUZZ_CHECK(cp == ' ' || !isSpace(cp), "name holds white space other than a space");
        FUZZ_CHECK(!(cp == ' ' && lastSpace), "name starts with a space or holds two in a row");
        lastSpace = cp == ' ';
        i += len;
    }
    FUZZ_CHECK(name.back() != '.' && name.back() != ' ', "name ends in a dot or a space");
    FUZZ_CHECK(characters(name) <= 61, "name longer than 60 characters and the device mark");
    FUZZ_CHECK(!isDevice(name), "name is a Windows device name");
    // A name of 60 characters with its device mark may lose its last character when cleaned again.
    if (characters(name) <= 60)
        FUZZ_CHECK(svc::safeName(name, fallback) == name, "cleaning the name again changes it");
    return 0;
}
