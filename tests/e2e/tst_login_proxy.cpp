// The built program on a real desktop behind a company proxy that wants a
// login: real Squid with Debian's login helpers for Basic and Digest,
// Samba's for NTLM, and Kerberos (a KDC of the test's own) for Negotiate, in
// front of the rate service. Credentials reach the program as a Linux user
// gives them: in http_proxy for Basic, Digest and NTLM, a ticket from kinit
// for Negotiate. Squid's and the rate service's logs count what each press
// sent and show which login scheme every request carried.
//
// Then the same through a tunnel: the rate service answers 301 to an https
// copy of its page (the tests' TLS server), and Squid opens CONNECT to it.
// That part runs in a network and mount namespace of the test's own (root),
// where the rate service's host is loopback, a catcher on port 80 counts
// anything that went direct, and the test CA is trusted as the system's.

#include "support/desktop_session.h"
#include "support/isolated_network.h"
#include "support/main_window.h"
#include "support/proxy_lab.h"
#include "support/rate_page_server.h"
#include "support/tls_server.h"
#include "support/trusted_ca.h"
#include "support/values.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>
#include <map>
#include <memory>

using namespace quillora;
using testsupport::kLabAccepted;
using testsupport::kLabRefused;
using testsupport::LoginScheme;
using testsupport::RefusedWithinMs;
using testsupport::SquidProxy;

