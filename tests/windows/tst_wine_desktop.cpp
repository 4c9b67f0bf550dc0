// The Windows program under Wine on a real X desktop (Xvfb with openbox), as
// a person uses it, and its installer as a person's system runs it.
//
// A Linux program: it drives Wine, the X tools and a loopback rate service
// from outside. The Windows build's CTest runs it with these variables:
//   QUILLORA_WINDOWS_PROGRAM  the built quillora.exe
//   QUILLORA_WINE_DLL_PATH    the folders its DLLs come from, ":"-separated
//   QUILLORA_WINE_PREFIX      the build's Wine prefix (scripts/wine/prefix.sh)
//   QUILLORA_WINE_SCRIPTS     scripts/wine
//   QUILLORA_INSTALLER        the installer (for installRunUninstall)
// Each test works in a copy of the build's prefix, so the proxy it sets and
// what it installs reach no other test.

#include "support/desktop_session.h"
#include "support/rate_page_server.h"
#include "support/values.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillora;

namespace {

QString Setting(const char* name) {
    return qEnvironmentVariable(name);
}

// Files and folders of a Wine prefix's C: drive, relative to it, leaving out
// the temporary folders (an uninstaller leaves its own copy there, as on
// Windows, until the next start of the system).
QSet<QString> DriveFiles(const QString& prefix) {
    const QDir drive(prefix + QStringLiteral("/drive_c"));
    static const QRegularExpression temporary(QStringLiteral("(^|/)temp(/|$)"),
                                              QRegularExpression::CaseInsensitiveOption);
    QSet<QString> files;
    QDirIterator it(drive.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = drive.relativeFilePath(it.next());
        if (!temporary.match(file).hasMatch())
            files.insert(file);
    }
    return files;
}

} // namespace

class WineDesktopTest final : public QObject {
    Q_OBJECT

private:
    testsupport::DesktopSession desktop_;
    QTemporaryDir work_{QDir::current().absoluteFilePath(QStringLiteral("wine-desktop-XXXXXX"))};
    QString prefix_;

    // The environment for anything run in this test's prefix on the desktop.
    QProcessEnvironment WineEnvironment() const {
        QProcessEnvironment env = desktop_.Environment();
        env.insert(QStringLiteral("WINEPREFIX"), prefix_);
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        env.insert(QStringLiteral("WINEDLLOVERRIDES"),
                   QStringLiteral("winemenubuilder.exe=d;mscoree,mshtml="));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        // Only the prefix's Internet settings may decide the proxy.
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY", "WINEPATH"})
            env.remove(QString::fromLatin1(name));
        return env;
    }

    // Runs a Wine command to its end; its exit status, or -1000 when it did
    // not end in time.
    int Wine(const QStringList& arguments, QByteArray* output = nullptr, int timeoutMs = 120000) {
        QProcess wine;
        wine.setProcessEnvironment(WineEnvironment());
        wine.setProcessChannelMode(QProcess::MergedChannels);
        wine.start(WineBinary(), arguments);
        const bool ended =
            wine.waitForStarted(10000) &&
            QTest::qWaitFor([&] { return wine.state() == QProcess::NotRunning; }, timeoutMs);
        if (!ended) {
            wine.kill();
            wine.waitForFinished(5000);
            return -1000;
        }
        if (output)
            *output = wine.readAll();
        return wine.exitStatus() == QProcess::NormalExit ? wine.exitCode() : -1001;
    }

    static QString WineBinary() {
        const QString onPath = QStandardPaths::findExecutable(QStringLiteral("wine64"));
        return onPath.isEmpty() ? QStringLiteral("/usr/lib/wine/wine64") : onPath;
    }

    // Waits until every program of the prefix has ended (an NSIS uninstaller
    // starts a copy of itself and returns at once).
    bool WaitForPrefixToSettle() {
        QProcess server;
        server.setProcessEnvironment(WineEnvironment());
        const QString onPath = QStandardPaths::findExecutable(QStringLiteral("wineserver"));
        server.start(onPath.isEmpty() ? QStringLiteral("/usr/lib/wine/wineserver") : onPath,
                     {QStringLiteral("--wait")});
        return server.waitForStarted(5000) &&
               QTest::qWaitFor([&] { return server.state() == QProcess::NotRunning; }, 120000);
    }

    // A registry key's values as `reg query` lists them, or nothing when
    // the key does not exist.
    QMap<QString, QString> RegistryValues(const QString& key) {
        QByteArray output;
        QMap<QString, QString> values;
        if (Wine({QStringLiteral("reg"), QStringLiteral("query"), key}, &output) != 0)
            return values;
        static const QRegularExpression line(
            QStringLiteral("^\\s+(\\S+)\\s+REG_\\w+\\s+(.*?)\\s*$"),
            QRegularExpression::MultilineOption);
        for (const QRegularExpressionMatch& match : line.globalMatch(QString::fromUtf8(output)))
            values.insert(match.captured(1), match.captured(2));
        values.insert(QString(), QStringLiteral("(key exists)"));
        return values;
    }

    bool SetProxy(const QString& mode, const QString& server = {}) {
        QProcess script;
        script.setProcessEnvironment(WineEnvironment());
        script.setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList arguments{prefix_, mode};
        if (!server.isEmpty())
            arguments << server;
        script.start(Setting("QUILLORA_WINE_SCRIPTS") + QStringLiteral("/prefix.sh"), arguments);
        return script.waitForStarted(5000) &&
               QTest::qWaitFor([&] { return script.state() == QProcess::NotRunning; }, 120000) &&
               script.exitCode() == 0;
    }

