// The rate query over HTTPS: a server whose certificate chains to a CA the
// client trusts is accepted and a self-signed one refused, a body that runs
// until the close is whole only when the TLS session was closed first, and
// a redirect may stay on HTTPS but never drop to plain HTTP. Which client
// makes the queries is the build's choice (tls_client.h).

#include "quillora/query.h"
#include "support/loopback_server.h"
#include "support/tls_server.h"
#include "support/values.h"
#include "tls_client.h"

#include <QTest>

using namespace quillora;
using quillora::testsupport::Answer;
using quillora::testsupport::CannedReply;
using quillora::testsupport::DataFile;
using quillora::testsupport::kFailure;
using quillora::testsupport::LengthLine;
using quillora::testsupport::Line;
using quillora::testsupport::LoopbackServer;
using quillora::testsupport::TlsServer;

namespace {

const QByteArray kPath = testsupport::ServicePagePath();

} // namespace

class TestRateQueryTls final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tls_data();
    void tls();

private:
    std::unique_ptr<LoopbackServer> server_;
};

void TestRateQueryTls::init() {
    server_ = std::make_unique<LoopbackServer>();
}

void TestRateQueryTls::cleanup() {
    server_.reset();
}

void TestRateQueryTls::tls_data() {
    QTest::addColumn<bool>("selfSigned");
    // What the page answers: "page" the figure page, "until close" the same
    // with no length, "until cut" that too but closed under the TLS session,
    // "to https" or "to http" a redirect to the figure page on the other
    // server.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("tlsRequests");

    QTest::newRow("certificate from a trusted CA")
        << false << QByteArray("page") << Line("688.5") << 1;
    // The server ends it with a TLS close and a TCP close: a whole body.
    QTest::newRow("body until the close")
        << false << QByteArray("until close") << Line("688.5") << 1;
    // Without the session's close the body may have been cut anywhere.
    QTest::newRow("body until a close that is not the session's")
        << false << QByteArray("until cut") << kFailure << 1;
    // Refused during the handshake: the request never leaves.
    QTest::newRow("self-signed certificate") << true << QByteArray("page") << kFailure << 0;
    QTest::newRow("redirect to https") << false << QByteArray("to https") << Line("688.5") << 2;
    QTest::newRow("redirect from https to http") << false << QByteArray("to http") << kFailure << 1;
}

void TestRateQueryTls::tls() {
    QFETCH(bool, selfSigned);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, expected);
    QFETCH(int, tlsRequests);

    TlsServer tls(selfSigned ? TlsServer::Certificate::SelfSigned
                             : TlsServer::Certificate::SignedByTestCa);
    const QByteArray figure = DataFile("reply_figure.html");
    const QByteArray page = Answer(LengthLine(figure), figure);
    if (answer == "page") {
        tls.Serve(kPath, page);
    } else if (answer == "until close") {
        tls.Serve(kPath, Answer({}, figure));
    } else if (answer == "until cut") {
        tls.Serve(kPath, Answer({}, figure), TlsServer::Ending::TcpOnly);
    } else {
        const QByteArray location =
            answer == "to https" ? tls.Url("/final") : server_->Url("/final");
        tls.Serve(kPath,
                  "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n");
    }
    tls.Serve("/final", page);
    CannedReply plain;
    plain.body = figure;
    server_->Serve("/final", plain);

    query::RateService service = testsupport::ServiceOn(*server_);
    service.prefix = tls.Url(testsupport::ServicePathAndQuery()).toStdString();
    if (!testsupport::TlsClientSeesSessionClose()) {
        QEXPECT_FAIL("body until the close", "this client is not told of the TLS close", Continue);
    }
    QCOMPARE(testsupport::TlsClientQuery(service), expected);
    QCOMPARE(tls.RequestLines().size(), tlsRequests);
    // Straight to the server, not through any proxy.
    if (tlsRequests > 0) {
        QCOMPARE(tls.RequestLines().constFirst(),
                 testsupport::RequestLine("100" + testsupport::kUsdToCny));
    }
    QCOMPARE(server_->RequestLines().size(), 0);
}

QTEST_GUILESS_MAIN(TestRateQueryTls)
#include "tst_rate_query_tls.moc"
