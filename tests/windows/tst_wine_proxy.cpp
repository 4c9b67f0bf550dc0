// The Windows program under Wine on a real X desktop, with the proxy its
// Internet settings name, in a network of the test's own where the rate
// service's host is 127.0.0.1: a server there on port 80 (the catcher)
// counts every request that went straight to the service. The settings'
// proxy is the only way out: an IPv6 proxy is used, a proxy that cannot be
// reached or a setting that cannot be read fails the press, and only what
// the setting itself sends direct (a scheme it names no proxy for, a bypass
// entry, a script's DIRECT) reaches the catcher.
//
// A Linux program, run by the Windows build's CTest with the variables of
// tst_wine_desktop. Needs root for its network; skips elsewhere.

#include "support/desktop_session.h"
#include "support/isolated_network.h"
#include "support/loopback_server.h"
#include "support/ports.h"
#include "support/rate_page_server.h"
#include "support/values.h"
#include "support/wine_prefix.h"
#include "support/wine_press.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace quillora;
using testsupport::IsolatedNetwork;
using testsupport::kFailureShown;
using testsupport::kPressAnswered;
using testsupport::kPressFromCatcher;
using testsupport::RatePageServer;
using testsupport::Setting;

namespace {

const QString kRateHost = QStringLiteral("open.baidu.com");

} // namespace

class WineProxyTest final : public QObject {
    Q_OBJECT

private:
    testsupport::DesktopSession desktop_;
    std::unique_ptr<RatePageServer> catcher_;
    std::unique_ptr<RatePageServer> proxy_; // on ::1
    std::unique_ptr<testsupport::LoopbackServer> scripts_;
    QTemporaryDir work_{QDir::current().absoluteFilePath(QStringLiteral("wine-proxy-XXXXXX"))};
    std::unique_ptr<testsupport::WinePrefix> prefix_;

    // The placeholders of a row's setting: %P the IPv6 proxy's port, %D a
    // dead port on 127.0.0.1, %E a dead port on ::1, %S the script server's.
    QString Filled(QString text) const {
        return text.replace(QLatin1String("%P"), QString::number(proxy_->Port()))
            .replace(QLatin1String("%D"),
                     QString::number(testsupport::UnusedPort(QHostAddress::LocalHost)))
            .replace(QLatin1String("%E"),
                     QString::number(testsupport::UnusedPort(QHostAddress::LocalHostIPv6)))
            .replace(QLatin1String("%S"), QString::number(scripts_->Port()));
    }

    static void ServeScript(testsupport::LoopbackServer& server, const QByteArray& path,
                            const QByteArray& answer) {
        testsupport::CannedReply reply;
        reply.headers = {"Content-Type: application/x-ns-proxy-autoconfig"};
        reply.body = "function FindProxyForURL(url, host) { return \"" + answer + "\"; }\n";
        server.Serve(path, reply);
    }