    // The window's text as the clipboard gets it from the focused control.
    QString CopyFocusedText() {
        desktop_.Key(QStringLiteral("ctrl+a"));
        desktop_.Key(QStringLiteral("ctrl+c"));
        return QString::fromUtf8(desktop_.Tool(
            QStringLiteral("xclip"),
            {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}));
    }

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
        // A copy of the booted prefix, with its settings. A running program
        // of the build's prefix keeps writing nothing there that matters.
        QProcess boot;
        boot.setProcessChannelMode(QProcess::ForwardedChannels);
        boot.start(Setting("QUILLORA_WINE_SCRIPTS") + QStringLiteral("/prefix.sh"),
                   {Setting("QUILLORA_WINE_PREFIX")});
        QVERIFY(boot.waitForFinished(300000) && boot.exitCode() == 0);
        prefix_ = work_.filePath(QString::fromLatin1(QTest::currentTestFunction()));
        QProcess copy;
        copy.start(QStringLiteral("cp"),
                   {QStringLiteral("-a"), Setting("QUILLORA_WINE_PREFIX"), prefix_});
        QVERIFY(copy.waitForFinished(120000) && copy.exitCode() == 0);
    }

    void cleanup() {
        WaitForPrefixToSettle();
        QDir(prefix_).removeRecursively();
    }

    // Type an amount, reach the query button with the keyboard, read the
    // result box, close through the window manager: one GET, through the
    // proxy the prefix's Internet settings name, and a normal end.
    void personQueriesAndClosesTheWindow() {
        testsupport::RatePageServer proxy;
        QVERIFY(proxy.Port() != 0);
        QVERIFY(
            SetProxy(QStringLiteral("proxy"), QStringLiteral("127.0.0.1:%1").arg(proxy.Port())));

        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.setProcessEnvironment(WineEnvironment());
        program.start(Setting("QUILLORA_WINE_SCRIPTS") + QStringLiteral("/run.sh"),
                      {QStringLiteral("--prefix"), prefix_, QStringLiteral("--path"),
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
                return (typed = CopyFocusedText()) == QStringLiteral("100");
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
                return (shown = CopyFocusedText()) == QStringLiteral("100人民币元 = 688.5美元");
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

    // Installed silently, the program starts from its Start-menu shortcut
    // with nothing but what the installer brought, is listed among the
    // system's programs, and is gone without a trace once uninstalled.
    void installRunUninstall() {
        const QString installer = Setting("QUILLORA_INSTALLER");
        QVERIFY2(QFileInfo::exists(installer), qPrintable(installer));
        const QSet<QString> before = DriveFiles(prefix_);

        QCOMPARE(Wine({installer, QStringLiteral("/S")}), 0);
        QVERIFY(WaitForPrefixToSettle());

        const QString folder = prefix_ + QStringLiteral("/drive_c/Program Files/Quillora");
        for (const char* file :
             {"bin/quillora.exe", "bin/Qt6Core.dll", "bin/Qt6Gui.dll", "bin/Qt6Widgets.dll",
              "bin/Qt6Network.dll", "bin/platforms/qwindows.dll",
              "bin/styles/qwindowsvistastyle.dll", "bin/tls/qschannelbackend.dll",
              "bin/libstdc++-6.dll", "bin/libgcc_s_seh-1.dll", "bin/libwinpthread-1.dll",
              "bin/zlib1.dll", "Uninstall.exe"})
            QVERIFY2(QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(file)), file);
        const QString shortcut = QStringLiteral(
            "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quillora\\Quillora.lnk");
        QVERIFY(QFileInfo::exists(
            prefix_ +
            QStringLiteral("/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quillora/"
                           "Quillora.lnk")));

        const QString entry = QStringLiteral(
            "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillora");
        const QMap<QString, QString> listed = RegistryValues(entry);
        QCOMPARE(listed.value(QStringLiteral("DisplayName")), QStringLiteral("Quillora"));
        QCOMPARE(listed.value(QStringLiteral("DisplayVersion")), QStringLiteral("1.0.0.0"));
        QCOMPARE(listed.value(QStringLiteral("Publisher")), QStringLiteral("Ostrevin"));
        QCOMPARE(listed.value(QStringLiteral("UninstallString")),
                 QStringLiteral("\"C:\\Program Files\\Quillora\\Uninstall.exe\""));
        QCOMPARE(listed.value(QStringLiteral("DisplayIcon")),
                 QStringLiteral("C:\\Program Files\\Quillora\\bin\\quillora.exe"));

        // From the shortcut, as the Start menu starts it; the build's own
        // DLLs are nowhere on its path.
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.setProcessEnvironment(WineEnvironment());
        program.start(WineBinary(), {QStringLiteral("start"), QStringLiteral("/wait"), shortcut});
        const QString window = desktop_.WaitForWindow(QStringLiteral("Quillora"), 60000);
        QVERIFY2(!window.isEmpty(), "the installed program showed no window");
        desktop_.Tool(QStringLiteral("wmctrl"), {QStringLiteral("-c"), QStringLiteral("Quillora")});
        QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 20000);
        QCOMPARE(program.exitCode(), 0);

        QCOMPARE(Wine({folder + QStringLiteral("/Uninstall.exe"), QStringLiteral("/S")}), 0);
        QVERIFY(WaitForPrefixToSettle());
        QVERIFY2(!QFileInfo::exists(folder), "the program's folder is left");
        const QSet<QString> left = DriveFiles(prefix_) - before;
        QVERIFY2(left.isEmpty(), qPrintable(QStringList(left.begin(), left.end()).join(u'\n')));
        QVERIFY(RegistryValues(entry).isEmpty());
        QVERIFY(RegistryValues(QStringLiteral("HKLM\\Software\\Ostrevin")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(WineDesktopTest)
#include "tst_wine_desktop.moc"
