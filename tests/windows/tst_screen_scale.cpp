// The main window on a Windows desktop at each scale its user may choose,
// 100 % to 200 %, as the screen shows it: drawn at that scale, every control
// inside the client area, the result box framed on all four sides, every
// caption whole, and the introduction without a scroll handle where it shows
// whole.
//
// The scale is the user's LogPixels (HKCU\Control Panel\Desktop), which a
// Windows program reads as it starts: for each scale the test sets it and
// starts itself to look at the window, and puts the old value back. It
// changes the desktop's settings, so it runs only under Wine, where the
// build's CTest gives it a copy of the prefix and an X display of its own
// (scripts/wine/own-desktop.sh); the toolkit's `windows` platform draws the
// window there as on Windows.

#include "support/main_window.h"
#include "support/platform.h"
#include "support/running_program.h"
#include "support/shown_window.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

using namespace quillora;
using namespace quillora::testsupport::main_window;

namespace {

const QString kDesktopKey = QStringLiteral("HKEY_CURRENT_USER\\Control Panel\\Desktop");
const QString kLogPixels = QStringLiteral("LogPixels");

// The scale the desktop's settings ask for, as a device pixel ratio: the
// user's LogPixels over the 96 of 100 %.
double DesktopScale() {
    const QSettings desktop(kDesktopKey, QSettings::NativeFormat);
    return desktop.value(kLogPixels, 96).toInt() / 96.0;
}

// What the screen shows in the window's client area, in device pixels, at
// the window's ratio.
QImage OnScreen(QWidget* window) {
    QImage shown = window->screen()->grabWindow(window->winId()).toImage();
    shown.setDevicePixelRatio(window->devicePixelRatioF());
    return shown;
}

} // namespace

class ScreenScaleTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!testsupport::UnderWine())
            QSKIP("it changes the desktop's scale, which it may do only in a Wine prefix");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows"));
    }

    // The window at the scale the desktop has now, on screen.
    void windowAsShown() {
        const double scale = DesktopScale();
        testsupport::RunningProgram program;
        QWidget* window = program.Window();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // Drawn at the desktop's scale, not stretched from 100 %.
        QCOMPARE(window->devicePixelRatioF(), scale);

        // Painting reaches the screen after the window is exposed; the frame
        // is given until the deadline to appear whole.
        auto* box = program.Control<QPlainTextEdit>(kResultBox);
        QImage shown;
        QStringList missing;
        const bool framed = QTest::qWaitFor(
            [&] {
                shown = OnScreen(window);
                missing = testsupport::SidesWithoutFrame(shown, box);
                return missing.isEmpty();
            },
            5000);
        if (!framed) {
            shown.save(QDir::current().absoluteFilePath(
                QStringLiteral("quillora-screen-scale-%1.png").arg(qRound(scale * 96))));
        }
        QVERIFY2(framed, qPrintable(QStringLiteral("no frame on the %1 side at %2 %")
                                        .arg(missing.join(QStringLiteral(", ")))
                                        .arg(qRound(scale * 100))));

        // Every control whole inside the client area the screen shows.
        const QRect client(QPoint(0, 0), shown.size());
        for (const Control& expected : kControls) {
            const QWidget* control = program.Control(expected.name);
            QVERIFY2(control, expected.name);
            const QRect place(control->mapTo(window, QPoint(0, 0)), control->size());
            const QRect covered(
                QPoint(static_cast<int>(std::floor(place.left() * scale)),
                       static_cast<int>(std::floor(place.top() * scale))),
                QPoint(static_cast<int>(std::ceil((place.right() + 1) * scale)) - 1,
                       static_cast<int>(std::ceil((place.bottom() + 1) * scale)) - 1));
            QVERIFY2(client.contains(covered), expected.name);
        }
        const QStringList cut = testsupport::CutCaptions(window);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u' ')));

        // Wine's fonts stand taller than Windows' own, and may hide the
        // introduction's last line: the bar then must offer to scroll to it.
        QScrollBar* bar = box->verticalScrollBar();
        QVERIFY(bar->isVisible());
        if (testsupport::AllLinesShown(box)) {
            QCOMPARE(bar->maximum(), 0);
            QVERIFY(!testsupport::HandleDrawn(shown, bar));
        } else {
            QVERIFY(bar->maximum() > 0);
            QVERIFY(testsupport::HandleDrawn(shown, bar));
        }
    }

    void windowAtEachScale_data() {
        QTest::addColumn<int>("logPixels");
        QTest::newRow("100 %") << 96;
        QTest::newRow("125 %") << 120;
        QTest::newRow("150 %") << 144;
        QTest::newRow("175 %") << 168;
        QTest::newRow("200 %") << 192;
    }

    void windowAtEachScale() {
        QFETCH(int, logPixels);
        QSettings desktop(kDesktopKey, QSettings::NativeFormat);
        const QVariant before = desktop.value(kLogPixels);
        const auto restore = qScopeGuard([&] {
            if (before.isValid())
                desktop.setValue(kLogPixels, before);
            else
                desktop.remove(kLogPixels);
            desktop.sync();
        });
        desktop.setValue(kLogPixels, logPixels);
        desktop.sync();
        QCOMPARE(desktop.status(), QSettings::NoError);

        // Qt Test writes nothing to a pipe under Wine: the run's report goes
        // to a file.
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString report = work.filePath(QStringLiteral("report.txt"));
        QProcess child;
        child.setWorkingDirectory(QDir::currentPath());
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("windowAsShown"), QStringLiteral("-o"),
                     QDir::toNativeSeparators(report) + QStringLiteral(",txt")});
        QVERIFY(child.waitForStarted(10000));
        if (!child.waitForFinished(120000)) {
            child.kill();
            child.waitForFinished(5000);
            QFAIL("the run at this scale did not end");
        }
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            QFile text(report);
            if (text.open(QIODevice::ReadOnly))
                qWarning().noquote() << QString::fromUtf8(text.readAll()).remove(u'\r');
            QFAIL("the window fails at this scale");
        }
    }
};

QTEST_MAIN(ScreenScaleTest)
#include "tst_screen_scale.moc"
