// The figure extraction and the result line on their own, with no toolkit
// and no test framework, so that any compiler (a Windows cross-compiler under
// Wine too) can build and run them. Replies fetched over the wire are checked
// through the query's tests.

#include "quillora/extract.h"
#include "quillora/text.h"
#include "support/checks.h"

#include <string>

namespace {

using namespace quillora;
using text::Text;
using text::TextView;

using testsupport::Check;

// 处理错误. 美元 and 人民币元, GBK.
const TextView kFailure = "\xb4\xa6\xc0\xed\xb4\xed\xce\xf3.";
const TextView kUsd = "\xc3\xc0\xd4\xaa";
const TextView kCny = "\xc8\xcb\xc3\xf1\xb1\xd2\xd4\xaa";

void ResultLines() {
    struct Case {
        TextView reply;
        TextView line;
    };
    const Text ok = text::Join({"100", kUsd, " = 688.5", kCny});
    const Case cases[] = {
        {"var num2 = numFormat(688.5);", ok},
        {"num2 = numFormat(688.5);num2 = numFormat(1);", ok},
        {"NUM2 = NUMFORMAT(688.5);", kFailure},
        {"", kFailure},
        {"\x81num2 = numFormat(688.5);", kFailure},
        {"\x81\x81num2 = numFormat(688.5);", ok},
    };
    for (const Case& c : cases) {
        const Text line =
            extract::ComposeResult("100", kUsd, kCny, extract::ExtractFigure(c.reply));
        Check(line == c.line, "result line", std::string(c.reply));
    }
    Check(extract::ExtractFigure("num2 = numFormat(688.5").empty(),
          "no terminator gives the empty figure");
}

void FigureBound() {
    // A figure longer than any rate is no figure; one at the bound still is.
    const Text longest(512, '9');
    Check(extract::ExtractFigure("num2 = numFormat(" + longest + ");") == longest,
          "a figure at the bound is kept verbatim");
    Check(extract::ExtractFigure("num2 = numFormat(" + longest + "9);") == kFailure,
          "a figure past the bound is the failure text");
}

} // namespace

int main() {
    ResultLines();
    FigureBound();
    return testsupport::CheckResult("extraction");
}
