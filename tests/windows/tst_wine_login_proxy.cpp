// The Windows program under Wine on a real X desktop behind a proxy that
// wants a login: real Squid on loopback (NTLM through Samba's helper, which
// is also what Wine's own NTLM runs; Basic through Debian's file helper), the
// prefix's Internet settings naming it, and the login saved for the proxy's
// host:port in the prefix's Credential Manager, as a Windows user saves it.
//
// Then through a tunnel: the rate service answers 301 to an https copy of
// its page (the tests' TLS server) and Squid opens CONNECT to it. That part
// runs in a network and mount namespace of the test's own (root), where the
// rate service's host is loopback, a catcher on port 80 counts anything
// that went direct, and the test CA is among the system's roots, which Wine
// takes its own from.
//
// A Linux program, run by the Windows build's CTest with the variables of
// tst_wine_desktop and QUILLORA_SAVE_CREDENTIAL, the built
// save_credential.exe.

#include "support/desktop_session.h"
#include "support/isolated_network.h"
#include "support/proxy_lab.h"
#include "support/rate_page_server.h"
#include "support/tls_server.h"
#include "support/trusted_ca.h"
#include "support/values.h"
#include "support/wine_prefix.h"
#include "support/wine_press.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <memory>
#include <tuple>

using namespace quillora;
using testsupport::kLabAccepted;
using testsupport::kLabRefused;
using testsupport::LoginScheme;
using testsupport::RefusedWithinMs;
using testsupport::Setting;
using testsupport::SquidProxy;

Q_DECLARE_METATYPE(quillora::testsupport::LoginScheme)

namespace {

const QString kRateHost = QStringLiteral("open.baidu.com");

} // namespace

class WineLoginProxyTest final : public QObject {
    Q_OBJECT

private:
    testsupport::DesktopSession desktop_;
    testsupport::RatePageServer origin_;
    testsupport::KerberosRealm realm_;
    QString ticket_;
    bool withTicket_ = false;
    std::map<LoginScheme, std::unique_ptr<SquidProxy>> proxies_;
    // The tunnel's part, in the test's own namespace only.
    QString isolation_;
    std::unique_ptr<testsupport::RatePageServer> catcher_;
    std::unique_ptr<testsupport::RatePageServer> movedOrigin_;
    std::unique_ptr<testsupport::TlsServer> tls_;
    std::map<QString, std::unique_ptr<SquidProxy>> tunnels_;
    QTemporaryDir work_{QDir::current().absoluteFilePath(QStringLiteral("wine-login-XXXXXX"))};
    std::unique_ptr<testsupport::WinePrefix> prefix_;

    QProcessEnvironment WineEnvironment() const {
        QProcessEnvironment env = prefix_->Environment();
        // Wine's Kerberos runs the machine's own library in the program's
        // process: the test's realm, and the user's ticket only where a row
        // gives one.
        env.insert(QStringLiteral("KRB5_CONFIG"), realm_.ConfigFile());
        env.insert(QStringLiteral("KRB5CCNAME"),
                   withTicket_ ? ticket_ : realm_.EmptyCache(QStringLiteral("none.ccache")));
        return env;
    }

