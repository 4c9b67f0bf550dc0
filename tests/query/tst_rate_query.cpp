// The rate query from the wire up: what the service is asked, what a reply
// turns into, and how each way an exchange can fail ends. The real fetch code
// talks to a loopback server through the service seam.

#include "quillora/extract.h"
#include "quillora/hold.h"
#include "quillora/query.h"
#include "support/compress.h"
#include "support/loopback_server.h"
#include "support/platform.h"
#include "support/ports.h"
#include "support/values.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <zlib.h>

using namespace quillora;
using quillora::testsupport::Answer;
using quillora::testsupport::CannedReply;
using quillora::testsupport::DataFile;
using quillora::testsupport::kCny;
using quillora::testsupport::kUsd;
using quillora::testsupport::LengthLine;
using quillora::testsupport::Line;
using quillora::testsupport::LoopbackServer;

namespace {

using testsupport::kCnyEncoded;
using testsupport::kEqualsHowMuchEncoded;
using testsupport::kUsdEncoded;
const QByteArray kPath = testsupport::ServicePagePath();
using testsupport::kFailure;

using testsupport::Bytes;
using testsupport::View;

CannedReply Reply(const QByteArray& body, const QByteArray& status = "200 OK",
                  CannedReply::Framing framing = CannedReply::Framing::Length,
                  CannedReply::Fault fault = CannedReply::Fault::None) {
    CannedReply reply;
    reply.status = status;
    reply.body = body;
    reply.framing = framing;
    reply.fault = fault;
    return reply;
}

// The reply with its body sent deflate-encoded, as a real server may.
CannedReply Deflated(CannedReply reply) {
    reply.body = qCompress(reply.body).mid(4); // a zlib stream without Qt's length prefix
    reply.headers.append("Content-Encoding: deflate");
    return reply;
}

QByteArray Gzip(const QByteArray& data) {
    return testsupport::Compress(data, testsupport::Stream::Gzip);
}

CannedReply Gzipped(CannedReply reply) {
    reply.body = Gzip(reply.body);
    reply.headers.append("Content-Encoding: gzip");
    return reply;
}

QByteArray BareDeflate(const QByteArray& data) {
    return testsupport::Compress(data, testsupport::Stream::Bare);
}

CannedReply BareDeflated(CannedReply reply) {
    reply.body = BareDeflate(reply.body);
    reply.headers.append("Content-Encoding: deflate");
    return reply;
}

// The bytes in chunks of three, so that every figure straddles a chunk line.
QByteArray SmallChunks(const QByteArray& body) {
    QByteArray out;
    for (qsizetype at = 0; at < body.size(); at += 3) {
        const QByteArray chunk = body.mid(at, 3);
        out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// A reply whose body inflates to `size` zero bytes (a whole number of MiB),
// sent as gzip or as deflate. One MiB of zeros is compressed once and flushed
// so that it decodes on its own, then repeated: a gigabyte costs no more to
// build than a megabyte.
CannedReply Bomb(const QByteArray& encoding, qint64 size) {
    constexpr uInt kBlock = 1 << 20;
    const QByteArray zeros(kBlock, '\0');
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        qFatal("deflateInit2 failed");
    }
    QByteArray block(kBlock, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
    stream.avail_in = kBlock;
    stream.next_out = reinterpret_cast<Bytef*>(block.data());
    stream.avail_out = kBlock;
    deflate(&stream, Z_FULL_FLUSH);
    block.truncate(static_cast<qsizetype>(kBlock - stream.avail_out));
    deflateEnd(&stream);

    const qint64 blocks = size / kBlock;
    const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.constData()), kBlock);
    const uLong blockAdler = adler32(1, reinterpret_cast<const Bytef*>(zeros.constData()), kBlock);
    uLong crc = 0;
    uLong adler = 1;
    for (qint64 i = 0; i < blocks; ++i) {
        crc = crc32_combine(crc, blockCrc, kBlock);
        adler = adler32_combine(adler, blockAdler, kBlock);
    }
    const bool gzip = encoding == "gzip";
    QByteArray body = gzip ? QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10)
                           : QByteArray("\x78\xda", 2);
    body.reserve(body.size() + block.size() * blocks + 16);
    for (qint64 i = 0; i < blocks; ++i) {
        body += block;
    }
    body += QByteArray("\x03\x00", 2); // an empty last block
    const auto byte = [](uLong value, int shift) {
        return static_cast<char>((value >> shift) & 0xff);
    };
    if (gzip) {
        const auto length = static_cast<uLong>(size & 0xffffffff);
        for (int shift = 0; shift < 32; shift += 8) {
            body += byte(crc, shift);
        }
        for (int shift = 0; shift < 32; shift += 8) {
            body += byte(length, shift);
        }
    } else {
        for (int shift = 24; shift >= 0; shift -= 8) {
            body += byte(adler, shift);
        }
    }
    CannedReply reply;
    reply.body = body;
    reply.headers.append("Content-Encoding: " + encoding);
    return reply;
}

