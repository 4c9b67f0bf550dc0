// The reply reader on its own: one table of answers as they come off the
// wire, each read whole, one byte at a time and in two pieces cut at every
// byte boundary, and every way must end the same.

#include "quillora/reply.h"
#include "support/compress.h"

#include <QByteArray>
#include <QTest>
#include <vector>

using namespace quillora;
using reply::Failure;
using reply::Limits;
using reply::Outcome;
using testsupport::Compress;
using testsupport::Stream;

namespace {

// Open leaves the connection untouched; Closed and Broken become the reader's clean close and
// broken connection.
enum class End { Open, Closed, Broken };

// Small bounds, so that rows can sit on both sides of each one and every
// split of every row stays cheap.
Limits Small() {
    // Rows below sit at and one past each bound: a 256-byte body, a 512-byte head and eight
    // fields.
    Limits limits;
    limits.body = 256;
    limits.headBytes = 512;
    limits.headFields = 8;
    return limits;
}

// Big enough for a chunk line's own bound to come first.
Limits Roomy() {
    // The head bounds stay as in Small; with Small's 256 a chunk line of over a thousand bytes
    // would be counted past the body limit before its own bound is checked.
    Limits limits = Small();
    limits.body = 4096;
    return limits;
}

// Each field brings its own line end and the empty line ends the head, so Head({}) is a status
// line with no fields.
QByteArray Head(const QByteArray& fields, const QByteArray& status = "200 OK") {
    return "HTTP/1.1 " + status + "\r\n" + fields + "\r\n";
}

QByteArray Length(const QByteArray& body) {
    return "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
}

// The size is written in lower-case hex; an extension goes between size and line end and must
// carry its own leading ';' or space.
QByteArray Chunk(const QByteArray& data, const QByteArray& extension = {}) {
    return QByteArray::number(data.size(), 16) + extension + "\r\n" + data + "\r\n";
}

// The zero-size chunk followed at once by the empty line, so no trailer fields.
const QByteArray kLastChunk = "0\r\n\r\n";
const QByteArray kChunked = "Transfer-Encoding: chunked\r\n";

QByteArray Gzip(const QByteArray& data) {
    return Compress(data, Stream::Gzip);
}
QByteArray Zlib(const QByteArray& data) {
    return Compress(data, Stream::Zlib);
}
QByteArray Bare(const QByteArray& data) {
    return Compress(data, Stream::Bare);
}

// A gzip member with one byte of its trailer (CRC, then length) changed.
QByteArray GzipWithTrailerByte(const QByteArray& data, int fromEnd) {
    // The gzip trailer is a 4-byte CRC then a 4-byte length, so fromEnd 8 hits the CRC's first
    // byte and fromEnd 1 the length's last byte.
    QByteArray member = Gzip(data);
    // Flipping the lowest bit always changes the byte, so the check can never pass by chance.
    member[member.size() - fromEnd] = char(member.at(member.size() - fromEnd) ^ 0x01);
    return member;
}

const QByteArray kPage = "<html><script>var num2 = numFormat(688.5);</script></html>";

// Reading and Complete return at once; only Failed falls through to the second switch, which names
// the reason.
QByteArray OutcomeText(const reply::Reader& reader) {
    switch (reader.Result()) {
    case Outcome::Reading:
        return "reading";
    case Outcome::Complete:
        return "complete";
    case Outcome::Failed:
        break;
    }
    switch (reader.Reason()) {
    case Failure::None:
        return "failed without a reason";
    case Failure::NotHttp:
        return "failed: not http";
    case Failure::HeadTooLarge:
        return "failed: head too large";
    case Failure::Unsupported:
        return "failed: unsupported";
    case Failure::BadFraming:
        return "failed: bad framing";
    case Failure::BodyTooLarge:
        return "failed: body too large";
    case Failure::BadCoding:
        return "failed: bad coding";
    case Failure::CutOff:
        return "failed: cut off";
    }
    // Reached only for a reason value outside the listed enumerators.
    return "?";
}

// All the reader tells, in one line: outcome, status, location, body.
QByteArray Seen(const reply::Reader& reader) {
    // The same layout Row builds for its expected text: outcome, status, an optional location,
    // body, joined by " | ".
    QByteArray seen = OutcomeText(reader) + " | " + QByteArray::number(reader.Status());
    if (reader.HasLocation()) {
        seen += " | location " + QByteArray::fromStdString(reader.Location());
    }
    // The body's bytes are copied through data() and size(), so any embedded zero bytes, as in the
    // zero-filled rows, are kept.
    return seen + " | " +
           QByteArray(reinterpret_cast<const char*>(reader.Body().data()),
                      qsizetype(reader.Body().size()));
}

// Feeds `wire` cut before each of `cuts` (ascending), then ends the
// connection as `end` says. Also notes a body past the limit at any point.
QByteArray Read(const QByteArray& wire, const std::vector<qsizetype>& cuts, End end,
                const Limits& limits) {
    reply::Reader reader(limits);
    bool over = false;
    qsizetype at = 0;
    // The wire's size is appended as the last cut, so the final piece is always fed; with no cuts
    // the wire goes in one Feed, and for 10 bytes cut at {4} the pieces are [0,4) and [4,10).
    std::vector<qsizetype> ends = cuts;
    ends.push_back(wire.size());
    for (const qsizetype cut : ends) {
        reader.Feed(std::string_view(wire.constData() + at, size_t(cut - at)));
        // Checked after every piece, so a body that passes the limit even for a moment is noted
        // although the reader later fails.
        over = over || std::int64_t(reader.Body().size()) > limits.body ||
               reader.SentBodyBytes() > limits.body;
        at = cut;
    }
    // With Open no End call is made, so an answer that needs a close stays Reading.
    if (end != End::Open) {
        reader.End(end == End::Closed ? reply::ConnectionEnd::Closed
                                      : reply::ConnectionEnd::Broken);
    }
    // No expected text ever holds this mark, so any row that went past the limit fails its
    // comparison.
    return Seen(reader) + (over ? " | PAST THE LIMIT" : "");
}

} // namespace

