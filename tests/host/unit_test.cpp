// Pure functions of the host: page assembly, the JSON envelope, the body decoder, random
// identifiers, the single-instance markers and the job store.
#include "host/instance.h"
#include "service/app.h"
#include "service/http.h"
#include "service/json.h"
#include "service/pages.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

// The smallest set with nesting in it: overlays.html carries __SIG__, whose sig.html in turn
// carries __EMBLEM__, and base.js carries __TOKEN__. The images are one and two bytes long, so
// their base64 forms in the expected pages stay short ("E" is RQ==, "LO" is TE8=).
svc::Assets tinyAssets() {
    return {
        {"overlays.html", "<div id=about>__TITLE__ __VERSION__ <img src=\"__EMBLEM__\">__SIG__</div>"},
        {"sig.html", "<footer>__EMBLEM__</footer>"},
        {"base.css", "body{}"},
        {"base.js", "var TOKEN = \"__TOKEN__\";"},
        {"core.js", "var Core={};"},
        {"emblem.png", "E"},
        {"logo.png", "LO"},
    };
}

TEST(FillPage, PassesReachPlaceholdersBroughtInByInsertedPieces) {
    const auto a = tinyAssets();
    // The template itself has no __TOKEN__, __TITLE__, __SIG__ or __EMBLEM__; they arrive with
    // base.js, overlays.html and sig.html. A piece must therefore go in before the placeholders it
    // carries are replaced, or their names would remain in the page.
    const std::string tmpl =
        "<html data-app=\"__APPID__\" data-version=\"__VERSION__\"><style>__BASECSS__</style>"
        "<link href=\"__LOGO__\">__OVERLAYS__<script>__CORE__\n__BASEJS__</script>";
    const std::string page = svc::fillPage(a, "abc123", tmpl, std::nullopt);
    EXPECT_EQ(page,
              "<html data-app=\"Zemrodalin\" data-version=\"1.0.0\"><style>body{}</style>"
              "<link href=\"data:image/png;base64,TE8=\"><div id=about>Tavlinor 1.0.0 "
              "<img src=\"data:image/png;base64,RQ==\"><footer>data:image/png;base64,RQ==</footer></div>"
              "<script>var Core={};\nvar TOKEN = \"abc123\";</script>");
}

// The template is the data placeholder alone, so each result is exactly the inserted data. With
// the token "t", a scan after the insertion would turn the last case's __TOKEN__ into t.
TEST(FillPage, DataIsScriptSafeAndNeverScannedAgain) {
    const auto a = tinyAssets();
    // Absent data becomes the literal null, which keeps the script valid. Only "<" needs escaping
    // to stop a closing script tag, so ">" stays as it is; U+2028 and U+2029 are escaped because
    // older JavaScript takes them as line ends inside a string.
    struct Case {
        std::optional<std::string> data;
        std::string expected;
    } cases[] = {
        {std::nullopt, "null"},
        {std::string("{\"a\":1}"), "{\"a\":1}"},
        {std::string("\"</script><b>\""), "\"\\u003c/script>\\u003cb>\""},
        {std::string("\"\xE2\x80\xA8 \xE2\x80\xA9\""), "\"\\u2028 \\u2029\""},
        {std::string("\"__TOKEN__ __TITLE__ __DATA__\""), "\"__TOKEN__ __TITLE__ __DATA__\""},
    };
    for (const auto& c : cases) EXPECT_EQ(svc::fillPage(a, "t", "__DATA__", c.data), c.expected);
}

TEST(FillPage, ScriptSafeDataStillParsesToTheSameValue) {
    // The separators stand in an ordinary literal between two raw ones, since a raw literal would
    // keep \xE2 as four characters instead of one byte.
    const std::string data = R"({"name":"</script><script>alert(1)</script>","sep":")"
                             "\xE2\x80\xA8\xE2\x80\xA9" R"("})";
    const std::string safe = svc::scriptSafe(data);
    EXPECT_EQ(safe.find("</"), std::string::npos);
    EXPECT_EQ(boost::json::parse(safe), boost::json::parse(data));
}

