// The Windows program under Wine on a real X desktop (Xvfb with openbox), as
// a person uses it.
//
// A Linux program: it drives Wine, the X tools and a loopback rate service
// from outside. The Windows build's CTest runs it with these variables:
//   QUILLORA_WINDOWS_PROGRAM  the built quillora.exe
//   QUILLORA_WINE_DLL_PATH    the folders its DLLs come from, ":"-separated
//   QUILLORA_WINE_PREFIX      the build's Wine prefix (scripts/wine/prefix.sh)
//   QUILLORA_WINE_SCRIPTS     scripts/wine
// Each test works in a copy of the build's prefix, so the proxy it sets
// reaches no other test.

#include "support/desktop_session.h"
#include "support/rate_page_server.h"
#include "support/values.h"
#include "support/wine_prefix.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace quillora;
using testsupport::Setting;

class WineDesktopTest final : public QObject {
    Q_OBJECT

private:
    testsupport::DesktopSession desktop_;
    QTemporaryDir work_{QDir::current().absoluteFilePath(QStringLiteral("wine-desktop-XXXXXX"))};
    std::unique_ptr<testsupport::WinePrefix> prefix_;

    // The whole screen, kept in the build folder for anyone to look at.
    void Snapshot(const QString& name) {
        desktop_.Screenshot(QStringLiteral("root"), QDir::current().absoluteFilePath(name));
    }

    // The window manager's verdict on what the user may do with the window.
    QString AllowedActions(const QString& window) {
        return QString::fromLatin1(
            desktop_.Tool(QStringLiteral("xprop"), {QStringLiteral("-id"), window,
                                                    QStringLiteral("_NET_WM_ALLOWED_ACTIONS")}));
    }

private slots:
    void initTestCase() {
        for (const char* name : {"QUILLORA_WINDOWS_PROGRAM", "QUILLORA_WINE_DLL_PATH",
                                 "QUILLORA_WINE_PREFIX", "QUILLORA_WINE_SCRIPTS"})
            QVERIFY2(!Setting(name).isEmpty(), name);
        QVERIFY(work_.isValid());
        QString error;
        QVERIFY2(desktop_.Start(&error), qPrintable(error));
    }

    void init() {
        prefix_ = std::make_unique<testsupport::WinePrefix>(
            desktop_.Environment(),
            work_.filePath(QString::fromLatin1(QTest::currentTestFunction())));
        QString error;
        QVERIFY2(prefix_->Create(&error), qPrintable(error));
    }

    void cleanup() { prefix_.reset(); }

    // Type an amount, reach the query button with the keyboard, read the
    // result box, close through the window manager: one GET, through the
    // proxy the prefix's Internet settings name, and a normal end.
    void personQueriesAndClosesTheWindow() {
        testsupport::RatePageServer proxy;
        QVERIFY(proxy.Port() != 0);
        QVERIFY(prefix_->SetProxy(QStringLiteral("proxy"),
                                  QStringLiteral("127.0.0.1:%1").arg(proxy.Port())));

        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.setProcessEnvironment(prefix_->Environment());
        program.start(Setting("QUILLORA_WINE_SCRIPTS") + QStringLiteral("/run.sh"),
                      {QStringLiteral("--prefix"), prefix_->Path(), QStringLiteral("--path"),
                       Setting("QUILLORA_WINE_DLL_PATH"), Setting("QUILLORA_WINDOWS_PROGRAM")});
        QVERIFY(program.waitForStarted(10000));
        const auto stop = qScopeGuard([&] {
            if (program.state() != QProcess::NotRunning) {
                Snapshot(QStringLiteral("quillora-wine-failure.png"));
                program.kill();
                program.waitForFinished(10000);
            }
        });
        const QString window = desktop_.WaitForWindow(QStringLiteral("Quillora"), 60000);
        QVERIFY2(!window.isEmpty(), "no window titled Quillora came up");

        // A minimise button, and neither maximising nor resizing.
        const QString actions = AllowedActions(window);
        QVERIFY2(actions.contains(QStringLiteral("_NET_WM_ACTION_MINIMIZE")), qPrintable(actions));
        QVERIFY2(actions.contains(QStringLiteral("_NET_WM_ACTION_CLOSE")), qPrintable(actions));
        QVERIFY2(!actions.contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE")), qPrintable(actions));
        QVERIFY2(!actions.contains(QStringLiteral("_NET_WM_ACTION_RESIZE")), qPrintable(actions));

        desktop_.Tool(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        // The focus starts in the amount box. Wine hands the window's focus
        // to it a moment after the window manager has activated the window,
        // and keys sent before that are lost: type until the box reads back
        // what was typed, as a person would look.
        QString typed;
        const bool amountTyped = QTest::qWaitFor(
            [&] {
                desktop_.Key(QStringLiteral("ctrl+a"));
                desktop_.Type(QStringLiteral("100"));
                return (typed = desktop_.CopyFocusedText()) == QStringLiteral("100");
            },
            30000);
        QVERIFY2(amountTyped, qPrintable(QStringLiteral("the amount box reads: ") + typed));
        // The query button is three tabs on, past the two lists.
        desktop_.Key(QStringLiteral("Tab"));
        desktop_.Key(QStringLiteral("Tab"));
        desktop_.Key(QStringLiteral("Tab"));
        desktop_.Key(QStringLiteral("space"));
        QTRY_COMPARE_WITH_TIMEOUT(proxy.RequestLines().size(), 1, 30000);
        // 人民币元 等于多少 美元, in GBK, percent-encoded, to the service's
        // own address: the proxy is asked for the whole URL.
        QCOMPARE(proxy.RequestLines().at(0),
                 testsupport::ProxyRequestLine(
                     "100%C8%CB%C3%F1%B1%D2%D4%AA%B5%C8%D3%DA%B6%E0%C9%D9%C3%C0%D4%AA"));

        // The result box comes next in the tab order.
        desktop_.Key(QStringLiteral("Tab"));
        QString shown;
        const bool showsResult = QTest::qWaitFor(
            [&] {
                return (shown = desktop_.CopyFocusedText()) ==
                       QStringLiteral("100人民币元 = 688.5美元");
            },
            15000);
        QVERIFY2(showsResult, qPrintable(QStringLiteral("result box shows: ") + shown));

        Snapshot(QStringLiteral("quillora-wine-desktop.png"));
        desktop_.Screenshot(
            window, QDir::current().absoluteFilePath(QStringLiteral("quillora-wine-window.png")));
        const QRect frame = desktop_.FrameGeometry(window);
        const QRect client = desktop_.ClientGeometry(window);
        qInfo("frame %dx%d at %d,%d, client %dx%d", frame.width(), frame.height(), frame.x(),
              frame.y(), client.width(), client.height());
        // Every control in view: they reach x = 232 and y = 216.
        QVERIFY(client.width() > 232 && client.height() > 216);

        desktop_.Tool(QStringLiteral("wmctrl"), {QStringLiteral("-c"), QStringLiteral("Quillora")});
        QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 20000);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        proxy.Drain();
        QCOMPARE(proxy.RequestLines().size(), 1);
    }
};

QTEST_GUILESS_MAIN(WineDesktopTest)
#include "tst_wine_desktop.moc"
