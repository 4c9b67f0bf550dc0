// The text layer on its own, with no toolkit and no test framework, so that
// any compiler (a Windows cross-compiler under Wine too) can build and run
// it: the double-byte scanning against a character-by-character walk, split
// and deletion, and the checked array. The figure extraction has its own
// checks in tests/extract.

#include "quillora/text.h"
#include "support/checks.h"
#include "support/text_reference.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace quillora;
using text::Text;
using text::TextView;

using testsupport::Check;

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
                const std::int64_t expected = testsupport::ReferenceFind(text, sought, start);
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
    Check(code == 4, "index below 1 is code 4");
    code = -1;
    try {
        static_cast<void>(empty.At(1));
    } catch (const text::RuntimeError& error) {
        code = error.Code();
    }
    Check(code == 1, "index above the count is code 1");
}

} // namespace

int main() {
    ScanAgreesWithTheWalk();
    SplitAndDelete();
    CheckedArray();
    return testsupport::CheckResult("plain");
}
