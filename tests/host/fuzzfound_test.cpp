// Faults the fuzz targets of tests/fuzz found, each kept as a test of its own.
#include "documents/docx.h"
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

// The capped memory under the Word body's parse gave Boost.JSON's arena blocks back through a
// sized delete, with the smaller size the arena passes: undefined behaviour that the
// sanitizer run stops at. A body large enough for several arena blocks shows it.
TEST(FuzzFound, AWordBodyOfManyArenaBlocksReadsWhole) {
    struct Case {
        int paragraphs;
        std::size_t textLength;
    } cases[] = {{1, 10}, {300, 40}, {20, 5000}};
    for (const auto& c : cases) {
        const std::string text(c.textLength, 'x');
        std::string body = R"({"name":"n","doc":{"title":"t","blocks":[)";
        for (int i = 0; i < c.paragraphs; ++i)
            body += std::string(i ? "," : "") + R"({"t":"p","runs":[{"text":")" + text + R"("}]})";
        body += "]}}";
        const auto got = documents::decodeDocx(body);
        ASSERT_TRUE(got.has_value()) << c.paragraphs;
        ASSERT_EQ(got->doc.blocks.size(), std::size_t(c.paragraphs));
        EXPECT_EQ(got->doc.blocks.back().runs.at(0).text, text);
    }
}

}  // namespace
