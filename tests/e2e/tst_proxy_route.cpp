// The built program on a real desktop, in a network of the test's own where
// the rate service's host is 127.0.0.1: a server there on port 80 (the
// catcher) counts every request that went straight to the service. Whatever
// the proxy setting names (http_proxy, a PAC file given to the proxy library,
// GNOME's automatic setting), the program goes where it says and nowhere
// else: a proxy it cannot reach is a failed press, never a request at the
// catcher. With a PAC file in use the program still ends with status 0 when
// its window is closed, also while the PAC file is still being read.

#include "support/desktop_session.h"
#include "support/isolated_network.h"
#include "support/loopback_server.h"
#include "support/main_window.h"
#include "support/ports.h"
#include "support/rate_page_server.h"
#include "support/values.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace quillora;
using testsupport::CannedReply;
using testsupport::IsolatedNetwork;
using testsupport::kFailureShown;
using testsupport::kPressAnswered;
using testsupport::kPressFromCatcher;
using testsupport::LoopbackServer;
using testsupport::RatePageServer;

namespace {

const QString kTitle = QStringLiteral("Quillora");
const QString kRateHost = QStringLiteral("open.baidu.com");

} // namespace

class ProxyRouteTest final : public QObject {
    Q_OBJECT

private:
    testsupport::DesktopSession desktop_;
    std::unique_ptr<RatePageServer> catcher_;
    std::unique_ptr<RatePageServer> live_;
    std::unique_ptr<LoopbackServer> pacServer_;
    QTemporaryDir gnomeConfig_;

    // The program's environment with the proxy setting made in one of three
    // ways: "http_proxy" (`setting` is its value), "pac" (`setting` is what
    // the PAC file answers; served on loopback, named in http_proxy as
    // pac+http://) or "gnome" (the same PAC file as GNOME's automatic
    // setting, in a settings file of the test's own).
    QProcessEnvironment Environment(const QString& how, QByteArray setting) {
        setting.replace("{dead}", QByteArray::number(testsupport::UnusedPort()))
            .replace("{live}", QByteArray::number(live_->Port()));
        QProcessEnvironment env = desktop_.ProgramEnvironment(QString());
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
              "DESKTOP_SESSION", "XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION", "GSETTINGS_BACKEND",
              "XDG_CONFIG_HOME", "PX_CONFIG_ORDER"})
            env.remove(QString::fromLatin1(name));
        if (how == QLatin1String("http_proxy")) {
            env.insert(QStringLiteral("http_proxy"), QString::fromLatin1(setting));
            return env;
        }
        CannedReply pac;
        pac.headers = {"Content-Type: application/x-ns-proxy-autoconfig"};
        pac.body = "function FindProxyForURL(url, host) {\n  return \"" + setting + "\";\n}\n";
        pacServer_->Serve("/proxy.pac", pac);
        const QString pacUrl = QString::fromLatin1(pacServer_->Url("/proxy.pac"));
        if (how == QLatin1String("pac")) {
            env.insert(QStringLiteral("http_proxy"), QStringLiteral("pac+") + pacUrl);
            return env;
        }
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), gnomeConfig_.path());
        env.insert(QStringLiteral("DESKTOP_SESSION"), QStringLiteral("gnome"));
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        for (const QStringList& key : {QStringList{QStringLiteral("mode"), QStringLiteral("auto")},
                                       QStringList{QStringLiteral("autoconfig-url"), pacUrl}}) {
            QProcess gsettings;
            gsettings.setProcessEnvironment(env);
            gsettings.start(
                QStringLiteral("gsettings"),
                QStringList{QStringLiteral("set"), QStringLiteral("org.gnome.system.proxy")} + key);
            if (!gsettings.waitForFinished(10000) || gsettings.exitCode() != 0)
                qWarning("gsettings: %s", gsettings.readAllStandardError().constData());
        }
        return env;
    }

    // Starts the program with `env` and waits for its window; empty on
    // failure.
    QString Launch(QProcess& program, const QProcessEnvironment& env) {
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        const QString window =
            desktop_.Launch(program, QStringLiteral(QUILLORA_EXECUTABLE), env, kTitle);
        if (!window.isEmpty())
            desktop_.Tool(QStringLiteral("xdotool"),
                          {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        return window;
    }

    // Types 100, presses the query button and waits for one of the lines.
    QString Press(const QString& window) {
        desktop_.Type(QStringLiteral("100"));
        desktop_.ClickControl(window, testsupport::main_window::kQueryButton);
        QString shown;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                shown = desktop_.ResultBoxText(window);
                return shown == kFailureShown || shown == kPressFromCatcher ||
                       shown == kPressAnswered;
            },
            20000));
        return shown;
    }

    // Closes the window as its title bar's button does; the exit status, or
    // -1 when the program did not end within `withinMs` or crashed.
    int Close(QProcess& program, int withinMs = 10000) {
        desktop_.Tool(QStringLiteral("wmctrl"), {QStringLiteral("-c"), kTitle});
        if (!QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, withinMs)) {
            qWarning("the program is still running %d ms after the close", withinMs);
            return -1;
        }
        if (program.exitStatus() != QProcess::NormalExit) {
            qWarning("the program crashed (signal %d)", program.exitCode());
            return -1;
        }
        return program.exitCode();
    }

