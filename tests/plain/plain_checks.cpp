// The plain C++ parts on their own, with no toolkit and no test framework, so
// that any compiler (a Windows cross-compiler under Wine too) can build and
// run them: the double-byte scanning against a character-by-character walk,
// the checked array, and the figure extraction and result line.

#include "quillora/extract.h"
#include "quillora/text.h"
#include "reference.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace quillora;
using text::Text;
using text::TextView;

int failures = 0;

void Check(bool holds, const char* what, const std::string& detail = {}) {
    if (!holds) {
        ++failures;
        std::printf("FAIL: %s %s\n", what, detail.c_str());
    }
}

// Texts of runs of high bytes (any parity) among ASCII delimiters, so that a
// raw byte search finds candidates that may or may not begin a character.
Text RandomText(std::mt19937& random, std::uint32_t maxRun) {
    static const char high[] = {'\x81', '\xb4', '\xfe', '\x6e'};
    static const char low[] = {'|', '\\', ';', 'n', ')'};
    Text text;
    const std::uint32_t segments = random() % 6;
    for (std::uint32_t segment = 0; segment < segments; ++segment) {
        const std::uint32_t run = random() % (maxRun + 1);
        for (std::uint32_t i = 0; i < run; ++i) {
            text += high[random() % sizeof high];
        }
        text += low[random() % sizeof low];
    }
    return text;
}

void ScanAgreesWithTheWalk() {
    std::mt19937 random(20261212);
    const TextView soughts[] = {"|", "\\", "n", ");", "n)", "\xb4\x6e"};
    for (const std::uint32_t maxRun : {3u, 40u, 400u}) {
        for (int round = 0; round < 3000; ++round) {
            const Text text = RandomText(random, maxRun);
            for (const TextView sought : soughts) {
                const auto start = static_cast<std::int64_t>(random() % (text.size() + 2));
                const std::int64_t expected = fuzz::ReferenceFind(text, sought, start);
                const std::int64_t found = text::Find(text, sought, start);
                Check(found == expected, "Find agrees with the character walk",
                      std::to_string(found) + " != " + std::to_string(expected));
            }
        }
    }
}

void SplitAndDelete() {
    struct Case {
        TextView text;
        std::vector<Text> pieces;
    };
    const Case cases[] = {
        {"", {}},
        {"a,b,c", {"a", "b", "c"}},
        {",a,,b,", {"", "a", "", "b"}},
        // 亅 (0x81 0x7c) ends in "|" but is one character; here the delimiter is ",".
        {"\x81|,x", {"\x81|", "x"}},
    };
    for (const Case& c : cases) {
        const text::TextArray pieces = text::Split(c.text, ",");
        bool same = pieces.Count() == static_cast<std::int64_t>(c.pieces.size());
        for (std::int64_t i = 1; same && i <= pieces.Count(); ++i) {
            same = pieces.At(i) == c.pieces[static_cast<std::size_t>(i - 1)];
        }
        Check(same, "Split", std::string(c.text));
    }
    Check(text::DeleteCharacter("\"a\x81\"b\"", '"') == "a\x81\"b",
          "DeleteCharacter keeps a quote that is a trail byte");
}

void CheckedArray() {
    const text::TextArray empty;
    std::int32_t code = -1;
    try {
        static_cast<void>(empty.At(0));
    } catch (const text::RuntimeError& error) {
        code = error.Code();
    }
    Check(code == text::kIndexBelowOneCode, "index below 1 is code 4");
    code = -1;
    try {
        static_cast<void>(empty.At(1));
    } catch (const text::RuntimeError& error) {
        code = error.Code();
    }
    Check(code == text::kIndexAboveCountCode, "index above the count is code 1");
}

void Extraction() {
    struct Case {
        TextView reply;
        TextView line;
    };
    // 美元 and 人民币元, GBK.
    const TextView usd = "\xc3\xc0\xd4\xaa";
    const TextView cny = "\xc8\xcb\xc3\xf1\xb1\xd2\xd4\xaa";
    const Text ok = text::Join({"100", usd, " = 688.5", cny});
    const Case cases[] = {
        {"var num2 = numFormat(688.5);", ok},
        {"num2 = numFormat(688.5);num2 = numFormat(1);", ok},
        {"NUM2 = NUMFORMAT(688.5);", extract::kFailureText},
        {"", extract::kFailureText},
        {"\x81num2 = numFormat(688.5);", extract::kFailureText},
        {"\x81\x81num2 = numFormat(688.5);", ok},
    };
    for (const Case& c : cases) {
        const Text line = extract::ComposeResult("100", usd, cny, extract::ExtractFigure(c.reply));
        Check(line == c.line, "result line", std::string(c.reply));
    }
    Check(extract::ExtractFigure("num2 = numFormat(688.5").empty(),
          "no terminator gives the empty figure");
    // A figure longer than any rate is no figure; one at the bound still is.
    const Text longest(extract::kLongestFigure, '9');
    Check(extract::ExtractFigure("num2 = numFormat(" + longest + ");") == longest,
          "a figure at the bound is kept verbatim");
    Check(extract::ExtractFigure("num2 = numFormat(" + longest + "9);") == extract::kFailureText,
          "a figure past the bound is the failure text");
}

} // namespace

int main() {
    ScanAgreesWithTheWalk();
    SplitAndDelete();
    CheckedArray();
    Extraction();
    if (failures != 0) {
        std::printf("%d checks failed\n", failures);
        return 1;
    }
    std::printf("all plain checks passed\n");
    return 0;
}
