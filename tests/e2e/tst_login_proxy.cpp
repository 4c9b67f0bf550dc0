// The built program on a real desktop behind a company proxy that wants a
// login: real Squid with Debian's login helpers for Basic and Digest,
// Samba's for NTLM, and Kerberos (a KDC of the test's own) for Negotiate, in
// front of the rate service. Credentials reach the program as a Linux user
// gives them: in http_proxy for Basic, Digest and NTLM, a ticket from kinit
// for Negotiate. Squid's and the rate service's logs count what each press
// sent and show which login scheme every request carried.

#include "quillora/query.h"
#include "support/desktop_session.h"
#include "support/main_window.h"
#include "support/proxy_lab.h"
#include "support/rate_page_server.h"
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

} // namespace

class LoginProxyTest final : public QObject {
    Q_OBJECT

private:
    testsupport::DesktopSession desktop_;
    testsupport::RatePageServer origin_;
    testsupport::KerberosRealm realm_;
    std::map<QString, std::unique_ptr<SquidProxy>> proxies_;
    QString ticket_;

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
    }

    // One press per row, in a program started for it. A login the proxy
    // accepts gives the rate, with one GET at the rate service and at most
    // three requests at the proxy; a refused one gives "处理错误." at once
    // and nothing at the rate service. Every press starts without a login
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
            << none << kRight << local << true << QByteArray() << QStringLiteral("-");
        QTest::newRow("Basic") << basic << kRight << local << false << QByteArray("Basic") << quill;
        QTest::newRow("Basic, wrong password")
            << basic << kWrong << local << false << QByteArray("Basic") << QString();
        QTest::newRow("Basic, no credentials")
            << basic << QString() << local << false << QByteArray() << QString();
        QTest::newRow("Digest") << digest << kRight << local << false << QByteArray("Digest")
                                << quill;
        QTest::newRow("Digest, wrong password")
            << digest << kWrong << local << false << QByteArray("Digest") << QString();
        QTest::newRow("NTLM") << ntlm << kDomainRight << local << false << QByteArray("NTLM")
                              << domainQuill;
        QTest::newRow("NTLM, wrong password")
            << ntlm << kDomainWrong << local << false << QByteArray("NTLM") << QString();
        QTest::newRow("Negotiate, proxy named localhost")
            << negotiate << QString() << name << true << QByteArray("Negotiate") << principal;
        QTest::newRow("Negotiate, proxy named 127.0.0.1")
            << negotiate << QString() << local << true << QByteArray("Negotiate") << principal;
        QTest::newRow("Negotiate, no ticket")
            << negotiate << QString() << name << false << QByteArray() << QString();
        QTest::newRow("Basic offered before Digest")
            << basicDigest << kRight << local << false << QByteArray("Digest") << quill;
        QTest::newRow("Basic, NTLM, Negotiate offered, with a ticket")
            << all << kDomainRight << name << true << QByteArray("Negotiate") << principal;
        QTest::newRow("Basic, NTLM, Negotiate offered, no ticket")
            << all << kDomainRight << name << false << QByteArray("NTLM") << domainQuill;
    }

    void pressThroughALoginProxy() {
        QFETCH(QString, proxy);
        QFETCH(QString, login);
        QFETCH(QString, host);
        QFETCH(bool, ticket);
        QFETCH(QByteArray, scheme);
        QFETCH(QString, acceptedAs);
        const bool accepted = !acceptedAs.isEmpty();
        SquidProxy& squid = *proxies_.at(proxy);
        const qsizetype proxyBefore = squid.Requests().size();
        const qsizetype originBefore = origin_.RequestLines().size();

        QProcessEnvironment env = desktop_.ProgramEnvironment(
            QStringLiteral("http://%1%2:%3/")
                .arg(login.isEmpty() ? QString() : login + QLatin1Char('@'), host)
                .arg(squid.Port()));
        env.insert(QStringLiteral("KRB5_CONFIG"), realm_.ConfigFile());
        env.insert(QStringLiteral("KRB5CCNAME"),
                   ticket ? ticket_ : realm_.EmptyCache(QStringLiteral("none.ccache")));
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        const QString window =
            desktop_.Launch(program, QStringLiteral(QUILLORA_EXECUTABLE), env, kTitle);
        const auto stop = qScopeGuard([&] {
            program.kill();
            program.waitForFinished(5000);
        });
        QVERIFY2(!window.isEmpty(), "no window");
        desktop_.Tool(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        desktop_.Type(QStringLiteral("100"));

        QElapsedTimer clock;
        clock.start();
        desktop_.ClickControl(window, testsupport::main_window::kQueryButton);
        QString shown;
        const bool answered = QTest::qWaitFor(
            [&] {
                shown = desktop_.ResultBoxText(window);
                return shown == kLabAccepted || shown == kLabRefused;
            },
            20000);
        const qint64 took = clock.elapsed();
        QVERIFY2(
            answered && shown == (accepted ? kLabAccepted : kLabRefused),
            qPrintable(QStringLiteral("the result box shows \"%1\"; the proxy saw: %2")
                           .arg(shown, SquidProxy::Describe(squid.Requests().mid(proxyBefore)))));
        qInfo("result after %lld ms", static_cast<long long>(took));
        if (!accepted)
            QVERIFY2(took < RefusedWithinMs(), qPrintable(QStringLiteral("took %1 ms").arg(took)));

        desktop_.Tool(QStringLiteral("wmctrl"), {QStringLiteral("-c"), kTitle});
        QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 10000);
        QCOMPARE(program.exitCode(), 0);

        // Everything the press sent, once both servers have seen the end of
        // the program's connections.
        QVERIFY(squid.Settle());
        origin_.Drain();
        const QList<SquidProxy::Request> seen = squid.Requests().mid(proxyBefore);
        const QString described = SquidProxy::Describe(seen);
        qInfo("at the proxy: %s", qPrintable(described));
        QVERIFY2(!seen.isEmpty() && seen.size() <= 3, qPrintable(described));
        QCOMPARE(origin_.RequestLines().size() - originBefore, accepted ? 1 : 0);
        if (accepted) {
            QCOMPARE(origin_.RequestLines().last(),
                     testsupport::RequestLine("100" + testsupport::kCnyToUsd));
            QCOMPARE(seen.last().status, 200);
            // Squid logs "-" where it asked for no login.
            QCOMPARE(seen.last().user.isEmpty() ? QStringLiteral("-")
                                                : QString::fromLatin1(seen.last().user),
                     acceptedAs);
        } else {
            for (const SquidProxy::Request& request : seen)
                QVERIFY2(request.status == 407, qPrintable(described));
        }
        QVERIFY2(seen.first().scheme.isEmpty(), qPrintable(described));
        for (const SquidProxy::Request& request : seen) {
            QVERIFY2(request.scheme.isEmpty() || request.scheme == scheme, qPrintable(described));
            QCOMPARE(request.url,
                     QByteArray(query::kServicePrefix) + "100" + testsupport::kCnyToUsd);
        }
    }
};

QTEST_GUILESS_MAIN(LoginProxyTest)
#include "tst_login_proxy.moc"