// A rate page whose figure is `digits` long.
QByteArray FigurePage(qsizetype digits) {
    return testsupport::RatePage(QByteArray(digits, '7'));
}

// Bytes sent as they are, in place of a whole answer; the connection closes
// after them.
CannedReply Raw(const QByteArray& bytes) {
    return Reply(bytes, "200 OK", CannedReply::Framing::Length, CannedReply::Fault::Raw);
}

// A figure page padded out, so half of it still holds the whole figure.
QByteArray PaddedFigurePage(qsizetype size) {
    QByteArray body = DataFile("reply_figure.html");
    body += QByteArray(size - body.size(), ' ');
    return body;
}

} // namespace

class TestRateQuery final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void asksTheService_data();
    void asksTheService();

    void showsReply_data();
    void showsReply();

    void failedExchange_data();
    void failedExchange();

    void redirects_data();
    void redirects();

    void drippedHeaderEndsAtTheInactivityLimit();

    void eachQueryStartsAfresh();

private:
    // Runs QueryRate for 100 美元 -> 人民币元. Ends the test run if the query
    // has not returned after 10 s: ample for the shortened time limits, too
    // short for the production ones, so a limit that is not applied shows.
    QByteArray Query();

    // As the window holds the user's input while a handler waits.
    const hold::InputHeld held_;
    std::unique_ptr<LoopbackServer> server_;
};

void TestRateQuery::init() {
    server_ = std::make_unique<LoopbackServer>();
    query::SetRateService(testsupport::ServiceOn(*server_));
}

void TestRateQuery::cleanup() {
    query::SetRateService(query::RateService{});
    server_.reset();
}

QByteArray TestRateQuery::Query() {
    const QString row = QString::fromUtf8(QTest::currentDataTag());
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout,
            [row] { qFatal("query for row '%s' did not return in time", qPrintable(row)); });
    watchdog.start(10000);
    return Bytes(query::QueryRate("100", View(kUsd), View(kCny)));
}

void TestRateQuery::asksTheService_data() {
    QTest::addColumn<QByteArray>("amount");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("wd");

    QTest::newRow("names") << QByteArray("100") << kUsd << kCny
                           << "100" + kUsdEncoded + kEqualsHowMuchEncoded + kCnyEncoded;
    QTest::newRow("space, ampersand, number sign")
        << QByteArray("100 &#") << kUsd << kCny
        << "100%20%26%23" + kUsdEncoded + kEqualsHowMuchEncoded + kCnyEncoded;
    QTest::newRow("percent and plus")
        << QByteArray("1%2B+3") << kUsd << kCny
        << "1%252B%2B3" + kUsdEncoded + kEqualsHowMuchEncoded + kCnyEncoded;
    QTest::newRow("other delimiters")
        << QByteArray("=/?;:@,") << kUsd << kCny
        << "%3D%2F%3F%3B%3A%40%2C" + kUsdEncoded + kEqualsHowMuchEncoded + kCnyEncoded;
    QTest::newRow("unreserved left as is")
        << QByteArray("aZ09-._~") << kUsd << kCny
        << "aZ09-._~" + kUsdEncoded + kEqualsHowMuchEncoded + kCnyEncoded;
    QTest::newRow("empty amount") << QByteArray() << kUsd << kCny
                                  << kUsdEncoded + kEqualsHowMuchEncoded + kCnyEncoded;
    QTest::newRow("same currency both sides")
        << QByteArray("5") << kUsd << kUsd
        << "5" + kUsdEncoded + kEqualsHowMuchEncoded + kUsdEncoded;
    // Escaping goes byte by byte: a trail byte that happens to be a letter
    // stays a letter, one that happens to be "|" is escaped.
    QTest::newRow("trail bytes in the ASCII range")
        << QByteArray("1") << QByteArray("\x81\x41\x81\x7c") << kCny
        << "1%81A%81%7C" + kEqualsHowMuchEncoded + kCnyEncoded;
    QTest::newRow("control and high bytes in the amount")
        << QByteArray("\t\x7f\xff") << kUsd << kCny
        << "%09%7F%FF" + kUsdEncoded + kEqualsHowMuchEncoded + kCnyEncoded;
}