TEST(Base64, StandardVectors) {
    // The lengths cover each remainder modulo 3: one byte over gives two "=", two give one, none
    // gives no padding. The last input needs its explicit length because it ends in a zero byte;
    // its high bytes would also show up sign extension.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(svc::base64(in), out) << in;
}

TEST(Envelope, EscapesMarkupCharactersOnlyAndEndsWithLineFeed) {
    boost::json::object o;
    o["error"] = "a<b>&c \"q\"";
    EXPECT_EQ(svc::envelope(svc::JsonText::of(o)), "{\"error\":\"a\\u003cb\\u003e\\u0026c \\\"q\\\"\"}\n");
    EXPECT_EQ(svc::envelope(svc::JsonText::of(boost::json::array())), "[]\n");
}

TEST(Envelope, RawTextIsCompactedWithoutTouchingTokens) {
    // Parsing and printing again would turn 299.70 into another spelling, so number tokens must
    // pass through as text. The escaped quote checks that the string does not end early, which
    // would drop spaces or miss the ">" after it.
    const auto t = svc::JsonText::raw("{ \"price\" : 299.70,\n \"n\": \"a b<\\\">\" , \"l\":[1e2, -0.0] }");
    EXPECT_EQ(t.text(), "{\"price\":299.70,\"n\":\"a b\\u003c\\\"\\u003e\",\"l\":[1e2,-0.0]}");
}

TEST(Envelope, MapsComeOutWithSortedKeys) {
    auto o = svc::sortedObject({{"b", 1}, {"a", 2}, {"c", 3}});
    EXPECT_EQ(svc::JsonText::of(o).text(), R"({"a":2,"b":1,"c":3})");
    // Unlike sortedObject, this keeps the members in the order given: z stays before a.
    const auto composed = svc::JsonText::object({{"z", svc::JsonText::raw("[1]")}, {"a", svc::JsonText::of(true)}});
    EXPECT_EQ(composed.text(), R"({"z":[1],"a":true})");
}

// One field for each kind of target used with decodeBody. The optional ones tell a value that was
// given from one that was not.
struct Record {
    std::string name;
    svc::Raw data;
    std::optional<std::vector<std::string>> parts;
    std::optional<std::int64_t> n;
    bool flag = false;
};

// Binds each key to the address of a field, so decoding writes straight into r.
std::expected<void, std::string> decode(std::string_view body, Record& r) {
    return svc::decodeBody(body, {{"name", &r.name}, {"data", &r.data}, {"parts", &r.parts}, {"n", &r.n},
                                  {"flag", &r.flag}});
}

TEST(DecodeBody, KeysMatchExactlyOrWithoutCaseAndUnknownKeysAreIgnored) {
    // Later duplicates win, even when an earlier key matches the case exactly, while null leaves a
    // string as it was: "x" then null is still "x". Reading stops after the first value, so
    // trailing text does no harm.
    for (std::string_view body : {R"({"name":"x"})", R"({"Name":"x"})", R"({"NAME":"x","other":[1,{"a":2}]})",
                                  R"(  {"name" : "x"} trailing garbage)", R"({"name":null,"name":"x"})",
                                  R"({"name":"y","NaMe":"x"})", R"({"name":"x","name":null})"}) {
        Record r;
        ASSERT_TRUE(decode(body, r)) << body;
        EXPECT_EQ(r.name, "x") << body;
    }
}