    // One press of 100 in the real window; what the result box shows.
    QString Press() {
        return testsupport::PressInWine(desktop_, *prefix_, prefix_->Environment(),
                                        {kPressAnswered, kPressFromCatcher, kFailureShown}, 40000);
    }

private slots:
    void initTestCase() {
        QString error;
        if (!IsolatedNetwork::Entered(&error))
            QSKIP(qPrintable(error));
        for (const char* name : {"QUILLORA_WINDOWS_PROGRAM", "QUILLORA_WINE_DLL_PATH",
                                 "QUILLORA_WINE_PREFIX", "QUILLORA_WINE_SCRIPTS"})
            QVERIFY2(!Setting(name).isEmpty(), name);
        QVERIFY(work_.isValid());
        QVERIFY2(IsolatedNetwork::MapToLoopback({kRateHost}, &error), qPrintable(error));
        catcher_ = std::make_unique<RatePageServer>(testsupport::kDirectPort);
        QCOMPARE(catcher_->Port(), testsupport::kDirectPort);
        catcher_->plan = {RatePageServer::Answer{testsupport::kCatcherFigure}};
        proxy_ = std::make_unique<RatePageServer>(0, QHostAddress(QHostAddress::LocalHostIPv6));
        QVERIFY2(proxy_->Port() != 0, "no proxy on [::1]");
        scripts_ = std::make_unique<testsupport::LoopbackServer>();
        ServeScript(*scripts_, "/ipv6.pac",
                    QStringLiteral("PROXY [::1]:%1").arg(proxy_->Port()).toLatin1());
        ServeScript(*scripts_, "/dead.pac",
                    QStringLiteral("PROXY 127.0.0.1:%1")
                        .arg(testsupport::UnusedPort(QHostAddress::LocalHost))
                        .toLatin1());
        ServeScript(*scripts_, "/direct.pac", "DIRECT");
        QVERIFY2(desktop_.Start(&error), qPrintable(error));
        // One copy of the build's booted prefix, made inside this network.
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

    void pressGoesWhereTheSettingSays_data() {
        QTest::addColumn<QString>("mode");    // as WinePrefix::SetProxy takes it
        QTest::addColumn<QString>("setting"); // the server list or the script's URL
        QTest::addColumn<QString>("bypass");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("atProxy");
        QTest::addColumn<int>("atCatcher");
        const QString proxy = QStringLiteral("proxy");
        const QString script = QStringLiteral("script");
        QTest::newRow("an IPv6 proxy")
            << proxy << QStringLiteral("[::1]:%P") << QString() << kPressAnswered << 1 << 0;
        QTest::newRow("an IPv6 proxy for http, a dead one for https")
            << proxy << QStringLiteral("https=127.0.0.1:%D;http=[::1]:%P") << QString()
            << kPressAnswered << 1 << 0;
        QTest::newRow("a dead proxy")
            << proxy << QStringLiteral("127.0.0.1:%D") << QString() << kFailureShown << 0 << 0;
        QTest::newRow("a dead IPv6 proxy")
            << proxy << QStringLiteral("[::1]:%E") << QString() << kFailureShown << 0 << 0;
        QTest::newRow("a setting that cannot be read")
            << proxy << QStringLiteral("http=[::1:%P") << QString() << kFailureShown << 0 << 0;
        QTest::newRow("a proxy for https only: http goes direct, as on Windows")
            << proxy << QStringLiteral("https=[::1]:%P") << QString() << kPressFromCatcher << 0
            << 1;
        QTest::newRow("the bypass list names the host")
            << proxy << QStringLiteral("[::1]:%P") << QStringLiteral("<local>;*.BAIDU.com")
            << kPressFromCatcher << 0 << 1;
        QTest::newRow("a script naming the IPv6 proxy")
            << script << QStringLiteral("http://127.0.0.1:%S/ipv6.pac") << QString()
            << kPressAnswered << 1 << 0;
        QTest::newRow("a script naming a dead proxy")
            << script << QStringLiteral("http://127.0.0.1:%S/dead.pac") << QString()
            << kFailureShown << 0 << 0;
        QTest::newRow("a script that cannot be fetched")
            << script << QStringLiteral("http://127.0.0.1:%D/none.pac") << QString()
            << kFailureShown << 0 << 0;
        QTest::newRow("a script saying DIRECT")
            << script << QStringLiteral("http://127.0.0.1:%S/direct.pac") << QString()
            << kPressFromCatcher << 0 << 1;
    }

    void pressGoesWhereTheSettingSays() {
        QFETCH(QString, mode);
        QFETCH(QString, setting);
        QFETCH(QString, bypass);
        QFETCH(QString, shown);
        QFETCH(int, atProxy);
        QFETCH(int, atCatcher);
        QVERIFY(prefix_->SetProxy(mode, Filled(setting), bypass));
        const qsizetype proxyBefore = proxy_->RequestLines().size();
        const qsizetype catcherBefore = catcher_->RequestLines().size();

        const QString result = Press();

        proxy_->Drain();
        catcher_->Drain();
        const QList<QByteArray> direct = catcher_->RequestLines().mid(catcherBefore);
        QCOMPARE(result, shown);
        QCOMPARE(proxy_->RequestLines().size() - proxyBefore, atProxy);
        QVERIFY2(direct.size() == atCatcher,
                 qPrintable(QStringLiteral("%1 request(s) went direct: %2")
                                .arg(direct.size())
                                .arg(QString::fromLatin1(direct.join(" | ")))));
    }
};

QUILLORA_ISOLATED_TEST_MAIN(WineProxyTest)
#include "tst_wine_proxy.moc"
