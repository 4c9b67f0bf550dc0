// The built program as a person uses it: a real X server with a window
// manager, typing and clicking through xdotool, the result box read back
// through the clipboard, and the rate service played by a loopback HTTP proxy
// that the program reaches through http_proxy.

#include "support/desktop_session.h"
#include "support/main_window.h"
#include "support/rate_page_server.h"
#include "support/values.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

using namespace quillora;
namespace main_window = testsupport::main_window;

class EndToEndTest final : public QObject {
    Q_OBJECT

private:
    testsupport::DesktopSession desktop_;

    bool ResultBoxShows(const QString& window, const QString& expected) {
        QString shown;
        const bool ok = QTest::qWaitFor(
            [&] { return (shown = desktop_.ResultBoxText(window)) == expected; }, 15000);
        if (!ok)
            qWarning("result box shows: %s", qPrintable(shown));
        return ok;
    }

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(desktop_.Start(&error), qPrintable(error));
    }

    void queryTwiceAroundASwapThenClose() {
        testsupport::RatePageServer proxy;
        QVERIFY(proxy.Port() != 0);
        using Answer = testsupport::RatePageServer::Answer;
        proxy.plan = {Answer{"14.52"}, Answer{"688.5"}};

        QProcess program;
        const QString window =
            desktop_.Launch(program, QStringLiteral(QUILLORA_EXECUTABLE),
                            desktop_.ProgramEnvironment(proxy.Url()), QStringLiteral("Quillora"));
        QVERIFY(!window.isEmpty());
        // The focus starts in the amount box.
        desktop_.Tool(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        desktop_.Type(QStringLiteral("100"));

        desktop_.ClickControl(window, main_window::kQueryButton);
        QTRY_COMPARE_WITH_TIMEOUT(proxy.RequestLines().size(), 1, 15000);
        QVERIFY(ResultBoxShows(window, QStringLiteral("100人民币元 = 14.52美元")));

        desktop_.ClickControl(window, main_window::kSwapButton);
        desktop_.ClickControl(window, main_window::kQueryButton);
        QTRY_COMPARE_WITH_TIMEOUT(proxy.RequestLines().size(), 2, 15000);
        QVERIFY(ResultBoxShows(window, QStringLiteral("100美元 = 688.5人民币元")));

        QCOMPARE(proxy.RequestLines().at(0),
                 testsupport::ProxyRequestLine("100" + testsupport::kCnyToUsd));
        QCOMPARE(proxy.RequestLines().at(1),
                 testsupport::ProxyRequestLine("100" + testsupport::kUsdToCny));

        // What a user sees, kept in the build folder for anyone to look at.
        desktop_.Screenshot(
            window, QDir::current().absoluteFilePath(QStringLiteral("quillora-window.png")));

        // Close through the window manager, as the title bar's close button does.
        desktop_.Tool(QStringLiteral("wmctrl"), {QStringLiteral("-c"), QStringLiteral("Quillora")});
        QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 10000);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(EndToEndTest)
#include "tst_e2e.moc"