    // Runs a Windows program of the build in the prefix, with the DLLs it
    // needs, to its end; true when it ended with status 0.
    bool RunInPrefix(const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(WineEnvironment());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(Setting("QUILLORA_WINE_SCRIPTS") + QStringLiteral("/run.sh"),
                      QStringList{QStringLiteral("--prefix"), prefix_->Path(),
                                  QStringLiteral("--path"), Setting("QUILLORA_WINE_DLL_PATH")} +
                          arguments);
        const bool ended =
            process.waitForStarted(10000) &&
            QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 180000);
        if (!ended)
            process.kill();
        const QByteArray said = process.readAll();
        if (!ended || process.exitCode() != 0)
            qWarning("%s: %s", qPrintable(arguments.join(QLatin1Char(' '))), said.constData());
        return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // The Windows program started in the prefix, 100 typed and the query
    // pressed; what the result box showed (or why nothing did) and how long
    // after the press. Ends the program by closing its window; anything
    // but status 0 is what it shows.
    QString Press(qint64* took) {
        const QString shown = testsupport::PressInWine(desktop_, *prefix_, WineEnvironment(),
                                                       {kLabAccepted, kLabRefused}, 30000, took);
        qInfo("result after %lld ms", static_cast<long long>(*took));
        return shown;
    }

private slots:
    void initTestCase() {
        for (const char* name :
             {"QUILLORA_WINDOWS_PROGRAM", "QUILLORA_WINE_DLL_PATH", "QUILLORA_WINE_PREFIX",
              "QUILLORA_WINE_SCRIPTS", "QUILLORA_SAVE_CREDENTIAL"})
            QVERIFY2(!Setting(name).isEmpty(), name);
        QVERIFY(work_.isValid());
        QString error;
        QVERIFY2(desktop_.Start(&error), qPrintable(error));
        QVERIFY2(realm_.Start(&error), qPrintable(error));
        ticket_ = realm_.Kinit(QStringLiteral("user.ccache"), &error);
        QVERIFY2(!ticket_.isEmpty(), qPrintable(error));
        for (LoginScheme scheme : {LoginScheme::Ntlm, LoginScheme::Basic, LoginScheme::Negotiate}) {
            auto proxy =
                std::make_unique<SquidProxy>(QList<LoginScheme>{scheme}, origin_.Port(), &realm_);
            QVERIFY2(proxy->Start(&error), qPrintable(error));
            proxies_[scheme] = std::move(proxy);
        }
        if (testsupport::IsolatedNetwork::Entered(&isolation_)) {
            // The machine's own name too: Squid's Kerberos helper and Wine
            // look it up.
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
            const QByteArray body = testsupport::RatePage("688.5");
            tls_->Serve(testsupport::ServicePagePath(),
                        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gbk\r\n"
                        "Content-Length: " +
                            QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // The test certificate names localhost, not the rate host.
            movedOrigin_ = std::make_unique<testsupport::RatePageServer>();
            movedOrigin_->plan = {
                {.movedTo = "https://localhost:" +
                            QByteArray::number(QUrl(QString::fromLatin1(tls_->Url(""))).port())}};
            for (const auto& [name, scheme, onlyTunnels] :
                 {std::tuple{"ntlm", LoginScheme::Ntlm, false},
                  std::tuple{"basic", LoginScheme::Basic, false},
                  std::tuple{"negotiate", LoginScheme::Negotiate, false},
                  std::tuple{"ntlm on the tunnel", LoginScheme::Ntlm, true}}) {
                auto proxy = std::make_unique<SquidProxy>(QList<LoginScheme>{scheme},
                                                          movedOrigin_->Port(), &realm_);
                proxy->AllowTunnels({kRateHost}, onlyTunnels);
                QVERIFY2(proxy->Start(&error), qPrintable(error));
                tunnels_[QString::fromLatin1(name)] = std::move(proxy);
            }
        }
        // One copy of the build's booted prefix for this file's presses.
        prefix_ = std::make_unique<testsupport::WinePrefix>(
            desktop_.Environment(), work_.filePath(QStringLiteral("prefix")));
        QVERIFY2(prefix_->Create(&error), qPrintable(error));
    }

    void cleanupTestCase() {
        if (!prefix_)
            return;
        prefix_->Kill();
        prefix_.reset();
    }

    // The login saved for the proxy's host:port takes the press through:
    // the rate, one GET at the rate service, no more requests at the proxy
    // than the scheme's round trips and never Basic credentials at the NTLM
    // proxy. A wrong saved password ends in "处理错误." at once, with
    // nothing at the service.
    // With nothing saved, a Kerberos ticket of the user's takes it through
    // a Negotiate proxy.
    void pressThroughALoginProxy_data() {
        QTest::addColumn<LoginScheme>("scheme");
        QTest::addColumn<QString>("host"); // the proxy's host in the Internet settings
        QTest::addColumn<QString>("user"); // saved for the proxy; empty: nothing saved
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ticket");        // a Kerberos ticket in KRB5CCNAME
        QTest::addColumn<QString>("acceptedAs"); // as Squid logs the user; empty: refused
        QTest::addColumn<int>("atMost");         // requests at the proxy: the scheme's round trips
        const QString local = QStringLiteral("127.0.0.1");
        const QString domainQuill = QStringLiteral("COUNTING\\quill");
        const QString right = QString::fromLatin1(testsupport::kLabPassword);
        QTest::newRow("NTLM") << LoginScheme::Ntlm << local << domainQuill << right << false
                              << domainQuill << 3;
        QTest::newRow("Basic") << LoginScheme::Basic << local << QStringLiteral("quill") << right
                               << false << QStringLiteral("quill") << 2;
        QTest::newRow("NTLM, wrong password")
            << LoginScheme::Ntlm << local << domainQuill << QStringLiteral("ledger-41") << false
            << QString() << 3;
        QTest::newRow("Negotiate, ticket from kinit")
            << LoginScheme::Negotiate << QStringLiteral("localhost") << QString() << QString()
            << true << QStringLiteral("quill@QUILLORA.TEST") << 2;
    }

    void pressThroughALoginProxy() {
        QFETCH(LoginScheme, scheme);
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, ticket);
        QFETCH(QString, acceptedAs);
        QFETCH(int, atMost);
        const bool accepted = !acceptedAs.isEmpty();
        SquidProxy& proxy = *proxies_.at(scheme);
        const QString place = QStringLiteral("%1:%2").arg(host).arg(proxy.Port());
        withTicket_ = ticket;
        const auto noTicket = qScopeGuard([this] { withTicket_ = false; });
        QVERIFY(prefix_->SetProxy(QStringLiteral("proxy"), place));
        if (!user.isEmpty())
            QVERIFY(RunInPrefix({Setting("QUILLORA_SAVE_CREDENTIAL"), place, user, password}));
        const qsizetype proxyBefore = proxy.Requests().size();
        const qsizetype originBefore = origin_.RequestLines().size();

        qint64 took = 0;
        const QString shown = Press(&took);
        QVERIFY2(
            shown == (accepted ? kLabAccepted : kLabRefused),
            qPrintable(QStringLiteral("the result box shows \"%1\"; the proxy saw: %2")
                           .arg(shown, SquidProxy::Describe(proxy.Requests().mid(proxyBefore)))));
        if (!accepted)
            QVERIFY2(took < RefusedWithinMs(), qPrintable(QStringLiteral("took %1 ms").arg(took)));

        QVERIFY(proxy.Settle());
        origin_.Drain();
        const QList<SquidProxy::Request> seen = proxy.Requests().mid(proxyBefore);
        qInfo("at the proxy: %s", qPrintable(SquidProxy::Describe(seen)));
        const QString wrong = testsupport::CheckPress(
            seen, {QByteArray(testsupport::SchemeWord(scheme)), acceptedAs, atMost});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(origin_.RequestLines().size() - originBefore, accepted ? 1 : 0);
    }