void TestRateQuery::asksTheService() {
    QFETCH(QByteArray, amount);
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, wd);
    server_->Serve(kPath, Reply(DataFile("reply_figure.html")));

    const text::Text reply =
        query::FetchRatePage(View(amount), View(source), View(target), query::CurrentRateService());

    QCOMPARE(server_->RequestLines(), QList<QByteArray>{testsupport::RequestLine(wd)});
    QCOMPARE(Bytes(reply), DataFile("reply_figure.html"));
}

void TestRateQuery::showsReply_data() {
    using Framing = CannedReply::Framing;
    QTest::addColumn<CannedReply>("reply");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray ok = "200 OK";
    const QByteArray figure = DataFile("reply_figure.html");
    QTest::newRow("marker with a figure") << Reply(figure) << Line("688.5");
    QTest::newRow("marker twice: the first one counts")
        << Reply(DataFile("reply_marker_twice.html")) << Line("688.5");
    QTest::newRow("figure taken verbatim")
        << Reply(DataFile("reply_figure_verbatim.html")) << Line(" \"6,88.5\" x");
    QTest::newRow("marker only in another letter case")
        << Reply(DataFile("reply_marker_other_case.html")) << kFailure;
    QTest::newRow("terminator right after the marker")
        << Reply(DataFile("reply_terminator_at_once.html")) << Line("");
    QTest::newRow("no terminator") << Reply(DataFile("reply_no_terminator.html")) << Line("");
    QTest::newRow("marker as the last bytes")
        << Reply(DataFile("reply_marker_at_end.html")) << Line("");
    QTest::newRow("marker right after a single lead byte")
        << Reply(DataFile("reply_marker_after_lead_byte.html")) << kFailure;
    QTest::newRow("marker right after a double-byte character")
        << Reply(DataFile("reply_marker_after_double_byte.html")) << Line("688.5");
    QTest::newRow("zero byte before the marker")
        << Reply(DataFile("reply_zero_before_marker.bin")) << kFailure;
    QTest::newRow("figure bytes that are not GBK")
        << Reply(DataFile("reply_figure_not_gbk.html")) << Line("\xff\xfe");
    // Not a failure: where the bound on a figure lies.
    QTest::newRow("figure as long as a figure may be")
        << Reply(FigurePage(extract::kLongestFigure))
        << Line(QByteArray(extract::kLongestFigure, '7'));
    // Without a terminator the figure is empty, however much follows.
    QTest::newRow("no terminator after a million digits")
        << Reply("num2 = numFormat(" + QByteArray(1000000, '7')) << Line("");
    QTest::newRow("error status with a figure")
        << Reply(figure, "500 Internal Server Error") << Line("688.5");
    QTest::newRow("not found with a figure") << Reply(figure, "404 Not Found") << Line("688.5");
    QTest::newRow("error status without a figure")
        << Reply("<html>busy</html>", "503 Service Unavailable") << kFailure;
    QTest::newRow("empty body") << Reply({}) << kFailure;
    QTest::newRow("chunked body") << Reply(figure, ok, Framing::Chunked) << Line("688.5");
    QTest::newRow("body until the connection closes")
        << Reply(figure, ok, Framing::UntilClose) << Line("688.5");
    QTest::newRow("compressed body") << Deflated(Reply(figure)) << Line("688.5");
    QTest::newRow("compressed error page")
        << Deflated(Reply(figure, "404 Not Found")) << Line("688.5");
    QTest::newRow("gzip body") << Gzipped(Reply(figure)) << Line("688.5");
    QTest::newRow("bare deflate body") << BareDeflated(Reply(figure)) << Line("688.5");
    QTest::newRow("interim 100 Continue first")
        << Raw("HTTP/1.1 100 Continue\r\n\r\n" + Answer(LengthLine(figure), figure))
        << Line("688.5");
    QTest::newRow("a header line that is no field")
        << Raw(Answer("no colon here\r\n" + LengthLine(figure), figure)) << Line("688.5");
    QTest::newRow("line ends without carriage returns")
        << Raw("HTTP/1.1 200 OK\nContent-Length: " + QByteArray::number(figure.size()) + "\n\n" +
               figure)
        << Line("688.5");
    QTest::newRow("chunk extensions and a trailer")
        << Raw(Answer("Transfer-Encoding: chunked\r\n", QByteArray::number(figure.size(), 16) +
                                                            ";name=value\r\n" + figure +
                                                            "\r\n0\r\nX-Trailer: yes\r\n\r\n"))
        << Line("688.5");
    QTest::newRow("gzip body, chunked")
        << Gzipped(Reply(figure, ok, Framing::Chunked)) << Line("688.5");
    const QByteArray twoMembers = Gzip("<script>num2 = numFormat(") + Gzip("777.5);</script>");
    QTest::newRow("gzip body in two members")
        << Raw(Answer("Content-Encoding: gzip\r\n" + LengthLine(twoMembers), twoMembers))
        << Line("777.5");
    // A field value may go on over lines that start with white space.
    QTest::newRow("transfer coding on a folded line")
        << Raw(Answer("Transfer-Encoding:\r\n chunked\r\n", SmallChunks(figure))) << Line("688.5");
    QTest::newRow("content coding on a folded line")
        << Raw(Answer("Content-Encoding:\r\n\tgzip\r\n" + LengthLine(Gzip(figure)), Gzip(figure)))
        << Line("688.5");
    // These answers never have a body, whatever the header says or follows.
    QTest::newRow("no body after 204, length given")
        << Raw("HTTP/1.1 204 No Content\r\n" + LengthLine(figure) + "\r\n" + figure) << kFailure;
    QTest::newRow("no body after 304")
        << Raw("HTTP/1.1 304 Not Modified\r\n\r\n" + figure) << kFailure;
    QTest::newRow("no body after an interim answer, length given")
        << Raw("HTTP/1.1 103 Early Hints\r\nContent-Length: 5\r\n\r\n" +
               Answer(LengthLine(figure), figure))
        << Line("688.5");
}

