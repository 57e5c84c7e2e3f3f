// Faults the fuzz targets of tests/fuzz found, each kept as a test of its own.
#include "service/files.h"
#include "service/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::size_t characters(const std::string& s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) {
        char32_t cp = 0;
        const std::size_t len = svc::utf8At(s, i, cp);
        i += len ? len : 1;
    }
    return n;
}

std::string times(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// The 60-character cut came after the trailing dots and spaces were taken off, so a cut that
// fell just after a space or a dot left the name ending in one (Windows drops them, and the
// file would not be found under its own name).
TEST(FuzzFound, ANameCutAt60CharactersDoesNotEndInASpaceOrADot) {
    struct Case {
        std::string title;
        std::string want;
    } cases[] = {
        {times("a", 59) + " b", times("a", 59)},
        {times("a", 59) + ".b", times("a", 59)},
        {times("a", 58) + " . x", times("a", 58)},
        {times("\xD7\x90", 59) + " \xD7\x91", times("\xD7\x90", 59)},  // Hebrew letters count one each
        {times("a", 57) + "...b", times("a", 57)},
        // Not cut after a space: stays as it was.
        {times("a", 60) + " b", times("a", 60)},
        {times("a", 58) + " bc", times("a", 58) + " b"},
    };
    for (const auto& c : cases) {
        const std::string got = svc::safeName(c.title, "Tavlinor");
        EXPECT_EQ(got, c.want) << c.title;
        EXPECT_LE(characters(got), 60u) << c.title;
    }
}

}  // namespace
