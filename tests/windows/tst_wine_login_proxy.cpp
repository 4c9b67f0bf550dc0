// The Windows program under Wine on a real X desktop behind a proxy that
// wants a login: real Squid on loopback (NTLM through Samba's helper, which
// is also what Wine's own NTLM runs; Basic through Debian's file helper), the
// prefix's Internet settings naming it, and the login saved for the proxy's
// host:port in the prefix's Credential Manager, as a Windows user saves it.
//
// A Linux program, run by the Windows build's CTest with the variables of
// tst_wine_desktop and QUILLORA_SAVE_CREDENTIAL, the built
// save_credential.exe.

#include "support/desktop_session.h"
#include "support/proxy_lab.h"
#include "support/rate_page_server.h"
#include "support/values.h"
#include "wine_prefix.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <memory>

using namespace quillora;
using testsupport::kLabAccepted;
using testsupport::kLabRefused;
using testsupport::LoginScheme;
using testsupport::RefusedWithinMs;
using testsupport::SquidProxy;

Q_DECLARE_METATYPE(quillora::testsupport::LoginScheme)

namespace {

QString Setting(const char* name) {
    return qEnvironmentVariable(name);
}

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
        QTest::newRow("NTLM, wrong password") << LoginScheme::Ntlm << local << domainQuill
                                              << QStringLiteral("ledger-41") << false << QString() << 3;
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

        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.setProcessEnvironment(WineEnvironment());
        program.start(Setting("QUILLORA_WINE_SCRIPTS") + QStringLiteral("/run.sh"),
                      {QStringLiteral("--prefix"), prefix_->Path(), QStringLiteral("--path"),
                       Setting("QUILLORA_WINE_DLL_PATH"), Setting("QUILLORA_WINDOWS_PROGRAM")});
        QVERIFY(program.waitForStarted(10000));
        const auto stop = qScopeGuard([&] {
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished(10000);
            }
        });
        const QString window = desktop_.WaitForWindow(QStringLiteral("Quillora"), 60000);
        QVERIFY2(!window.isEmpty(), "no window titled Quillora came up");
        desktop_.Tool(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        // Wine hands the focus to the amount box a moment after the window
        // is active; type until the box reads back what was typed.
        QString typed;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         desktop_.Key(QStringLiteral("ctrl+a"));
                         desktop_.Type(QStringLiteral("100"));
                         return (typed = desktop_.CopyFocusedText()) == QStringLiteral("100");
                     },
                     30000),
                 qPrintable(QStringLiteral("the amount box reads: ") + typed));
        // The query button is three tabs on, past the two lists; the result
        // box is the next.
        desktop_.Key(QStringLiteral("Tab"));
        desktop_.Key(QStringLiteral("Tab"));
        desktop_.Key(QStringLiteral("Tab"));
        QElapsedTimer clock;
        clock.start();
        desktop_.Key(QStringLiteral("space"));
        desktop_.Key(QStringLiteral("Tab"));
        QString shown;
        const bool answered = QTest::qWaitFor(
            [&] {
                shown = desktop_.CopyFocusedText();
                return shown == kLabAccepted || shown == kLabRefused;
            },
            30000);
        const qint64 took = clock.elapsed();
        QVERIFY2(
            answered && shown == (accepted ? kLabAccepted : kLabRefused),
            qPrintable(QStringLiteral("the result box shows \"%1\"; the proxy saw: %2")
                           .arg(shown, SquidProxy::Describe(proxy.Requests().mid(proxyBefore)))));
        qInfo("result after %lld ms", static_cast<long long>(took));
        if (!accepted)
            QVERIFY2(took < RefusedWithinMs(), qPrintable(QStringLiteral("took %1 ms").arg(took)));

        desktop_.Tool(QStringLiteral("wmctrl"), {QStringLiteral("-c"), QStringLiteral("Quillora")});
        QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 20000);
        QCOMPARE(program.exitCode(), 0);

        QVERIFY(proxy.Settle());
        origin_.Drain();
        const QList<SquidProxy::Request> seen = proxy.Requests().mid(proxyBefore);
        qInfo("at the proxy: %s", qPrintable(SquidProxy::Describe(seen)));
        const QString wrong = testsupport::CheckPress(
            seen, {QByteArray(testsupport::SchemeWord(scheme)), acceptedAs, atMost});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(origin_.RequestLines().size() - originBefore, accepted ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(WineLoginProxyTest)
#include "tst_wine_login_proxy.moc"