namespace {

const QString kTitle = QStringLiteral("Quillora");

// How a user writes the proxy's login into http_proxy.
const QString kRight = QStringLiteral("quill:ledger-42");
const QString kWrong = QStringLiteral("quill:ledger-41");
const QString kDomainRight = QStringLiteral("COUNTING%5Cquill:ledger-42");
const QString kDomainWrong = QStringLiteral("COUNTING%5Cquill:ledger-41");
const QString kRateHost = QStringLiteral("open.baidu.com");

QByteArray PageAnswer(const QByteArray& figure) {
    const QByteArray body = testsupport::RatePage(figure);
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gbk\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

class LoginProxyTest final : public QObject {
    Q_OBJECT

private:
    testsupport::DesktopSession desktop_;
    testsupport::RatePageServer origin_;
    testsupport::KerberosRealm realm_;
    std::map<QString, std::unique_ptr<SquidProxy>> proxies_;
    QString ticket_;
    // The tunnel's part, in the test's own namespace only.
    QString isolation_;
    std::unique_ptr<testsupport::RatePageServer> catcher_;
    std::unique_ptr<testsupport::RatePageServer> movedOrigin_;
    std::unique_ptr<testsupport::TlsServer> tls_;
    std::map<QString, std::unique_ptr<SquidProxy>> tunnels_;

    // The program started with this environment, 100 typed and the query
    // pressed; what the result box showed (empty: neither answer within
    // 20 s) and how long after the press. Ends the program by closing its
    // window and checks it ended with status 0.
    QString Press(QProcessEnvironment env, const SquidProxy& squid, qint64* took) {
        env.insert(QStringLiteral("KRB5_CONFIG"), realm_.ConfigFile());
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        const QString window =
            desktop_.Launch(program, QStringLiteral(QUILLORA_EXECUTABLE), env, kTitle);
        const auto stop = qScopeGuard([&] {
            program.kill();
            program.waitForFinished(5000);
        });
        if (window.isEmpty()) {
            return QStringLiteral("<no window>");
        }
        desktop_.Tool(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        desktop_.Type(QStringLiteral("100"));
        QElapsedTimer clock;
        clock.start();
        desktop_.ClickControl(window, testsupport::main_window::kQueryButton);
        QString shown;
        // Either answer, or whatever shows after 20 s: the caller compares.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                shown = desktop_.ResultBoxText(window);
                return shown == kLabAccepted || shown == kLabRefused;
            },
            20000));
        *took = clock.elapsed();
        qInfo("result after %lld ms", static_cast<long long>(*took));
        desktop_.Tool(QStringLiteral("wmctrl"), {QStringLiteral("-c"), kTitle});
        if (!QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 10000) ||
            program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0) {
            return QStringLiteral("<the program did not end with status 0; it showed \"%1\">")
                .arg(shown);
        }
        if (shown != kLabAccepted && shown != kLabRefused) {
            qWarning("the proxy saw: %s", qPrintable(SquidProxy::Describe(squid.Requests())));
        }
        return shown;
    }

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(desktop_.Start(&error), qPrintable(error));
        QVERIFY(origin_.Port() != 0);
        QVERIFY2(realm_.Start(&error), qPrintable(error));
        ticket_ = realm_.Kinit(QStringLiteral("user.ccache"), &error);
        QVERIFY2(!ticket_.isEmpty(), qPrintable(error));
        // Each offers its schemes in this order: the weakest first where
        // there are several.
        const std::map<QString, QList<LoginScheme>> offers{
            {QStringLiteral("none"), {LoginScheme::None}},
            {QStringLiteral("basic"), {LoginScheme::Basic}},
            {QStringLiteral("digest"), {LoginScheme::Digest}},
            {QStringLiteral("ntlm"), {LoginScheme::Ntlm}},
            {QStringLiteral("negotiate"), {LoginScheme::Negotiate}},
            {QStringLiteral("basic digest"), {LoginScheme::Basic, LoginScheme::Digest}},
            {QStringLiteral("basic ntlm negotiate"),
             {LoginScheme::Basic, LoginScheme::Ntlm, LoginScheme::Negotiate}},
        };
        for (const auto& [name, schemes] : offers) {
            auto proxy = std::make_unique<SquidProxy>(schemes, origin_.Port(), &realm_);
            QVERIFY2(proxy->Start(&error), qPrintable(error));
            proxies_[name] = std::move(proxy);
        }

        if (!testsupport::IsolatedNetwork::Entered(&isolation_)) {
            return;
        }
        // The machine's own name too: Squid's Kerberos helper looks it up.
        QVERIFY2(testsupport::IsolatedNetwork::MapToLoopback(
                     {kRateHost, QSysInfo::machineHostName()}, &error),
                 qPrintable(error));
        QVERIFY2(
            testsupport::TrustInThisNamespace(testsupport::TlsServer::TestCa().toPem(), &error),
            qPrintable(error));
        catcher_ = std::make_unique<testsupport::RatePageServer>(testsupport::kDirectPort);
        QCOMPARE(catcher_->Port(), testsupport::kDirectPort);
        tls_ = std::make_unique<testsupport::TlsServer>(
            testsupport::TlsServer::Certificate::SignedByTestCa);
        tls_->Serve(testsupport::ServicePagePath(), PageAnswer("688.5"));
        // The test certificate names localhost, not the rate host.
        const QByteArray tlsUrl = tls_->Url("");
        movedOrigin_ = std::make_unique<testsupport::RatePageServer>();
        movedOrigin_->plan = {
            {.movedTo = "https://localhost:" + tlsUrl.mid(tlsUrl.lastIndexOf(':') + 1)}};
        // Each scheme twice: a login for everything, and a login for the
        // tunnel only, so that a wrong password meets the tunnel.
        for (const auto& [name, scheme] : std::map<QString, LoginScheme>{
                 {QStringLiteral("basic"), LoginScheme::Basic},
                 {QStringLiteral("digest"), LoginScheme::Digest},
                 {QStringLiteral("ntlm"), LoginScheme::Ntlm},
                 {QStringLiteral("negotiate"), LoginScheme::Negotiate}}) {
            for (const bool onlyTunnels : {false, true}) {
                auto proxy = std::make_unique<SquidProxy>(QList<LoginScheme>{scheme},
                                                          movedOrigin_->Port(), &realm_);
                proxy->AllowTunnels({kRateHost}, onlyTunnels);
                QVERIFY2(proxy->Start(&error), qPrintable(error));
                tunnels_[name + (onlyTunnels ? QStringLiteral(" on the tunnel") : QString())] =
                    std::move(proxy);
            }
        }
    }

    // One press per row, in a program started for it. A login the proxy
    // accepts gives the rate, with one GET at the rate service and no more
    // requests at the proxy than the scheme's round trips; a refused one
    // gives "处理错误." at once and nothing at the rate service. Every press starts without a login
    // (none was asked for yet), and every request carries either nothing or
    // the strongest scheme the proxy offered that the user can answer: never
    // Basic credentials to a proxy that offered something stronger, or
    // nothing at all.
    void pressThroughALoginProxy_data() {
        QTest::addColumn<QString>("proxy");      // which proxy, by the schemes it offers
        QTest::addColumn<QString>("login");      // user information in http_proxy
        QTest::addColumn<QString>("host");       // the proxy's host as written
        QTest::addColumn<bool>("ticket");        // a Kerberos ticket in KRB5CCNAME
        QTest::addColumn<QByteArray>("scheme");  // the only scheme it may send, if any
        QTest::addColumn<QString>("acceptedAs"); // the user Squid logs, or empty: refused
        QTest::addColumn<int>("atMost");         // requests at the proxy: the scheme's round trips

        const QString local = QStringLiteral("127.0.0.1");
        const QString name = QStringLiteral("localhost");
        const QString none = QStringLiteral("none");
        const QString basic = QStringLiteral("basic");
        const QString digest = QStringLiteral("digest");
        const QString ntlm = QStringLiteral("ntlm");
        const QString negotiate = QStringLiteral("negotiate");
        const QString basicDigest = QStringLiteral("basic digest");
        const QString all = QStringLiteral("basic ntlm negotiate");
        const QString quill = QStringLiteral("quill");
        const QString domainQuill = QStringLiteral("COUNTING\\quill");
        const QString principal = QStringLiteral("quill@QUILLORA.TEST");
        QTest::newRow("no login asked, credentials and ticket at hand")
            << none << kRight << local << true << QByteArray() << QStringLiteral("-") << 1;
        QTest::newRow("Basic") << basic << kRight << local << false << QByteArray("Basic") << quill
                               << 2;
        QTest::newRow("Basic, wrong password")
            << basic << kWrong << local << false << QByteArray("Basic") << QString() << 2;
        QTest::newRow("Basic, no credentials")
            << basic << QString() << local << false << QByteArray() << QString() << 1;
        QTest::newRow("Digest") << digest << kRight << local << false << QByteArray("Digest")
                                << quill << 2;
        QTest::newRow("Digest, wrong password")
            << digest << kWrong << local << false << QByteArray("Digest") << QString() << 2;
        QTest::newRow("NTLM") << ntlm << kDomainRight << local << false << QByteArray("NTLM")
                              << domainQuill << 3;
        QTest::newRow("NTLM, wrong password")
            << ntlm << kDomainWrong << local << false << QByteArray("NTLM") << QString() << 3;
        QTest::newRow("Negotiate, proxy named localhost")
            << negotiate << QString() << name << true << QByteArray("Negotiate") << principal << 2;
        QTest::newRow("Negotiate, proxy named 127.0.0.1")
            << negotiate << QString() << local << true << QByteArray("Negotiate") << principal << 2;
        QTest::newRow("Negotiate, no ticket")
            << negotiate << QString() << name << false << QByteArray() << QString() << 1;
        QTest::newRow("Basic offered before Digest")
            << basicDigest << kRight << local << false << QByteArray("Digest") << quill << 2;
        QTest::newRow("Basic, NTLM, Negotiate offered, with a ticket")
            << all << kDomainRight << name << true << QByteArray("Negotiate") << principal << 2;
        QTest::newRow("Basic, NTLM, Negotiate offered, no ticket")
            << all << kDomainRight << name << false << QByteArray("NTLM") << domainQuill << 3;
    }

    void pressThroughALoginProxy() {
        QFETCH(QString, proxy);
        QFETCH(QString, login);
        QFETCH(QString, host);
        QFETCH(bool, ticket);
        QFETCH(QByteArray, scheme);
        QFETCH(QString, acceptedAs);
        QFETCH(int, atMost);
        const bool accepted = !acceptedAs.isEmpty();
        SquidProxy& squid = *proxies_.at(proxy);
        const qsizetype proxyBefore = squid.Requests().size();
        const qsizetype originBefore = origin_.RequestLines().size();

        QProcessEnvironment env = desktop_.ProgramEnvironment(
            QStringLiteral("http://%1%2:%3/")
                .arg(login.isEmpty() ? QString() : login + QLatin1Char('@'), host)
                .arg(squid.Port()));
        env.insert(QStringLiteral("KRB5CCNAME"),
                   ticket ? ticket_ : realm_.EmptyCache(QStringLiteral("none.ccache")));
        qint64 took = 0;
        const QString shown = Press(env, squid, &took);
        QCOMPARE(shown, accepted ? kLabAccepted : kLabRefused);
        if (!accepted)
            QVERIFY2(took < RefusedWithinMs(), qPrintable(QStringLiteral("took %1 ms").arg(took)));

        // Everything the press sent, once both servers have seen the end of
        // the program's connections.
        QVERIFY(squid.Settle());
        origin_.Drain();
        const QList<SquidProxy::Request> seen = squid.Requests().mid(proxyBefore);
        qInfo("at the proxy: %s", qPrintable(SquidProxy::Describe(seen)));
        const QString wrong = testsupport::CheckPress(seen, {scheme, acceptedAs, atMost});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(origin_.RequestLines().size() - originBefore, accepted ? 1 : 0);
        if (accepted) {
            QCOMPARE(origin_.RequestLines().last(),
                     testsupport::RequestLine("100" + testsupport::kCnyToUsd));
        }
        for (const SquidProxy::Request& request : seen) {
            QCOMPARE(request.url, testsupport::ServiceUrl("100" + testsupport::kCnyToUsd));
        }
    }

    // http to https through the tunnel: the GET goes through the proxy and
    // is answered 301, the https copy through CONNECT. The same login
    // serves both, with at most two handshakes per press in all: Basic and
    // Digest once (sent ahead on the tunnel), NTLM and Negotiate once per
    // connection. A wrong password on the tunnel ends the press at once,
    // after the scheme's round trips and nothing more.
    void pressThroughALoginTunnel_data() {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("login");
        QTest::addColumn<bool>("ticket");
        QTest::addColumn<QByteArray>("scheme");
        QTest::addColumn<QString>("acceptedAs");
        QTest::addColumn<int>("atMost");

        const QString domainQuill = QStringLiteral("COUNTING\\quill");
        const QString quill = QStringLiteral("quill");
        const QString principal = QStringLiteral("quill@QUILLORA.TEST");
        QTest::newRow("Basic") << QStringLiteral("basic") << kRight << false << QByteArray("Basic")
                               << quill << 3;
        QTest::newRow("Digest") << QStringLiteral("digest") << kRight << false
                                << QByteArray("Digest") << quill << 3;
        QTest::newRow("NTLM") << QStringLiteral("ntlm") << kDomainRight << false
                              << QByteArray("NTLM") << domainQuill << 6;
        QTest::newRow("Negotiate") << QStringLiteral("negotiate") << QString() << true
                                   << QByteArray("Negotiate") << principal << 4;
        QTest::newRow("Basic, wrong password on the tunnel")
            << QStringLiteral("basic on the tunnel") << kWrong << false << QByteArray("Basic")
            << QString() << 3;
        QTest::newRow("Digest, wrong password on the tunnel")
            << QStringLiteral("digest on the tunnel") << kWrong << false << QByteArray("Digest")
            << QString() << 3;
        QTest::newRow("NTLM, wrong password on the tunnel")
            << QStringLiteral("ntlm on the tunnel") << kDomainWrong << false << QByteArray("NTLM")
            << QString() << 4;
        QTest::newRow("Negotiate, no ticket, on the tunnel")
            << QStringLiteral("negotiate on the tunnel") << QString() << false << QByteArray()
            << QString() << 2;
    }

    void pressThroughALoginTunnel() {
        if (!isolation_.isEmpty())
            QSKIP(qPrintable(isolation_));
        QFETCH(QString, proxy);
        QFETCH(QString, login);
        QFETCH(bool, ticket);
        QFETCH(QByteArray, scheme);
        QFETCH(QString, acceptedAs);
        QFETCH(int, atMost);
        const bool accepted = !acceptedAs.isEmpty();
        SquidProxy& squid = *tunnels_.at(proxy);
        const qsizetype proxyBefore = squid.Requests().size();
        const qsizetype originBefore = movedOrigin_->RequestLines().size();
        const qsizetype tlsBefore = tls_->RequestLines().size();

        const QString url = QStringLiteral("http://%1localhost:%2/")
                                .arg(login.isEmpty() ? QString() : login + QLatin1Char('@'))
                                .arg(squid.Port());
        QProcessEnvironment env = desktop_.ProgramEnvironment(url);
        env.insert(QStringLiteral("https_proxy"), url);
        env.insert(QStringLiteral("KRB5CCNAME"),
                   ticket ? ticket_ : realm_.EmptyCache(QStringLiteral("none.ccache")));
        qint64 took = 0;
        const QString shown = Press(env, squid, &took);
        QCOMPARE(shown, accepted ? kLabAccepted : kLabRefused);
        if (!accepted)
            QVERIFY2(took < RefusedWithinMs(), qPrintable(QStringLiteral("took %1 ms").arg(took)));

        QVERIFY(squid.Settle());
        movedOrigin_->Drain();
        catcher_->Drain();
        const QList<SquidProxy::Request> seen = squid.Requests().mid(proxyBefore);
        qInfo("at the proxy: %s", qPrintable(SquidProxy::Describe(seen)));
        const QString wrong = testsupport::CheckPress(seen, {scheme, acceptedAs, atMost});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // One GET at the plain origin, answered 301, and one at the https
        // copy when the login was accepted; nothing straight to the host.
        QCOMPARE(movedOrigin_->RequestLines().size() - originBefore, 1);
        QCOMPARE(tls_->RequestLines().size() - tlsBefore, accepted ? 1 : 0);
        if (accepted) {
            QCOMPARE(tls_->RequestLines().last(),
                     testsupport::RequestLine("100" + testsupport::kCnyToUsd));
        }
        QCOMPARE(catcher_->RequestLines().size(), 0);
        const QByteArray tunnelTo =
            "localhost:" + QByteArray::number(QUrl(QString::fromLatin1(tls_->Url(""))).port());
        for (const SquidProxy::Request& request : seen) {
            QCOMPARE(request.url, request.method == "CONNECT"
                                      ? tunnelTo
                                      : testsupport::ServiceUrl("100" + testsupport::kCnyToUsd));
        }
    }
};

QUILLORA_ISOLATED_TEST_MAIN(LoginProxyTest)
#include "tst_login_proxy.moc"
