// The reply reader on its own, with no toolkit and no test framework, so
// that any compiler (a Windows cross-compiler under Wine too, with its zlib)
// can build and run it: answers put together from the parts a server may
// send, held against the fuzzers' model of the framing.

#include "quillora/reply.h"
#include "support/checks.h"
#include "support/compress.h"
#include "support/reply_model.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

namespace {

using namespace quillora;
using testsupport::Check;
using testsupport::Compress;
using testsupport::Stream;

// Answers put together from the parts a server may send, whole, cut short or
// damaged, read whole and in random pieces: each must end as the model says.
void ReaderAgreesWithTheModel() {
    // A fixed seed makes every run build the same 4000 answers, so a round number named in a
    // failure points to the same answer on the next run.
    std::mt19937 random(20261213);
    // Gives a value in 0 to n-1, so n must never be zero; each call advances the one generator
    // shared by building the answer and cutting it into pieces.
    const auto pick = [&random](std::uint32_t n) { return random() % n; };
    // One copy is 58 bytes, so two copies already pass the 100-byte body limit picked below.
    const std::string page = "<html><script>var num2 = numFormat(688.5);</script></html>";
    const char* const statuses[] = {"200 OK", "404 Not Found", "302 Found", "204 No Content",
                                    "304 Not Modified"};
    for (int round = 0; round < 4000; ++round) {
        std::string body;
        // Zero to three copies, so a third of the bodies are not empty and some are: an empty body
        // still goes through every coding and framing below.
        for (std::uint32_t copies = pick(4); copies > 0; --copies) {
            body += page;
        }
        // The halves feed the two-stream cases; for an empty body both halves are empty.
        const std::string first = body.substr(0, body.size() / 2);
        const std::string second = body.substr(body.size() / 2);
        // Two streams of each kind under each coding, of which gzip after
        // gzip alone is a body.
        const Stream kinds[] = {Stream::Gzip, Stream::Zlib, Stream::Bare};
        const Stream firstKind = kinds[pick(3)];
        const std::string twoStreams =
            Compress(first, firstKind) + Compress(second, kinds[pick(3)]);
        std::string fields;
        std::string sent = body;
        // Values 0 and the default leave the body plain with no Content-Encoding field; 1 to 6
        // pick a coding, so about two rounds in seven send plain text.
        switch (pick(7)) {
        case 1:
            sent = Compress(body, Stream::Gzip);
            fields += "Content-Encoding: gzip\r\n";
            break;
        case 2:
            sent = Compress(body, Stream::Zlib);
            fields += "Content-Encoding: deflate\r\n";
            break;
        case 3:
            sent = Compress(body, Stream::Bare);
            // A field value folded onto a continuation line, which the reader must join before it
            // sees the coding.
            fields += "Content-Encoding:\r\n deflate\r\n";
            break;
        case 4:
            // x-gzip always carries two gzip members here, one per half.
            sent = Compress(first, Stream::Gzip) + Compress(second, Stream::Gzip);
            fields += "Content-Encoding: x-gzip\r\n";
            break;
        case 5:
            sent = twoStreams;
            fields += "Content-Encoding: gzip\r\n";
            break;
        case 6:
            sent = twoStreams;
            fields += "Content-Encoding: deflate\r\n";
            break;
        default:
            break;
        }
        // About one round in six flips one bit of one sent byte, which may land in a compressed
        // stream or in plain text.
        if (!sent.empty() && pick(6) == 0) {
            sent[pick(static_cast<std::uint32_t>(sent.size()))] ^= 0x20; // damaged
        }
        std::string framed;
        switch (pick(3)) {
        case 0:
            // pick(3) / 2 is 0, 0 or 1, so a third of these heads announce one byte more than is
            // sent; for 100 sent bytes the field says 101.
            fields += "Content-Length: " + std::to_string(sent.size() + pick(3) / 2) + "\r\n";
            framed = sent;
            break;
        case 1:
            fields += pick(2) == 0 ? "Transfer-Encoding: chunked\r\n"
                                   : "Transfer-Encoding:\r\n\tchunked\r\n";
            for (std::size_t at = 0; at < sent.size();) {
                // Chunks of 1 to 40 bytes, the last one cut to what is left, with the size written
                // in lower-case hex.
                const std::size_t size = std::min<std::size_t>(pick(40) + 1, sent.size() - at);
                char hex[32];
                std::snprintf(hex, sizeof hex, "%zx", size);
                framed += hex + std::string(pick(4) == 0 ? ";ext=1" : "") + "\r\n" +
                          sent.substr(at, size) + "\r\n";
                at += size;
            }
            framed += "0\r\n";
            // Half the time zero to seven trailer fields follow the last chunk, numbered downward;
            // the final blank line ends them.
            for (std::uint32_t trailer = pick(2) == 0 ? pick(8) : 0; trailer > 0; --trailer) {
                framed += "X-Trailer-" + std::to_string(trailer) + ": 1\r\n";
            }
            framed += "\r\n";
            break;
        default:
            break; // until the close
        }
        // One answer in eight starts with an interim 100 answer the reader has to skip.
        std::string wire = pick(8) == 0 ? "HTTP/1.1 100 Continue\r\n\r\n" : "";
        wire += std::string("HTTP/1.1 ") + statuses[pick(5)] + "\r\n" + fields + "\r\n" + framed;
        if (pick(4) == 0) {
            // Keeps 0 to wire.size() bytes, so the cut can drop the whole answer or keep all of
            // it.
            wire.resize(pick(static_cast<std::uint32_t>(wire.size()) + 1)); // cut short
        }
        // Open, Closed or another end; any end that is neither Open nor Closed is passed to the
        // reader as Broken.
        const testsupport::ModelEnd end = static_cast<testsupport::ModelEnd>(pick(3));
        reply::Limits limits;
        limits.body = pick(3) == 0 ? 100 : 100000;
        // 64 bytes is below most heads built here, so head-too-large shows up about once in eight
        // rounds.
        limits.headBytes = pick(8) == 0 ? 64 : 4096;
        limits.headFields = pick(2) == 0 ? 4 : 100;

        // The model is asked once per round, before any piece size is drawn, so the random piece
        // sizes below cannot change what it expects.
        const testsupport::ModelAnswer model = testsupport::ModelReply(wire, end, limits);
        // Each wire is read twice: in one Feed, then in pieces of 1 to 16 bytes, and both reads
        // must match the same model answer.
        for (const bool whole : {true, false}) {
            reply::Reader reader(limits);
            for (std::size_t at = 0; at < wire.size();) {
                const std::size_t size =
                    whole ? wire.size() : std::min<std::size_t>(pick(16) + 1, wire.size() - at);
                reader.Feed(std::string_view(wire).substr(at, size));
                at += size;
            }
            // With Open the reader gets no End call, so an answer still waiting for bytes must
            // stay Reading in both reads.
            if (end != testsupport::ModelEnd::Open) {
                reader.End(end == testsupport::ModelEnd::Closed ? reply::ConnectionEnd::Closed
                                                                : reply::ConnectionEnd::Broken);
            }
            // Status and body are compared as well as the outcome, so a reader that fails for the
            // right reason with the wrong body still shows up.
            const bool same = reader.Result() == model.outcome && reader.Status() == model.status &&
                              reader.Body() == model.body;
            Check(same, "the reader ends as the model says", "round " + std::to_string(round));
        }
    }
}

} // namespace

int main() {
    ReaderAgreesWithTheModel();
    // The program's return value is whatever CheckResult reports for the checks made under
    // "reply".
    return testsupport::CheckResult("reply");
}
