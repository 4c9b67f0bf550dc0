// The rate query over HTTPS: a server whose certificate chains to a CA the
// process trusts is accepted and a self-signed one refused, a body that runs
// until the close is whole only when the TLS session was closed first, and
// a redirect may stay on HTTPS but never drop to plain HTTP.
//
// Built twice. As tst_rate_query_tls the query runs in this process. As
// tst_wine_tls (QUILLORA_TLS_CLIENT_UNDER_WINE, a Linux program the Windows
// build makes) each query is the Windows program's, run by tls_fetch_probe
// under Wine, and the servers stay here: Wine's Schannel cannot serve TLS
// from a loaded key. The Windows build's CTest gives it these variables:
//   QUILLORA_TLS_PROBE      the built tls_fetch_probe.exe
//   QUILLORA_WINE_DLL_PATH  the folders its DLLs come from, ":"-separated
//   QUILLORA_WINE_PREFIX    the build's Wine prefix (scripts/wine/prefix.sh)
//   QUILLORA_WINE_SCRIPTS   scripts/wine

#include "quillora/query.h"
#include "support/loopback_server.h"
#include "support/tls_server.h"
#include "support/values.h"

#include <QTest>
#ifdef QUILLORA_TLS_CLIENT_UNDER_WINE
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#else
#include "quillora/hold.h"

#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTimer>
#endif

using namespace quillora;
using quillora::testsupport::Answer;
using quillora::testsupport::CannedReply;
using quillora::testsupport::DataFile;
using quillora::testsupport::kCny;
using quillora::testsupport::kUsd;
using quillora::testsupport::LengthLine;
using quillora::testsupport::Line;
using quillora::testsupport::LoopbackServer;
using quillora::testsupport::TlsServer;

namespace {

const QByteArray kPath = testsupport::ServicePagePath();
const QByteArray kFailure = testsupport::GbkBytes("处理错误.");

} // namespace

class TestRateQueryTls final : public QObject {
    Q_OBJECT

private slots:
#ifdef QUILLORA_TLS_CLIENT_UNDER_WINE
    void initTestCase();
#endif
    void init();
    void cleanup();

    void tls_data();
    void tls();

private:
    // The line for 100 美元 -> 人民币元 from the service at `prefix`, with the
    // test CA as the only one the client trusts.
    QByteArray Query(const QByteArray& prefix);

#ifndef QUILLORA_TLS_CLIENT_UNDER_WINE
    // As the window holds the user's input while a handler waits.
    const hold::InputHeld held_;
#endif
    std::unique_ptr<LoopbackServer> server_;
};

void TestRateQueryTls::init() {
    server_ = std::make_unique<LoopbackServer>();
}

void TestRateQueryTls::cleanup() {
    query::SetRateService(query::RateService{});
    server_.reset();
}

#ifdef QUILLORA_TLS_CLIENT_UNDER_WINE

void TestRateQueryTls::initTestCase() {
    for (const char* name : {"QUILLORA_TLS_PROBE", "QUILLORA_WINE_DLL_PATH", "QUILLORA_WINE_PREFIX",
                             "QUILLORA_WINE_SCRIPTS"}) {
        QVERIFY2(!qEnvironmentVariableIsEmpty(name), name);
    }
}

QByteArray TestRateQueryTls::Query(const QByteArray& prefix) {
    // Only the prefix's Internet settings (direct) may decide the proxy.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY", "WINEPATH"}) {
        env.remove(QString::fromLatin1(name));
    }
    // The test CA in a file, named as the Windows program sees it on Wine's
    // Z: drive.
    QTemporaryDir folder;
    QFile ca(folder.filePath(QStringLiteral("ca.pem")));
    if (!folder.isValid() || !ca.open(QIODevice::WriteOnly) ||
        ca.write(TlsServer::TestCa().toPem()) <= 0 || !ca.flush()) {
        return "<cannot write the test CA to a file>";
    }
    const QString caFile = QStringLiteral("Z:") + ca.fileName();
    QProcess probe;
    probe.setProcessEnvironment(env);
    // Its errors show in the test's output. Each query there prints "GnuTLS
    // error: The requested data were not available.": Wine failing to take
    // the CA list, which the server's chain makes up for (tls_server.cpp).
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(qEnvironmentVariable("QUILLORA_WINE_SCRIPTS") + QStringLiteral("/run.sh"),
                {QStringLiteral("--prefix"), qEnvironmentVariable("QUILLORA_WINE_PREFIX"),
                 QStringLiteral("--path"), qEnvironmentVariable("QUILLORA_WINE_DLL_PATH"),
                 qEnvironmentVariable("QUILLORA_TLS_PROBE"), caFile, QString::fromLatin1(prefix)});
    // The servers answer from this thread's event loop while it waits.
    const bool ended =
        probe.waitForStarted(10000) &&
        QTest::qWaitFor([&] { return probe.state() == QProcess::NotRunning; }, 60000);
    if (!ended) {
        probe.kill();
        probe.waitForFinished(5000);
        return "<the probe did not end within 60 s>";
    }
    const QByteArray output = probe.readAllStandardOutput();
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        return "<the probe ended with status " + QByteArray::number(probe.exitCode()) +
               ", output: " + output + ">";
    }
    return QByteArray::fromHex(output.trimmed());
}

#else

QByteArray TestRateQueryTls::Query(const QByteArray& prefix) {
    // The process trusts the test CA alone, for this query only.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved;
    trusting.setCaCertificates({TlsServer::TestCa()});
    QSslConfiguration::setDefaultConfiguration(trusting);
    const auto restore =
        qScopeGuard([saved] { QSslConfiguration::setDefaultConfiguration(saved); });

    query::RateService service = testsupport::ServiceOn(*server_);
    service.prefix = prefix.toStdString();
    query::SetRateService(service);

    // Ends the test run if the query has not returned after 10 s: ample for
    // the shortened time limits, too short for the production ones.
    const QString row = QString::fromUtf8(QTest::currentDataTag());
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout,
            [row] { qFatal("query for row '%s' did not return in time", qPrintable(row)); });
    watchdog.start(10000);
    return testsupport::Bytes(
        query::QueryRate("100", testsupport::View(kUsd), testsupport::View(kCny)));
}

#endif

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

#ifdef QUILLORA_TLS_CLIENT_UNDER_WINE
    // Wine's Schannel hands on the server's close_notify as a record with no
    // data, never as the end of the session (SEC_I_CONTEXT_EXPIRED): through
    // it the client cannot tell this close from a cut and turns the body down.
    QEXPECT_FAIL("body until the close", "Wine's Schannel does not report the TLS close", Continue);
#endif
    QCOMPARE(Query(tls.Url(testsupport::ServicePathAndQuery())), expected);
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