void TestRateQuery::showsReply() {
    QFETCH(CannedReply, reply);
    QFETCH(QByteArray, expected);
    server_->Serve(kPath, reply);

    QCOMPARE(Query(), expected);
}

void TestRateQuery::failedExchange_data() {
    using Framing = CannedReply::Framing;
    using Fault = CannedReply::Fault;
    QTest::addColumn<CannedReply>("reply");
    QTest::addColumn<bool>("refused"); // aim at a port nobody listens on instead
    QTest::addColumn<QByteArray>("expected");
    // Whether the reply must end the query at once: it then runs with time
    // limits far longer than the bound it has to keep.
    QTest::addColumn<bool>("prompt");

    const qsizetype limit = 8 * 1024 * 1024; // README: 8 MiB for the body
    const QByteArray padded = PaddedFigurePage(4096);
    const QByteArray ok = "200 OK";
    const qint64 gigabyte = qint64(1) << 30;

    QTest::newRow("connection refused") << CannedReply{} << true << kFailure << true;
    // Not a failure: where the limit lies.
    QTest::newRow("body exactly at the limit")
        << Reply(PaddedFigurePage(limit)) << false << Line("688.5") << false;
    QTest::newRow("body over the limit, length given")
        << Reply(PaddedFigurePage(limit + 1)) << false << kFailure << true;
    QTest::newRow("body over the limit, chunked")
        << Reply(PaddedFigurePage(limit + 1), ok, Framing::Chunked) << false << kFailure << true;
    QTest::newRow("body over the limit, until close")
        << Reply(PaddedFigurePage(limit + 1), ok, Framing::UntilClose) << false << kFailure << true;
    // The limit counts the decoded bytes.
    QTest::newRow("compressed body exactly at the limit")
        << Gzipped(Reply(PaddedFigurePage(limit))) << false << Line("688.5") << false;
    QTest::newRow("compressed body over the limit")
        << Gzipped(Reply(PaddedFigurePage(limit + 1))) << false << kFailure << true;
    QTest::newRow("gzip body inflating to a gigabyte")
        << Bomb("gzip", gigabyte) << false << kFailure << true;
    QTest::newRow("deflate body inflating to a gigabyte")
        << Bomb("deflate", gigabyte) << false << kFailure << true;
    QTest::newRow("figure longer than any rate")
        << Reply(FigurePage(extract::kLongestFigure + 1)) << false << kFailure << true;
    QTest::newRow("a million-digit figure")
        << Reply(FigurePage(1000000)) << false << kFailure << true;
    // One press, one request, whatever the server does.
    QTest::newRow("hangs up without answering")
        << Reply({}, ok, Framing::Length, Fault::HangUp) << false << kFailure << true;
    QTest::newRow("garbage status line")
        << Reply("HTPT/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ok, Framing::Length, Fault::Raw)
        << false << kFailure << true;
    QTest::newRow("body without status line or headers")
        << Reply(DataFile("reply_figure.html"), ok, Framing::Length, Fault::Raw) << false
        << kFailure << true;
    // Heads past any bound, and framing that cannot be trusted.
    QTest::newRow("a header line of a megabyte")
        << Raw(Answer("X-Long: " + QByteArray(1 << 20, 'x') + "\r\n" + LengthLine(padded), padded))
        << false << kFailure << true;
    QByteArray manyLines;
    for (int i = 0; i < 100000; ++i) {
        manyLines += "X-Line: " + QByteArray::number(i) + "\r\n";
    }
    QTest::newRow("a hundred thousand header lines")
        << Raw(Answer(manyLines + LengthLine(padded), padded)) << false << kFailure << true;
    QTest::newRow("a negative length")
        << Raw(Answer("Content-Length: -1\r\n", padded)) << false << kFailure << true;
    QTest::newRow("a length of twenty digits")
        << Raw(Answer("Content-Length: 12345678901234567890\r\n", padded)) << false << kFailure
        << true;
    QTest::newRow("two different lengths")
        << Raw(Answer(LengthLine(padded) + "Content-Length: 5\r\n", padded)) << false << kFailure
        << true;
    QTest::newRow("a chunk size past any limit")
        << Raw(Answer("Transfer-Encoding: chunked\r\n", "FFFFFFFFFFFFFFFF\r\n" + padded)) << false
        << kFailure << true;
    // The proxy wants credentials nobody gave; no dialog, no second try.
    QTest::newRow("proxy authentication required")
        << Reply(DataFile("reply_figure.html"), "407 Proxy Authentication Required") << false
        << kFailure << true;
    QTest::newRow("never answers")
        << Reply({}, ok, Framing::Length, Fault::Silent) << false << kFailure << false;
    QTest::newRow("stalls mid-body")
        << Reply(padded, ok, Framing::Length, Fault::StallMidBody) << false << kFailure << false;
    // Data keeps coming, so only the overall deadline can end it.
    QTest::newRow("trickles past the deadline")
        << Reply(QByteArray(1 << 20, 'x'), ok, Framing::Length, Fault::Trickle) << false << kFailure
        << false;
    QTest::newRow("closed mid-body")
        << Reply(padded, ok, Framing::Length, Fault::CutMidBody) << false << kFailure << true;
    QTest::newRow("closed mid-body after an error status")
        << Reply(padded, "404 Not Found", Framing::Length, Fault::CutMidBody) << false << kFailure
        << true;
    // Under Wine (8) a reset reaches a Windows program only when its
    // inactivity timer runs out; Windows reports it at once.
    QTest::newRow("reset mid-body") << Reply(padded, ok, Framing::Length, Fault::ResetMidBody)
                                    << false << kFailure << !testsupport::UnderWine();
    // The close ends such a body only when it is a close: the half that came
    // holds the figure, and still it is no answer.
    QTest::newRow("reset mid-body, body until the close")
        << Reply(padded, ok, Framing::UntilClose, Fault::ResetMidBody) << false << kFailure
        << !testsupport::UnderWine();
    // Whole as far as the framing goes, but the stream stops before its end
    // (the figure itself decodes from what came).
    const QByteArray gzipCut = Gzip(padded).chopped(8);
    QTest::newRow("gzip body cut short")
        << Raw(Answer("Content-Encoding: gzip\r\n" + LengthLine(gzipCut), gzipCut)) << false
        << kFailure << true;
    const QByteArray zlibCut = qCompress(padded).mid(4).chopped(4);
    QTest::newRow("deflate body cut short")
        << Raw(Answer("Content-Encoding: deflate\r\n" + LengthLine(zlibCut), zlibCut)) << false
        << kFailure << true;
    const QByteArray bareCut = BareDeflate(padded).chopped(2);
    QTest::newRow("bare deflate body cut short")
        << Raw(Answer("Content-Encoding: deflate\r\n" + LengthLine(bareCut), bareCut)) << false
        << kFailure << true;
    // A deflate body is one stream: the figure decodes whole from two, and
    // still it is no answer; gzip may hold further members, but only those.
    const QByteArray twoZlib =
        testsupport::Compress(QByteArray("<script>num2 = numFormat("), testsupport::Stream::Zlib) +
        testsupport::Compress(QByteArray("777.5);</script>"), testsupport::Stream::Zlib);
    QTest::newRow("deflate body of two zlib streams")
        << Raw("HTTP/1.1 200 OK\r\n" + LengthLine(twoZlib) + "Content-Encoding: deflate\r\n\r\n" +
               twoZlib)
        << false << kFailure << true;
    const QByteArray gzipZlib =
        Gzip("<script>num2 = numFormat(") +
        testsupport::Compress(QByteArray("777.5);</script>"), testsupport::Stream::Zlib);
    QTest::newRow("gzip body of a member and a zlib stream")
        << Raw(Answer("Content-Encoding: gzip\r\n" + LengthLine(gzipZlib), gzipZlib)) << false
        << kFailure << true;
    const QByteArray zlibGzip =
        testsupport::Compress(QByteArray("<script>num2 = numFormat("), testsupport::Stream::Zlib) +
        Gzip("777.5);</script>");
    QTest::newRow("deflate body of a zlib stream and a gzip member")
        << Raw(Answer("Content-Encoding: deflate\r\n" + LengthLine(zlibGzip), zlibGzip)) << false
        << kFailure << true;
    // Chunk lines are sent too: a figure page in one chunk, then one byte
    // per chunk behind a long extension, well over the limit in all while
    // the data stays far under it.
    QByteArray framed = QByteArray::number(padded.size(), 16) + "\r\n" + padded + "\r\n";
    const QByteArray padding = "1;" + QByteArray(1000, 'e') + "\r\nx\r\n";
    framed.reserve(framed.size() + padding.size() * (limit / padding.size() + 2));
    while (framed.size() <= limit) {
        framed += padding;
    }
    QTest::newRow("chunk lines counted as sent")
        << Raw(Answer("Transfer-Encoding: chunked\r\n", framed + "0\r\n\r\n")) << false << kFailure
        << true;
}

void TestRateQuery::failedExchange() {
    QFETCH(CannedReply, reply);
    QFETCH(bool, refused);
    QFETCH(QByteArray, expected);
    QFETCH(bool, prompt);
    server_->Serve(kPath, reply);
    query::RateService service = query::CurrentRateService();
    if (refused) {
        const quint16 port = testsupport::UnusedPort();
        QVERIFY(port != 0);
        service.prefix = "http://127.0.0.1:" + std::to_string(port) +
                         testsupport::ServicePathAndQuery().toStdString();
    }
    if (prompt) {
        // Long enough that only the reply itself can end the query within
        // the bound, short enough for the watchdog.
        service.inactivityTimeout = std::chrono::milliseconds(5000);
        service.deadline = std::chrono::milliseconds(6000);
    }
    query::SetRateService(service);

    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(Query(), expected);
    if (prompt) {
        QVERIFY2(elapsed.elapsed() < 2000,
                 qPrintable(QStringLiteral("took %1 ms").arg(elapsed.elapsed())));
    }
    // Never a second request, on the same connection or a new one.
    const int requests = refused ? 0 : 1;
    QCOMPARE(server_->Connections(), requests);
    QCOMPARE(server_->RequestLines().size(), requests);
}

void TestRateQuery::redirects_data() {
    QTest::addColumn<QByteArray>("location"); // empty: none given
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("requests");

    // Back to the page itself, so every answer redirects again: followed 50
    // times, then given up.
    QTest::newRow("a loop") << kPath + "?again" << kFailure << 51;
    QTest::newRow("relative, to the figure") << QByteArray("/final") << Line("688.5") << 2;
    QTest::newRow("no location") << QByteArray() << kFailure << 1;
    // Never anywhere but HTTP(S).
    QTest::newRow("to file:") << QByteArray("file:///etc/passwd") << kFailure << 1;
    QTest::newRow("to ftp:") << QByteArray("ftp://127.0.0.1/figure") << kFailure << 1;
    QTest::newRow("to data:") << QByteArray("data:text/html,num2 = numFormat(1);") << kFailure << 1;
    QTest::newRow("to qrc:") << QByteArray("qrc:/quillora/quillora-48.png") << kFailure << 1;
}

void TestRateQuery::redirects() {
    QFETCH(QByteArray, location);
    QFETCH(QByteArray, expected);
    QFETCH(int, requests);
    CannedReply redirect = Reply({}, "302 Found");
    redirect.close = true;
    if (!location.isEmpty()) {
        redirect.headers = {"Location: " + location};
    }
    server_->Serve(kPath, redirect);
    server_->Serve("/final", Reply(DataFile("reply_figure.html")));

    QCOMPARE(Query(), expected);
    QCOMPARE(server_->RequestLines().size(), requests);
    QCOMPARE(server_->Connections(), requests);
}

void TestRateQuery::drippedHeaderEndsAtTheInactivityLimit() {
    // A byte of the head every 50 ms is no progress: only a whole head, a
    // redirect or body bytes are.
    const QByteArray figure = DataFile("reply_figure.html");
    CannedReply drip = Raw(Answer(LengthLine(figure), figure));
    drip.fault = CannedReply::Fault::Drip;
    server_->Serve(kPath, drip);
    query::RateService service = query::CurrentRateService();
    service.deadline = std::chrono::milliseconds(8000);
    query::SetRateService(service);

    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(Query(), kFailure);
    QVERIFY2(elapsed.elapsed() < 4000,
             qPrintable(QStringLiteral("took %1 ms").arg(elapsed.elapsed())));
}

void TestRateQuery::eachQueryStartsAfresh() {
    // The first reply tries to plant a cookie and redirects; the second query
    // must reach the service as a stranger and get its own answer.
    CannedReply redirect = Reply({}, "302 Found");
    redirect.headers = {"Location: " + server_->Url("/final?from=redirect"),
                        "Set-Cookie: session=first; Path=/"};
    CannedReply final = Reply(DataFile("reply_figure.html"));
    final.headers = {"Set-Cookie: figure=688; Path=/"};
    server_->Serve(kPath, redirect);
    server_->Serve("/final", final);
    QCOMPARE(Query(), Line("688.5"));

    server_->Serve(kPath, Reply(DataFile("reply_figure_verbatim.html")));
    QCOMPARE(Query(), Line(" \"6,88.5\" x"));

    const QByteArray wd = "100" + kUsdEncoded + kEqualsHowMuchEncoded + kCnyEncoded;
    QCOMPARE(server_->RequestLines(),
             (QList<QByteArray>{testsupport::RequestLine(wd), "GET /final?from=redirect HTTP/1.1",
                                testsupport::RequestLine(wd)}));
    for (const QByteArray& headers : server_->RequestHeaders()) {
        QVERIFY2(!headers.toLower().contains("cookie:"), headers.constData());
    }
}

QTEST_GUILESS_MAIN(TestRateQuery)
#include "tst_rate_query.moc"