// Both types are used as test-data columns and fetched with QFETCH, which needs them registered as
// metatypes.
Q_DECLARE_METATYPE(End)
Q_DECLARE_METATYPE(Limits)

namespace {

// Where the pieces after "whole" and "one byte at a time" are cut: in two at
// every byte boundary, or (for answers too long for that) in three.
enum class Cuts { EveryByte, InThree };

// The current row's wire, read whole, one byte at a time and in the pieces
// `cuts` says: every way must end as the row expects.
void ReadEveryWay(Cuts cuts) {
    // QFETCH reads the current row, so this must be called from inside a data-driven test slot.
    QFETCH(QByteArray, wire);
    QFETCH(End, end);
    QFETCH(Limits, limits);
    QFETCH(QByteArray, expected);

    QCOMPARE(Read(wire, {}, end, limits), expected);
    std::vector<qsizetype> bytes;
    // Cuts at 1 to size-1 make one piece per byte; an empty wire gets no cuts and is fed as one
    // empty piece.
    for (qsizetype at = 1; at < wire.size(); ++at) {
        bytes.push_back(at);
    }
    QCOMPARE(Read(wire, bytes, end, limits), expected);
    if (cuts == Cuts::InThree) {
        // For 10 bytes the cuts are 3 and 6, giving pieces of 3, 3 and 4 bytes.
        QCOMPARE(Read(wire, {wire.size() / 3, wire.size() * 2 / 3}, end, limits), expected);
        return;
    }
    // Every split in two feeds about size squared bytes in all, which is why the long rows use
    // InThree.
    for (qsizetype at = 1; at < wire.size(); ++at) {
        const QByteArray seen = Read(wire, {at}, end, limits);
        // QFAIL with the cut and what was seen names the first failing split, which a plain
        // QCOMPARE would not.
        if (seen != expected) {
            QFAIL(("cut at " + QByteArray::number(at) + ": " + seen).constData());
        }
    }
}

} // namespace

class TestReplyReader final : public QObject {
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void readsAtTheDefaultBounds_data();
    void readsAtTheDefaultBounds();
    void answersToConnect_data();
    void answersToConnect();
};

namespace {

// A row that leaves location empty expects the reader to report no location at all; the body
// defaults to empty, which is what a failed read shows.
void Row(const char* name, const QByteArray& wire, End end, const QByteArray& outcome, int status,
         const QByteArray& body = {}, const Limits& limits = Small(),
         const QByteArray& location = {}) {
    QByteArray expected = outcome + " | " + QByteArray::number(status);
    if (!location.isEmpty()) {
        expected += " | location " + location;
    }
    QTest::newRow(name) << wire << end << limits << expected + " | " + body;
}

} // namespace