TEST(DecodeBody, WrongTypesAndBrokenBodiesFailWithTheInvalidDataMessage) {
    // Integers must be written as such: 1e2 fails although it equals 100, and the twenty-digit
    // number exceeds the 64-bit range. Valid JSON that is not an object fails too.
    for (std::string_view body : {"", "   ", "{", "[1,2]", "\"text\"", "42", R"({"name":5})", R"({"name":["x"]})",
                                  R"({"parts":"a"})", R"({"parts":["a",3]})", R"({"n":1.5})", R"({"n":"1"})",
                                  R"({"n":1e2})", R"({"n":99999999999999999999})", R"({"flag":1})",
                                  R"({"name":"x",})", "{\"name\":\"x\"\x01}"}) {
        Record r;
        const auto res = decode(body, r);
        ASSERT_FALSE(res) << body;
        EXPECT_EQ(res.error(), svc::invalidData);
    }
}

TEST(DecodeBody, ValuesOfEveryKind) {
    Record r;
    const std::string body = R"({"data": {"kids": [ {"price": 299.70} ],  "x" : "\u003c"} , "parts":["a",null,"\u05d0"],)"
                             R"( "n": -12, "flag": true})";
    ASSERT_TRUE(decode(body, r));
    EXPECT_EQ(r.data.text, R"({"kids": [ {"price": 299.70} ],  "x" : "\u003c"})");
    // A null inside the list becomes an empty string, so the later items keep their positions.
    EXPECT_EQ(r.parts, (std::vector<std::string>{"a", "", "\xD7\x90"}));
    EXPECT_EQ(r.n, -12);
    EXPECT_TRUE(r.flag);

    Record empty;
    // A body of null is accepted and sets nothing, unlike the other values that are not objects.
    ASSERT_TRUE(decode("null", empty));
    EXPECT_FALSE(empty.data.text);
    EXPECT_FALSE(empty.parts);
    ASSERT_TRUE(decode(R"({"data":null,"parts":null})", empty));
    // For a raw field null is itself a value and is kept as text; for the optional list it means
    // no value.
    EXPECT_EQ(empty.data.text, "null");
    EXPECT_FALSE(empty.parts);
}