    // http to https through the tunnel, as on Linux: the GET answered 301
    // through the proxy, the https copy through CONNECT, with the same
    // login from the same saved credential or ticket. A line, never a
    // crash; a wrong password on the tunnel costs the scheme's round trips.
    void pressThroughALoginTunnel_data() {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("user"); // saved for the proxy; empty: nothing saved
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ticket");
        QTest::addColumn<QByteArray>("scheme");
        QTest::addColumn<QString>("acceptedAs");
        QTest::addColumn<int>("atMost");
        const QString domainQuill = QStringLiteral("COUNTING\\quill");
        const QString right = QString::fromLatin1(testsupport::kLabPassword);
        QTest::newRow("NTLM") << QStringLiteral("ntlm") << domainQuill << right << false
                              << QByteArray("NTLM") << domainQuill << 6;
        QTest::newRow("Basic") << QStringLiteral("basic") << QStringLiteral("quill") << right
                               << false << QByteArray("Basic") << QStringLiteral("quill") << 3;
        QTest::newRow("Negotiate, ticket from kinit")
            << QStringLiteral("negotiate") << QString() << QString() << true
            << QByteArray("Negotiate") << QStringLiteral("quill@QUILLORA.TEST") << 4;
        QTest::newRow("NTLM, wrong password on the tunnel")
            << QStringLiteral("ntlm on the tunnel") << domainQuill << QStringLiteral("ledger-41")
            << false << QByteArray("NTLM") << QString() << 8;
    }

    void pressThroughALoginTunnel() {
        if (!isolation_.isEmpty())
            QSKIP(qPrintable(isolation_));
        QFETCH(QString, proxy);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, ticket);
        QFETCH(QByteArray, scheme);
        QFETCH(QString, acceptedAs);
        QFETCH(int, atMost);
        const bool accepted = !acceptedAs.isEmpty();
        SquidProxy& squid = *tunnels_.at(proxy);
        const QString place = QStringLiteral("localhost:%1").arg(squid.Port());
        withTicket_ = ticket;
        const auto noTicket = qScopeGuard([this] { withTicket_ = false; });
        QVERIFY(prefix_->SetProxy(QStringLiteral("proxy"), place));
        if (!user.isEmpty())
            QVERIFY(RunInPrefix({Setting("QUILLORA_SAVE_CREDENTIAL"), place, user, password}));
        const qsizetype proxyBefore = squid.Requests().size();
        const qsizetype originBefore = movedOrigin_->RequestLines().size();
        const qsizetype tlsBefore = tls_->RequestLines().size();

        qint64 took = 0;
        const QString shown = Press(&took);
        QVERIFY2(
            shown == (accepted ? kLabAccepted : kLabRefused),
            qPrintable(QStringLiteral("the result box shows \"%1\"; the proxy saw: %2")
                           .arg(shown, SquidProxy::Describe(squid.Requests().mid(proxyBefore)))));

        QVERIFY(squid.Settle());
        movedOrigin_->Drain();
        catcher_->Drain();
        const QList<SquidProxy::Request> seen = squid.Requests().mid(proxyBefore);
        qInfo("at the proxy: %s", qPrintable(SquidProxy::Describe(seen)));
        const QString wrong = testsupport::CheckPress(seen, {scheme, acceptedAs, atMost});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(movedOrigin_->RequestLines().size() - originBefore, 1);
        QCOMPARE(tls_->RequestLines().size() - tlsBefore, accepted ? 1 : 0);
        QCOMPARE(catcher_->RequestLines().size(), 0);
    }
};

QUILLORA_ISOLATED_TEST_MAIN(WineLoginProxyTest)
#include "tst_wine_login_proxy.moc"