void TestReplyReader::reads_data() {
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<End>("end");
    QTest::addColumn<Limits>("limits");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray hello = "hello";
    const End open = End::Open;
    const End closed = End::Closed;
    const End broken = End::Broken;

    // Framing.
    Row("length", Head(Length(hello)) + hello, open, "complete", 200, hello);
    // The reader stops at the announced five bytes; what follows stays out of the body and does
    // not fail the answer.
    Row("length, bytes after the body left alone", Head(Length(hello)) + hello + "HTTP/1.1 500",
        open, "complete", 200, hello);
    // A failed read shows no body, while the row below, still Reading, shows the five bytes so
    // far.
    Row("length, closed early", Head("Content-Length: 10\r\n") + hello, closed, "failed: cut off",
        200);
    Row("length, still coming", Head("Content-Length: 10\r\n") + hello, open, "reading", 200,
        hello);
    Row("zero length", Head("Content-Length: 0\r\n"), open, "complete", 200);
    // Repeated and comma-listed lengths are accepted when every value is the same.
    Row("lengths that agree", Head("Content-Length: 5, 5\r\nContent-Length: 5\r\n") + hello, open,
        "complete", 200, hello);
    Row("lengths that differ", Head("Content-Length: 5\r\nContent-Length: 6\r\n") + hello, open,
        "failed: bad framing", 200);
    Row("negative length", Head("Content-Length: -5\r\n") + hello, open, "failed: bad framing",
        200);
    Row("length of nineteen digits", Head("Content-Length: 1000000000000000000\r\n"), open,
        "failed: bad framing", 200);
    Row("empty length", Head("Content-Length:\r\n") + hello, closed, "failed: bad framing", 200);
    Row("chunked, extensions and trailer",
        Head(kChunked) + Chunk("hel", ";a=b") + Chunk("lo", " ; c") + "0\r\nX-Sum: 1\r\n\r\n", open,
        "complete", 200, hello);
    // "A" is ten in hex, and white space around a size, before or after it, is accepted.
    Row("chunked, sizes in upper case with white space",
        Head(kChunked) + "A \r\n0123456789\r\n 0\r\n\r\n", open, "complete", 200, "0123456789");
    Row("chunked, bytes after the last chunk left alone",
        Head(kChunked) + Chunk(hello) + kLastChunk + "garbage", open, "complete", 200, hello);
    Row("chunked, closed before the last chunk", Head(kChunked) + Chunk(hello), closed,
        "failed: cut off", 200);
    Row("chunked, closed inside the trailer", Head(kChunked) + Chunk(hello) + "0\r\nX: 1\r\n",
        closed, "failed: cut off", 200);
    Row("chunked, data longer than its size", Head(kChunked) + "5\r\nhello!\r\n" + kLastChunk, open,
        "failed: bad framing", 200);
    Row("chunked, size that is no number", Head(kChunked) + "5x\r\nhello\r\n" + kLastChunk, open,
        "failed: bad framing", 200);
    Row("chunked, empty size", Head(kChunked) + "\r\nhello\r\n" + kLastChunk, open,
        "failed: bad framing", 200);
    // The value is only 5, yet seventeen digits are refused, so leading zeros count toward the
    // digit bound.
    Row("chunked, seventeen hex digits", Head(kChunked) + "00000000000000005\r\nhello\r\n", open,
        "failed: bad framing", 200);
    Row("chunked wins over a length",
        Head(kChunked + "Content-Length: 3\r\n") + Chunk(hello) + kLastChunk, open, "complete", 200,
        hello);
    // A transfer coding list holding anything besides chunked is refused even when chunked comes
    // last.
    Row("transfer coding other than chunked", Head("Transfer-Encoding: gzip, chunked\r\n"), open,
        "failed: unsupported", 200);
    // With identity as the only transfer coding there is no framing field, so the body runs to the
    // close.
    Row("identity transfer coding is none", Head("Transfer-Encoding: identity\r\n") + hello, closed,
        "complete", 200, hello);
    Row("until the close, closed", Head({}) + hello, closed, "complete", 200, hello);
    Row("until the close, reset", Head({}) + hello, broken, "failed: cut off", 200);
    Row("until the close, still coming", Head({}) + hello, open, "reading", 200, hello);
    // Status 0 means no status line was read.
    Row("closed before a byte", {}, closed, "failed: cut off", 0);
    Row("closed inside the head", "HTTP/1.1 200 OK\r\nContent-Le", closed, "failed: cut off", 0);

    // The body's limit, as sent and as decoded.
    const QByteArray full(256, 'x');
    // 256 bytes is exactly Small's body limit; one byte more fails as soon as the head announces
    // it.
    Row("length at the limit", Head(Length(full)) + full, open, "complete", 200, full);
    Row("length past the limit, before any of it came", Head(Length(full + "x")), open,
        "failed: body too large", 200);
    Row("until the close, at the limit", Head({}) + full, closed, "complete", 200, full);
    Row("until the close, past the limit", Head({}) + full + "x", open, "failed: body too large",
        200);
    // 250 data bytes, 263 sent: chunk lines and line ends count.
    Row("chunk lines counted as sent",
        Head(kChunked) + Chunk(QByteArray(250, 'x'), ";e") + kLastChunk, open,
        "failed: body too large", 200);
    // Sent: "f3;e\r\n" is 6 bytes, the data 243, its line end 2 and the last chunk 5, which comes
    // to 256, exactly the limit.
    Row("chunked at the limit as sent",
        Head(kChunked) + Chunk(QByteArray(243, 'x'), ";e") + kLastChunk, open, "complete", 200,
        QByteArray(243, 'x'));
    // The chunk takes 10 bytes and "0\r\n" 3, and the 259-byte trailer line pushes the sent count
    // past 256.
    Row("trailer counted as sent",
        Head(kChunked) + Chunk(hello) + "0\r\nX-Pad: " + QByteArray(250, 'p') + "\r\n\r\n", open,
        "failed: body too large", 200);
    // After 106 sent bytes, a size of 0x99 (153) cannot fit in the 256 left to the body, so the
    // size line alone fails it before any data.
    Row("chunk size past what the limit leaves",
        Head(kChunked) + Chunk(QByteArray(100, 'x')) + "99\r\n", open, "failed: body too large",
        200);
    // Sixteen hex digits pass the digit bound, but the value exceeds the int64 range and is
    // reported as too large, not as bad framing.
    Row("chunk size past the int64 range", Head(kChunked) + "FFFFFFFFFFFFFFFF\r\n", open,
        "failed: body too large", 200, {}, Roomy());
    // "5;" plus 1020 bytes is a 1022-byte line, 1024 with its line end; one byte more is bad
    // framing.
    Row("chunk line at its bound",
        Head(kChunked) + "5;" + QByteArray(1020, 'e') + "\r\nhello\r\n" + kLastChunk, open,
        "complete", 200, hello, Roomy());
    Row("chunk line past its bound",
        Head(kChunked) + "5;" + QByteArray(1021, 'e') + "\r\nhello\r\n" + kLastChunk, open,
        "failed: bad framing", 200, {}, Roomy());

    // The head's bounds: 512 bytes and 8 fields.
    const QByteArray longField = "X-Pad: " + QByteArray(512 - 17 - 9 - 2, 'p') + "\r\n";
    Row("head at its byte bound", Head(longField) + hello, closed, "complete", 200, hello);
    // One byte more; the status stays 0 because the head never finished.
    Row("head past its byte bound", Head("X" + longField) + hello, closed, "failed: head too large",
        0);
    // The head fails on its size before any line end or blank line could end it.
    Row("head without end", "HTTP/1.1 200 OK\r\nX: " + QByteArray(600, 'p'), open,
        "failed: head too large", 0);
    QByteArray eight;
    for (int i = 0; i < 8; ++i) {
        eight += "X-" + QByteArray::number(i) + ": v\r\n";
    }
    Row("fields at their bound", Head(eight) + hello, closed, "complete", 200, hello);
    Row("fields past their bound", Head(eight + "X-9: v\r\n") + hello, closed,
        "failed: head too large", 0);
    // Lines without a colon or without a name are not counted as fields, so eight still fit.
    Row("lines that are no field do not count", Head(eight + "no colon\r\n: no name\r\n") + hello,
        closed, "complete", 200, hello);
    Row("trailer fields at their bound", Head(kChunked) + Chunk(hello) + "0\r\n" + eight + "\r\n",
        open, "complete", 200, hello);
    // The head was read, so status 200 stays although the trailer fails.
    Row("trailer fields past their bound",
        Head(kChunked) + Chunk(hello) + "0\r\n" + eight + "X-9: v\r\n\r\n", open,
        "failed: head too large", 200);
    // Seven fields here plus Transfer-Encoding make eight in the head, and the trailer holds eight
    // more, so head and trailer would exceed the bound together but not apart.
    const QByteArray seven = eight.left(eight.indexOf("X-7"));
    Row("head and trailer count their fields apart",
        Head(seven + kChunked) + Chunk(hello) + "0\r\n" + eight + "\r\n", open, "complete", 200,
        hello);
    Row("trailer lines that are no field do not count",
        Head(kChunked) + Chunk(hello) + "0\r\n" + eight + "no colon\r\n folded\r\n\r\n", open,
        "complete", 200, hello);
    // Twenty 25-byte interim heads make 500 bytes before a final head that alone would fit.
    Row("interim answers count toward the bytes",
        Head({}, "100 Continue").repeated(20) + Head(longField) + hello, closed,
        "failed: head too large", 0);

    // Status lines.
    Row("status line without a reason", "HTTP/1.1 404\r\n" + Length(hello) + "\r\n" + hello, open,
        "complete", 404, hello);
    Row("HTTP/1.0", "HTTP/1.0 200 OK\r\n" + Length(hello) + "\r\n" + hello, open, "complete", 200,
        hello);
    // Empty lines, with or without a carriage return, are skipped before the status line.
    Row("line ends before the status line", "\r\n\n\r\n" + Head(Length(hello)) + hello, open,
        "complete", 200, hello);
    Row("line feeds alone", "HTTP/1.1 200 OK\nContent-Length: 5\n\nhello", open, "complete", 200,
        hello);
    // Refused before any line end arrives, so the 600 spaces never reach the head's byte bound.
    Row("garbage, told before any line end", "<html>" + QByteArray(600, ' '), open,
        "failed: not http", 0);
    Row("HTTP/2 status line", "HTTP/2 200\r\n\r\n", open, "failed: not http", 0);
    Row("two-digit status", "HTTP/1.1 99 Odd\r\n\r\n", open, "failed: not http", 0);
    Row("no space after the status", "HTTP/1.1 200OK\r\n\r\n", open, "failed: not http", 0);
    Row("error status keeps its body", Head(Length(hello), "500 Internal Server Error") + hello,
        open, "complete", 500, hello);
    // Only the first Location field is kept.
    Row("redirect with its location",
        Head("Location: /next\r\nLocation: /other\r\nContent-Length: 0\r\n", "302 Found"), open,
        "complete", 302, {}, Small(), "/next");
    // Status and location stay as the head gave them even though the body's framing failed.
    Row("head done, body failed", Head("Location: /next\r\nContent-Length: x\r\n", "301 Moved"),
        open, "failed: bad framing", 301, {}, Small(), "/next");

    // Fields: names in any case, and folded lines.
    Row("field names in any case", Head("cONTENT-lENGTH: 5\r\n") + hello, open, "complete", 200,
        hello);
    Row("folded transfer coding",
        Head("Transfer-Encoding:\r\n chunked\r\n") + Chunk(hello) + kLastChunk, closed, "complete",
        200, hello);
    Row("folded content coding",
        Head("Content-Encoding:\r\n\tgzip\r\n" + Length(Gzip(kPage))) + Gzip(kPage), open,
        "complete", 200, kPage);
    Row("folded length", Head("Content-Length:\r\n 5\r\n") + hello, open, "complete", 200, hello);
    // The fold's leading white space becomes one space, so "/a" and "  b" give "/a b".
    Row("folded location", Head("Location: /a\r\n  b\r\nContent-Length: 0\r\n", "302 Found"), open,
        "complete", 302, {}, Small(), "/a b");
    // The folded " chunked" belongs to X-A, so the Content-Length still frames the body.
    Row("fold after a field that is not kept",
        Head("X-A: 1\r\n chunked\r\n" + Length(hello)) + hello, open, "complete", 200, hello);

    // Answers without a body.
    Row("interim answers first, with a length of their own",
        Head({}, "100 Continue") + Head("Content-Length: 3\r\n", "103 Early Hints") +
            Head(Length(hello)) + hello,
        open, "complete", 200, hello);
    // A switch of protocols was never asked for, so it is refused before a status is kept.
    Row("101 never asked for", Head({}, "101 Switching Protocols") + hello, open,
        "failed: unsupported", 0);
    // After 204 no body is read whatever the length says, and the bytes after the head are left
    // alone.
    Row("no body after 204, length given", Head(Length(hello), "204 No Content") + hello, open,
        "complete", 204);
    Row("no body after 304, none framed", Head({}, "304 Not Modified") + hello, closed, "complete",
        304);
    Row("no body after 304, chunked", Head(kChunked, "304 Not Modified") + Chunk(hello), open,
        "complete", 304);

    // Content codings.
    const QByteArray gzip = "Content-Encoding: gzip\r\n";
    const QByteArray deflate = "Content-Encoding: deflate\r\n";
    Row("gzip", Head(gzip + Length(Gzip(kPage))) + Gzip(kPage), open, "complete", 200, kPage);
    // Cut at byte 9, inside the 10-byte gzip header, so the decoder must wait across chunks.
    Row("x-gzip, chunked",
        Head("Content-Encoding: x-gzip\r\n" + kChunked) + Chunk(Gzip(kPage).left(9)) +
            Chunk(Gzip(kPage).mid(9)) + kLastChunk,
        open, "complete", 200, kPage);
    Row("deflate, zlib wrapped", Head(deflate + Length(Zlib(kPage))) + Zlib(kPage), open,
        "complete", 200, kPage);
    Row("deflate, bare", Head(deflate + Length(Bare(kPage))) + Bare(kPage), open, "complete", 200,
        kPage);
    // identity is skipped in a coding list, leaving gzip as the only coding.
    Row("identity around gzip", Head("Content-Encoding: identity, gzip\r\n") + Gzip(kPage), closed,
        "complete", 200, kPage);
    const QByteArray twoMembers = Gzip("num2 = ") + Gzip("numFormat(1);");
    Row("gzip in two members", Head(gzip + Length(twoMembers)) + twoMembers, open, "complete", 200,
        "num2 = numFormat(1);");
    Row("gzip until the close", Head(gzip) + Gzip(kPage), closed, "complete", 200, kPage);
    Row("empty body with a coding", Head(gzip + "Content-Length: 0\r\n"), open, "complete", 200);
    Row("other coding kept as sent", Head("Content-Encoding: br\r\n" + Length(hello)) + hello, open,
        "complete", 200, hello);
    // Two gzip codings are not decoded at all; the body is the sent bytes, one gzip member.
    Row("two codings kept as sent",
        Head("Content-Encoding: gzip, gzip\r\n" + Length(Gzip(kPage))) + Gzip(kPage), open,
        "complete", 200, Gzip(kPage));
    const QByteArray zeros(256, '\0');
    // 256 zeros decode to exactly the limit; one more zero, in the row below, fails.
    Row("decodes to the limit", Head(gzip) + Gzip(zeros), closed, "complete", 200, zeros);
    Row("decodes past the limit", Head(gzip) + Gzip(zeros + '\0'), closed, "failed: body too large",
        200);
    // A megabyte of zeros compresses small; the limit is met while decoding, before the stream
    // ends.
    Row("bomb past the limit", Head(deflate) + Zlib(QByteArray(1 << 20, '\0')), open,
        "failed: body too large", 200);
    // Whole by the framing, broken as a stream.
    const QByteArray gzipCut = Gzip(kPage).chopped(8);
    // Eight bytes chopped off take the whole CRC and length trailer.
    Row("gzip without its trailer", Head(gzip + Length(gzipCut)) + gzipCut, open,
        "failed: bad coding", 200);
    Row("gzip with a wrong CRC", Head(gzip + Length(Gzip(kPage))) + GzipWithTrailerByte(kPage, 8),
        open, "failed: bad coding", 200);
    Row("gzip with a wrong length",
        Head(gzip + Length(Gzip(kPage))) + GzipWithTrailerByte(kPage, 1), open,
        "failed: bad coding", 200);
    // A byte after the member is not another member, so the coding fails although the framing is
    // whole.
    Row("gzip with bytes after its member",
        Head(gzip + Length(Gzip(kPage) + "x")) + Gzip(kPage) + "x", open, "failed: bad coding",
        200);
    // The close ends the framing cleanly, so the unfinished stream is a coding failure, not a
    // cut-off.
    Row("gzip until the close, closed inside the stream", Head(gzip) + gzipCut, closed,
        "failed: bad coding", 200);
    // Even with a whole stream, a close-delimited body ended by a broken connection counts as cut
    // off.
    Row("gzip until the close, reset after the stream", Head(gzip) + Gzip(kPage), broken,
        "failed: cut off", 200);
    const QByteArray zlibCut = Zlib(kPage).chopped(4);
    // A zlib stream ends with a 4-byte Adler-32 checksum, here removed whole.
    Row("zlib without its checksum", Head(deflate + Length(zlibCut)) + zlibCut, open,
        "failed: bad coding", 200);
    const QByteArray bareCut = Bare(kPage).chopped(1);
    Row("bare deflate without its last block", Head(deflate + Length(bareCut)) + bareCut, open,
        "failed: bad coding", 200);
    Row("bare deflate with bytes after its end",
        Head(deflate + Length(Bare(kPage) + "x")) + Bare(kPage) + "x", open, "failed: bad coding",
        200);
    // One stream per coding: gzip may go on with further members, and only
    // with members; deflate is one stream, wrapped or bare.
    const QByteArray twoZlib = Zlib("<script>num2 = numFormat(") + Zlib("777.5);</script>");
    // The field order is turned round here, Content-Length before Content-Encoding, so the head is
    // written by hand.
    Row("deflate of two zlib streams",
        "HTTP/1.1 200 OK\r\n" + Length(twoZlib) + deflate + "\r\n" + twoZlib, open,
        "failed: bad coding", 200);
    Row("deflate of two zlib streams, until the close", Head(deflate) + twoZlib, closed,
        "failed: bad coding", 200);
    const QByteArray zlibGzip = Zlib("num2 = ") + Gzip("numFormat(1);");
    Row("deflate, a gzip member after the zlib stream", Head(deflate + Length(zlibGzip)) + zlibGzip,
        open, "failed: bad coding", 200);
    const QByteArray zlibJunk = Zlib(kPage) + "\r\n";
    // Even a line end after the zlib stream is refused, since deflate allows nothing after its
    // single stream.
    Row("deflate, a line end after the zlib stream", Head(deflate + Length(zlibJunk)) + zlibJunk,
        open, "failed: bad coding", 200);
    const QByteArray bareZlib = Bare("num2 = ") + Zlib("numFormat(1);");
    Row("deflate, a zlib stream after the bare one", Head(deflate + Length(bareZlib)) + bareZlib,
        open, "failed: bad coding", 200);
    Row("deflate holding a gzip member", Head(deflate + Length(Gzip(kPage))) + Gzip(kPage), open,
        "failed: bad coding", 200);
    const QByteArray gzipZlib = Gzip("num2 = ") + Zlib("numFormat(1);");
    Row("gzip, a zlib stream after the member", Head(gzip + Length(gzipZlib)) + gzipZlib, open,
        "failed: bad coding", 200);
    const QByteArray gzipBare = Gzip("num2 = ") + Bare("numFormat(1);");
    Row("gzip, a bare stream after the member", Head(gzip) + gzipBare, closed, "failed: bad coding",
        200);
    Row("gzip holding a zlib stream", Head(gzip + Length(Zlib(kPage))) + Zlib(kPage), open,
        "failed: bad coding", 200);
    Row("gzip holding a bare stream", Head(gzip + Length(Bare(kPage))) + Bare(kPage), open,
        "failed: bad coding", 200);
    const QByteArray threeMembers = Gzip("num2 = ") + Gzip("numFormat(") + Gzip("1);");
    Row("gzip in three members, chunked across them",
        Head(gzip + kChunked) + Chunk(threeMembers.left(30)) + Chunk(threeMembers.mid(30)) +
            kLastChunk,
        open, "complete", 200, "num2 = numFormat(1);");
    // Only the first byte of the gzip magic, complete by its framing, so the stream ends
    // unfinished.
    Row("one byte of gzip", Head(gzip + "Content-Length: 1\r\n") + "\x1f", open,
        "failed: bad coding", 200);
    Row("plain text sent as gzip", Head(gzip + Length(kPage)) + kPage, open, "failed: bad coding",
        200);
}