TEST(DecodeBody, TextThatIsNotUtf8OrHoldsHalfASurrogatePairBecomesReplacementCharacters) {
    Record r;
    // The literal is split because b is a hex digit and would be read as part of \xff. The lone
    // lead byte \xC3 must not swallow the closing quote.
    ASSERT_TRUE(decode("{\"name\":\"a\xff" "b\xC3\"}", r));
    EXPECT_EQ(r.name, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    ASSERT_TRUE(decode(R"({"name":"x\ud83dy","data":{"k":"\udc00"}})", r));
    EXPECT_EQ(r.name, "x\xEF\xBF\xBDy");
    EXPECT_EQ(r.data.text, R"({"k":"\udc00"})");  // raw text is kept exactly as posted
    // Both halves together form one character, U+1F600, written as four UTF-8 bytes.
    ASSERT_TRUE(decode(R"({"name":"\ud83d\ude00"})", r));
    EXPECT_EQ(r.name, "\xF0\x9F\x98\x80");
}

TEST(DecodeBody, DeepNestingIsBoundedWithoutCrashing) {
    // Gives depth opening and depth closing brackets, so 5000 levels make the 10000 characters
    // checked below.
    auto nested = [](std::size_t depth) {
        return "{\"data\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    Record r;
    ASSERT_TRUE(decode(nested(5000), r));
    EXPECT_EQ(r.data.text->size(), 10000u);
    EXPECT_FALSE(decode(nested(200000), r));
    // Unclosed brackets are invalid at any depth; what matters is that the call returns a failure
    // instead of exhausting the stack.
    EXPECT_FALSE(decode(std::string(100000, '['), r));
    Record deepList;
    EXPECT_FALSE(decode("{\"parts\":" + std::string(9000, '[') + std::string(9000, ']') + "}", deepList));
}

TEST(FirstValue, IsTheFirstValueWithoutSurroundingSpace) {
    // Space inside the value is kept, and the second value after it is ignored.
    EXPECT_EQ(*svc::firstValue("  {\"a\": 1}  \n{}"), "{\"a\": 1}");
    EXPECT_EQ(*svc::firstValue("299.70"), "299.70");
    EXPECT_EQ(*svc::firstValue("[1] x"), "[1]");
    EXPECT_FALSE(svc::firstValue(""));
    EXPECT_FALSE(svc::firstValue("{\"a\":}"));
}

TEST(RandomIds, TokenAndJobIdsAreFreshLowercaseHex) {
    // Two digits a byte: 48 digits are 24 random bytes, 20 digits are 10.
    const std::regex token("[0-9a-f]{48}"), id("[0-9a-f]{20}");
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string t = app::newToken(), j = app::newID();
        EXPECT_TRUE(std::regex_match(t, token)) << t;
        EXPECT_TRUE(std::regex_match(j, id)) << j;
        EXPECT_TRUE(seen.insert(t).second);
        EXPECT_TRUE(seen.insert(j).second);
    }
    // 0x00 and 0x0f would lose digits without zero padding; 0xa0 and 0xff have the high bit set.
    const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(app::hex(bytes, 4), "000fa0ff");
}

TEST(Holder, MarkersOfTheRootPage) {
    const std::string tok(48, 'a');
    // The first data-app decides, its value must match in full and its quotes must be double. A
    // token of the wrong form, such as XYZ, is left empty without making the page foreign.
    struct Case {
        std::string page;
        bool ours;
        std::string version, token;
    } cases[] = {
        {R"(<html data-app="Zemrodalin" data-version="1.0.0"><script>var TOKEN = ")" + tok + "\";", true, "1.0.0", tok},
        {R"(<html data-app="Zemrodalin" data-version="0.9.12">)", true, "0.9.12", ""},
        {R"(<html data-app="Zemrodalin">var TOKEN = "XYZ";)", true, "", ""},
        {R"(<html data-app="Other" data-version="1.0.0"> data-app="Zemrodalin")", false, "", ""},
        {R"(<html data-app="Zemrodalin2">)", false, "", ""},
        {R"(<html data-app='Zemrodalin'>)", false, "", ""},
        {"404 page not found", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        const host::Holder h = host::readHolder(c.page);
        EXPECT_EQ(h.ours, c.ours) << c.page;
        EXPECT_EQ(h.version, c.version) << c.page;
        EXPECT_EQ(h.token, c.token) << c.page;
    }
}

TEST(JobStore, JobsOlderThanTwoHoursLeaveAtTheNextAddOnly) {
    svc::JobStore store;
    // Times are passed in, so two hours go by without waiting.
    const auto t0 = std::chrono::steady_clock::now();
    const std::string old = store.addJob(std::string("1"), t0);
    const std::string edge = store.addJob(std::string("2"), t0 + std::chrono::seconds(1));
    ASSERT_NE(old, edge);
    // No sweep happens on reading: an old job can still be read.
    ASSERT_TRUE(store.getJob(old));
    // A new job 7201 s after the first sweeps it; the second is exactly 7200 s old and stays.
    store.addJob(std::nullopt, t0 + std::chrono::seconds(7201));
    EXPECT_FALSE(store.getJob(old));
    const auto kept = store.getJob(edge);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->data, "2");
    // The two left are edge and the job whose adding caused the sweep.
    EXPECT_EQ(store.size(), 2u);
    EXPECT_FALSE(store.getJob(""));
}

TEST(TokenCompare, EqualOnlyForTheSameTextOfTheSameLength) {
    EXPECT_TRUE(svc::sameToken("abc", "abc"));
    EXPECT_FALSE(svc::sameToken("abc", "abd"));
    // Comparing only up to the shorter length would wrongly accept this pair and the next.
    EXPECT_FALSE(svc::sameToken("abc", "abcd"));
    EXPECT_FALSE(svc::sameToken("", "a"));
    EXPECT_TRUE(svc::sameToken("", ""));
}

}  // namespace
