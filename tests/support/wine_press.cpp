#include "support/wine_press.h"

#include "support/desktop_session.h"
#include "support/wine_prefix.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

namespace quillora::testsupport {

QString PressInWine(DesktopSession& desktop, const WinePrefix& prefix,
                    const QProcessEnvironment& environment, const QStringList& answers, int waitMs,
                    qint64* took) {
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setProcessEnvironment(environment);
    program.start(Setting("QUILLORA_WINE_SCRIPTS") + QStringLiteral("/run.sh"),
                  {QStringLiteral("--prefix"), prefix.Path(), QStringLiteral("--path"),
                   Setting("QUILLORA_WINE_DLL_PATH"), Setting("QUILLORA_WINDOWS_PROGRAM")});
    if (!program.waitForStarted(10000))
        return QStringLiteral("<the program did not start>");
    const auto stop = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    });
    const QString window = desktop.WaitForWindow(QStringLiteral("Quillora"), 60000);
    if (window.isEmpty())
        return QStringLiteral("<no window titled Quillora came up>");
    desktop.Tool(QStringLiteral("xdotool"),
                 {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    // Wine hands the focus to the amount box a moment after the window is
    // active; type until the box reads back what was typed.
    QString typed;
    if (!QTest::qWaitFor(
            [&] {
                desktop.Key(QStringLiteral("ctrl+a"));
                desktop.Type(QStringLiteral("100"));
                return (typed = desktop.CopyFocusedText()) == QStringLiteral("100");
            },
            30000))
        return QStringLiteral("<the amount box reads: %1>").arg(typed);
    // The query button is three tabs on, past the two lists; the result box
    // is the next.
    for (int i = 0; i < 3; ++i)
        desktop.Key(QStringLiteral("Tab"));
    QElapsedTimer clock;
    clock.start();
    desktop.Key(QStringLiteral("space"));
    desktop.Key(QStringLiteral("Tab"));
    QString shown;
    // Whatever shows after the wait is the answer, settled or not: the
    // caller compares.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            shown = desktop.CopyFocusedText();
            return answers.contains(shown);
        },
        waitMs));
    if (took != nullptr)
        *took = clock.elapsed();
    desktop.Tool(QStringLiteral("wmctrl"), {QStringLiteral("-c"), QStringLiteral("Quillora")});
    if (!QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 20000) ||
        program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0) {
        return QStringLiteral("<the program did not end with status 0; it showed \"%1\">")
            .arg(shown);
    }
    return shown;
}

} // namespace quillora::testsupport