void TestReplyReader::reads() {
    // Every row here is short enough to be split at each byte.
    ReadEveryWay(Cuts::EveryByte);
}

// The field bounds as README gives them, 100 for a head and 100 for a
// trailer, with answers too long to cut at every byte: read whole, one byte
// at a time and cut in three.
void TestReplyReader::readsAtTheDefaultBounds_data() {
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<End>("end");
    QTest::addColumn<Limits>("limits");
    QTest::addColumn<QByteArray>("expected");

    // Each field is "X-i: v", numbered from 0, so every name differs.
    const auto fields = [](int count) {
        QByteArray lines;
        for (int i = 0; i < count; ++i) {
            lines += "X-" + QByteArray::number(i) + ": v\r\n";
        }
        return lines;
    };
    const QByteArray hello = "hello";
    // Stops after the last chunk's size line, so each row appends trailer fields and then the
    // empty line.
    const QByteArray body = Chunk(hello) + "0\r\n";
    // 99 fields plus Transfer-Encoding make 100; the row below adds one.
    Row("head of 100 fields", Head(fields(99) + kChunked) + body + "\r\n", End::Open, "complete",
        200, hello, Limits());
    Row("head of 101 fields", Head(fields(100) + kChunked) + body + "\r\n", End::Open,
        "failed: head too large", 0, {}, Limits());
    Row("trailer of 20 fields", Head(kChunked) + body + fields(20) + "\r\n", End::Open, "complete",
        200, hello, Limits());
    // The trailer's count starts again after the head's 100.
    Row("trailer of 100 fields after a head of 100",
        Head(fields(99) + kChunked) + body + fields(100) + "\r\n", End::Open, "complete", 200,
        hello, Limits());
    Row("trailer of 101 fields", Head(kChunked) + body + fields(101) + "\r\n", End::Open,
        "failed: head too large", 200, {}, Limits());
    // Refused at 101 fields; the 5000-field row is why these rows are cut in three, not at every
    // byte.
    Row("trailer of 5000 fields", Head(kChunked) + body + fields(5000) + "\r\n", End::Open,
        "failed: head too large", 200, {}, Limits());
}