private slots:
    void initTestCase() {
        QString error;
        if (!IsolatedNetwork::Entered(&error))
            QSKIP(qPrintable(error));
        QVERIFY2(IsolatedNetwork::MapToLoopback({kRateHost}, &error), qPrintable(error));
        // The isolation holds before anything runs in it: the rate host is
        // loopback for every process, and nothing beyond is reachable.
        QProcess getent;
        getent.start(QStringLiteral("getent"), {QStringLiteral("hosts"), kRateHost});
        QVERIFY(getent.waitForFinished(10000));
        QCOMPARE(getent.readAllStandardOutput().simplified(), "127.0.0.1 " + kRateHost.toLatin1());
        QTcpSocket outside;
        outside.connectToHost(QHostAddress(QStringLiteral("192.0.2.1")), 80);
        QTRY_COMPARE_WITH_TIMEOUT(outside.state(), QAbstractSocket::UnconnectedState, 5000);
        QCOMPARE(outside.error(), QAbstractSocket::NetworkError);

        catcher_ = std::make_unique<RatePageServer>(testsupport::kDirectPort);
        QCOMPARE(catcher_->Port(), testsupport::kDirectPort);
        catcher_->plan = {RatePageServer::Answer{testsupport::kCatcherFigure}};
        live_ = std::make_unique<RatePageServer>();
        QVERIFY(live_->Port() != 0);
        pacServer_ = std::make_unique<LoopbackServer>();
        QVERIFY(gnomeConfig_.isValid());
        QVERIFY2(desktop_.Start(&error), qPrintable(error));
    }

    // One press per row, in a program started for it: the line it shows,
    // and how many requests reached the live proxy and the catcher.
    void pressFollowsTheSetting_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("atProxy");
        QTest::addColumn<int>("atCatcher");

        const QString env = QStringLiteral("http_proxy");
        const QString pac = QStringLiteral("pac");
        const QString gnome = QStringLiteral("gnome");
        QTest::newRow("http_proxy: dead")
            << env << QByteArray("http://127.0.0.1:{dead}/") << kFailureShown << 0 << 0;
        QTest::newRow("http_proxy: live")
            << env << QByteArray("http://127.0.0.1:{live}/") << kPressAnswered << 1 << 0;
        QTest::newRow("PAC: dead, live")
            << pac << QByteArray("PROXY 127.0.0.1:{dead}; PROXY 127.0.0.1:{live}") << kPressAnswered
            << 1 << 0;
        QTest::newRow("PAC: dead")
            << pac << QByteArray("PROXY 127.0.0.1:{dead}") << kFailureShown << 0 << 0;
        QTest::newRow("PAC: DIRECT") << pac << QByteArray("DIRECT") << kPressFromCatcher << 0 << 1;
        QTest::newRow("GNOME automatic: dead, live")
            << gnome << QByteArray("PROXY 127.0.0.1:{dead}; PROXY 127.0.0.1:{live}")
            << kPressAnswered << 1 << 0;
        QTest::newRow("GNOME automatic: dead")
            << gnome << QByteArray("PROXY 127.0.0.1:{dead}") << kFailureShown << 0 << 0;
    }

    void pressFollowsTheSetting() {
        QFETCH(QString, how);
        QFETCH(QByteArray, setting);
        QFETCH(QString, line);
        QFETCH(int, atProxy);
        QFETCH(int, atCatcher);
        const qsizetype proxyBefore = live_->RequestLines().size();
        const qsizetype catcherBefore = catcher_->RequestLines().size();

        QProcess program;
        const auto stop = qScopeGuard([&] {
            program.kill();
            program.waitForFinished(5000);
        });
        const QString window = Launch(program, Environment(how, setting));
        QVERIFY2(!window.isEmpty(), "no window");
        const QString shown = Press(window);
        QCOMPARE(Close(program), 0);

        live_->Drain();
        catcher_->Drain();
        QCOMPARE(shown, line);
        QCOMPARE(live_->RequestLines().size() - proxyBefore, atProxy);
        QCOMPARE(catcher_->RequestLines().size() - catcherBefore, atCatcher);
        if (atProxy > 0)
            QCOMPARE(live_->RequestLines().last(),
                     testsupport::ProxyRequestLine("100" + testsupport::kCnyToUsd));
        if (atCatcher > 0)
            QCOMPARE(catcher_->RequestLines().last(),
                     testsupport::RequestLine("100" + testsupport::kCnyToUsd));
    }

    // With a PAC file in use, closing the window ends the program with
    // status 0, several times over: before any press (the warm-up has read
    // the setting) and after one.
    void closesCleanlyWithPac_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("press");
        for (const char* how : {"pac", "gnome"}) {
            for (const bool press : {false, true}) {
                for (int run = 1; run <= 3; ++run) {
                    QTest::addRow("%s, %s, run %d", how, press ? "after a press" : "idle", run)
                        << QString::fromLatin1(how) << press;
                }
            }
        }
    }

    void closesCleanlyWithPac() {
        QFETCH(QString, how);
        QFETCH(bool, press);
        QProcess program;
        const auto stop = qScopeGuard([&] {
            program.kill();
            program.waitForFinished(5000);
        });
        const qsizetype fetched = pacServer_->RequestLines().size();
        const QString window = Launch(program, Environment(how, "PROXY 127.0.0.1:{live}"));
        QVERIFY2(!window.isEmpty(), "no window");
        if (press) {
            QCOMPARE(Press(window), kPressAnswered);
        } else {
            // The warm-up's reading has fetched the PAC file.
            QTRY_VERIFY_WITH_TIMEOUT(pacServer_->RequestLines().size() > fetched, 10000);
        }
        QCOMPARE(Close(program), 0);
    }

    // A PAC file that never comes holds the reading of the setting: the
    // window still takes input, a press waits within its own limits, and
    // closing the window during that press ends the program at once, with
    // status 0, nothing sent anywhere.
    void closesWhileThePacFileHangs() {
        LoopbackServer silent;
        CannedReply never;
        never.fault = CannedReply::Fault::Silent;
        silent.Serve("/proxy.pac", never);
        QProcessEnvironment env = Environment(QStringLiteral("http_proxy"), {});
        env.insert(QStringLiteral("http_proxy"),
                   QStringLiteral("pac+") + QString::fromLatin1(silent.Url("/proxy.pac")));
        const qsizetype proxyBefore = live_->RequestLines().size();
        const qsizetype catcherBefore = catcher_->RequestLines().size();

        QProcess program;
        const auto stop = qScopeGuard([&] {
            program.kill();
            program.waitForFinished(5000);
        });
        const QString window = Launch(program, env);
        QVERIFY2(!window.isEmpty(), "no window");
        QTRY_VERIFY_WITH_TIMEOUT(!silent.RequestLines().isEmpty(), 10000);
        desktop_.Type(QStringLiteral("100"));
        desktop_.ClickControl(window, testsupport::main_window::kQueryButton);
        // The window is drawn and answers while the press waits.
        QVERIFY(!desktop_.Grab(window).isNull());

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(Close(program), 0);
        qInfo("ended %lld ms after the close", static_cast<long long>(clock.elapsed()));
        QVERIFY2(clock.elapsed() < 5000, "the program did not end promptly");
        live_->Drain();
        catcher_->Drain();
        QCOMPARE(live_->RequestLines().size(), proxyBefore);
        QCOMPARE(catcher_->RequestLines().size(), catcherBefore);
    }
};

QUILLORA_ISOLATED_TEST_MAIN(ProxyRouteTest)
#include "tst_proxy_route.moc"
