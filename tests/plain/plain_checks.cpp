// The text layer and the reply reader on their own, with no toolkit and no
// test framework, so that any compiler (a Windows cross-compiler under Wine
// too) can build and run them: the double-byte scanning against a
// character-by-character walk, split and deletion, the checked array, and the
// reply reader (zlib included) against the fuzzers' model of the framing. The
// figure extraction has its own checks in tests/extract.

#include "quillora/reply.h"
#include "quillora/text.h"
#include "reference.h"
#include "reply_model.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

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

// zlib's deflate with these window bits: 31 gzip, 15 zlib, -15 bare.
std::string Compress(const std::string& data, int windowBits) {
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Answers put together from the parts a server may send, whole, cut short or
// damaged, read whole and in random pieces: each must end as the model says.
void ReaderAgreesWithTheModel() {
    std::mt19937 random(20261213);
    const auto pick = [&random](std::uint32_t n) { return random() % n; };
    const std::string page = "<html><script>var num2 = numFormat(688.5);</script></html>";
    const char* const statuses[] = {"200 OK", "404 Not Found", "302 Found", "204 No Content",
                                    "304 Not Modified"};
    for (int round = 0; round < 4000; ++round) {
        std::string body;
        for (std::uint32_t copies = pick(4); copies > 0; --copies) {
            body += page;
        }
        std::string fields;
        std::string sent = body;
        switch (pick(5)) {
        case 1:
            sent = Compress(body, MAX_WBITS + 16);
            fields += "Content-Encoding: gzip\r\n";
            break;
        case 2:
            sent = Compress(body, MAX_WBITS);
            fields += "Content-Encoding: deflate\r\n";
            break;
        case 3:
            sent = Compress(body, -MAX_WBITS);
            fields += "Content-Encoding:\r\n deflate\r\n";
            break;
        case 4:
            sent = Compress(body.substr(0, body.size() / 2), MAX_WBITS + 16) +
                   Compress(body.substr(body.size() / 2), MAX_WBITS + 16);
            fields += "Content-Encoding: x-gzip\r\n";
            break;
        default:
            break;
        }
        if (!sent.empty() && pick(6) == 0) {
            sent[pick(static_cast<std::uint32_t>(sent.size()))] ^= 0x20; // damaged
        }
        std::string framed;
        switch (pick(3)) {
        case 0:
            fields += "Content-Length: " + std::to_string(sent.size() + pick(3) / 2) + "\r\n";
            framed = sent;
            break;
        case 1:
            fields += pick(2) == 0 ? "Transfer-Encoding: chunked\r\n"
                                   : "Transfer-Encoding:\r\n\tchunked\r\n";
            for (std::size_t at = 0; at < sent.size();) {
                const std::size_t size = std::min<std::size_t>(pick(40) + 1, sent.size() - at);
                char hex[32];
                std::snprintf(hex, sizeof hex, "%zx", size);
                framed += hex + std::string(pick(4) == 0 ? ";ext=1" : "") + "\r\n" +
                          sent.substr(at, size) + "\r\n";
                at += size;
            }
            framed += pick(4) == 0 ? "0\r\nX-Trailer: 1\r\n\r\n" : "0\r\n\r\n";
            break;
        default:
            break; // until the close
        }
        std::string wire = pick(8) == 0 ? "HTTP/1.1 100 Continue\r\n\r\n" : "";
        wire += std::string("HTTP/1.1 ") + statuses[pick(5)] + "\r\n" + fields + "\r\n" + framed;
        if (pick(4) == 0) {
            wire.resize(pick(static_cast<std::uint32_t>(wire.size()) + 1)); // cut short
        }
        const fuzz::ModelEnd end = static_cast<fuzz::ModelEnd>(pick(3));
        reply::Limits limits;
        limits.body = pick(3) == 0 ? 100 : 100000;
        limits.headBytes = pick(8) == 0 ? 64 : 4096;

        const fuzz::ModelAnswer model = fuzz::ModelReply(wire, end, limits);
        for (const bool whole : {true, false}) {
            reply::Reader reader(limits);
            for (std::size_t at = 0; at < wire.size();) {
                const std::size_t size =
                    whole ? wire.size() : std::min<std::size_t>(pick(16) + 1, wire.size() - at);
                reader.Feed(std::string_view(wire).substr(at, size));
                at += size;
            }
            if (end != fuzz::ModelEnd::Open) {
                reader.End(end == fuzz::ModelEnd::Closed ? reply::ConnectionEnd::Closed
                                                         : reply::ConnectionEnd::Broken);
            }
            const bool same = reader.Result() == model.outcome && reader.Status() == model.status &&
                              reader.Body() == model.body;
            Check(same, "the reader ends as the model says", "round " + std::to_string(round));
        }
    }
}

} // namespace

int main() {
    ScanAgreesWithTheWalk();
    SplitAndDelete();
    CheckedArray();
    ReaderAgreesWithTheModel();
    if (failures != 0) {
        std::printf("%d checks failed\n", failures);
        return 1;
    }
    std::printf("all plain checks passed\n");
    return 0;
}
