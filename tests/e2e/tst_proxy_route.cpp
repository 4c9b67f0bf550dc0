// The built program on a real desktop, in a network of the test's own where
// the rate service's host is 127.0.0.1: a server there on port 80 (the
// catcher) counts every request that went straight to the service. Whatever
// the proxy setting names (http_proxy, a PAC file given to libproxy, GNOME's
// automatic setting), the program goes where it says and nowhere else: a
// proxy it cannot reach is a failed press, never a request at the catcher.

#include "support/desktop_session.h"
#include "support/isolated_network.h"
#include "support/loopback_server.h"
#include "support/main_window.h"
#include "support/rate_page_server.h"
#include "support/values.h"

#include <QHostInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillora;
using testsupport::IsolatedNetwork;
using testsupport::RatePageServer;

namespace {

const QString kTitle = QStringLiteral("Quillora");
const QString kRateHost = QStringLiteral("open.baidu.com");
// The lines a press of 100 from 人民币元 to 美元 shows: through a live proxy,
// straight from the catcher, and on failure.
const QString kThroughProxy = QStringLiteral("100人民币元 = 688.5美元");
const QString kFromCatcher = QStringLiteral("100人民币元 = 1.25美元");
const QString kFailed = QStringLiteral("处理错误.");

// A loopback port nothing listens on.
quint16 DeadPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class ProxyRouteTest final : public QObject {
    Q_OBJECT

private:
    testsupport::DesktopSession desktop_;
    std::unique_ptr<RatePageServer> catcher_;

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
        catcher_->plan = {RatePageServer::Answer{"1.25"}};
        QVERIFY2(desktop_.Start(&error), qPrintable(error));
    }

    void deadHttpProxy() {
        QProcessEnvironment env =
            desktop_.ProgramEnvironment(QStringLiteral("http://127.0.0.1:%1/").arg(DeadPort()));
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
        desktop_.ClickControl(window, testsupport::main_window::kQueryButton);
        QString shown;
        QVERIFY(QTest::qWaitFor(
            [&] {
                shown = desktop_.ResultBoxText(window);
                return shown == kFailed || shown == kFromCatcher || shown == kThroughProxy;
            },
            20000));
        catcher_->Drain();
        QCOMPARE(catcher_->RequestLines().size(), 0);
        QCOMPARE(shown, kFailed);
    }
};

QUILLORA_ISOLATED_TEST_MAIN(ProxyRouteTest)
#include "tst_proxy_route.moc"