void TestReplyReader::readsAtTheDefaultBounds() {
    ReadEveryWay(Cuts::InThree);
}

// A proxy's answer to CONNECT: a 2xx ends with its head, whatever its
// fields announce, and what follows is the tunnel's; any other answer is
// read as usual.
void TestReplyReader::answersToConnect_data() {
    // There is no limits column: every reader here uses Small.
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<End>("end");
    QTest::addColumn<QByteArray>("expected");
    // Bytes following the 200 that must stay out of the body.
    const QByteArray tls = "\x16\x03\x01 not for the reader";
    QTest::newRow("200, no fields") << QByteArray("HTTP/1.1 200 Connection established\r\n\r\n")
                                    << End::Open << QByteArray("complete | 200 | ");
    QTest::newRow("HTTP/1.0 200, the tunnel's bytes after it")
        << "HTTP/1.0 200 OK\r\n\r\n" + tls << End::Open << QByteArray("complete | 200 | ");
    // A 2xx to CONNECT ends with its head, so the announced five bytes are never read.
    QTest::newRow("200 announcing a body") << "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n" + tls
                                           << End::Open << QByteArray("complete | 200 | ");
    QTest::newRow("200 announcing a chunked body")
        << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + tls << End::Open
        << QByteArray("complete | 200 | ");
    QTest::newRow("an interim answer first")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n") << End::Open
        << QByteArray("complete | 200 | ");
    // Any other status is read as usual, body included.
    QTest::newRow("407 with a body")
        << QByteArray("HTTP/1.1 407 Login\r\nContent-Length: 5\r\n\r\nhello") << End::Open
        << QByteArray("complete | 407 | hello");
    // With no framing the body runs to the close, and with Open it stays Reading.
    QTest::newRow("403 with a body until the close")
        << QByteArray("HTTP/1.1 403 No\r\n\r\nhello") << End::Open
        << QByteArray("reading | 403 | hello");
    QTest::newRow("a head cut off") << QByteArray("HTTP/1.1 200 OK\r\nVia: x") << End::Closed
                                    << QByteArray("failed: cut off | 0 | ");
}

void TestReplyReader::answersToConnect() {
    QFETCH(QByteArray, wire);
    QFETCH(End, end);
    QFETCH(QByteArray, expected);
    // Cuts run from 0 to size inclusive, so the first or the second Feed may be empty; each cut
    // gets a fresh reader.
    for (qsizetype cut = 0; cut <= wire.size(); ++cut) {
        reply::Reader reader(Small(), reply::Method::Connect);
        reader.Feed(std::string_view(wire.constData(), size_t(cut)));
        reader.Feed(std::string_view(wire.constData() + cut, size_t(wire.size() - cut)));
        if (end != End::Open) {
            reader.End(end == End::Closed ? reply::ConnectionEnd::Closed
                                          : reply::ConnectionEnd::Broken);
        }
        QCOMPARE(Seen(reader), expected);
    }
}

QTEST_GUILESS_MAIN(TestReplyReader)
#include "tst_reply_reader.moc"
