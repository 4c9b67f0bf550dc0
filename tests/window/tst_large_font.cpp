// The form under a desktop font larger than the one it was laid out for: it
// grows as a whole, so every caption, list item and line of text keeps its
// room; at the default size or below it keeps the form's own geometry. The
// result box, as the window shows it, keeps its frame and a scroll bar with
// a handle only when there is something to scroll, at every font size and at
// screen scales that split device pixels.

#include "quillora/runtime.h"
#include "quillora/window.h"
#include "support/main_window.h"
#include "support/platform.h"
#include "support/running_program.h"
#include "support/shown_window.h"
#include "support/values.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QtTest>
#include <cmath>

using namespace quillora;
using namespace quillora::testsupport::main_window;
using testsupport::RunningProgram;

namespace {

int Scaled(double scale, int value) {
    return static_cast<int>(std::lround(value * scale));
}

int TextFieldWidth(const QComboBox* list) {
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = false;
    return list->style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list)
        .width();
}

// Whole lines of text the result box shows at once.
int VisibleLines(const QPlainTextEdit* box) {
    return box->viewport()->height() / box->fontMetrics().lineSpacing();
}

void AddFontRows() {
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<double>("scale");
    QTest::newRow("smaller than the layout's") << 10 << 1.0;
    QTest::newRow("the layout's") << 12 << 1.0;
    QTest::newRow("12 pt") << 16 << 16.0 / 12.0;
    QTest::newRow("one and a half") << 18 << 1.5;
    QTest::newRow("twice") << 24 << 2.0;
}

} // namespace

class LargeFontTest final : public QObject {
    Q_OBJECT

private:
    QFont defaultFont_;
    int defaultVisibleLines_ = 0;

    // The desktop's font at another size, for every window opened after.
    void UseFontOfSize(int pixelSize) {
        QFont font = defaultFont_;
        font.setPixelSize(pixelSize);
        QApplication::setFont(font);
    }

private slots:
    void initTestCase() {
        defaultFont_ = QApplication::font();
        RunningProgram program;
        defaultVisibleLines_ = VisibleLines(program.Control<QPlainTextEdit>(kResultBox));
        QVERIFY(defaultVisibleLines_ >= 3);
    }
    void cleanup() { QApplication::setFont(defaultFont_); }

    void formGrowsWithTheFontAndClipsNothing_data() { AddFontRows(); }

    void formGrowsWithTheFontAndClipsNothing() {
        QFETCH(int, pixelSize);
        QFETCH(double, scale);
        UseFontOfSize(pixelSize);

        RunningProgram program;
        QWidget* window = program.Window();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // The whole form, outer size included, grows by one factor, centred.
        const QSize outer(Scaled(scale, kOuterWidth), Scaled(scale, kOuterHeight));
        QCOMPARE(window->frameGeometry().size(), outer);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(window->frameGeometry().topLeft(), QPoint((screen.width() - outer.width()) / 2,
                                                           (screen.height() - outer.height()) / 2));
        for (const testsupport::main_window::Control& expected : kControls) {
            QWidget* control = program.Control(expected.name);
            QVERIFY2(control, expected.name);
            QCOMPARE(control->geometry(),
                     QRect(Scaled(scale, expected.x), Scaled(scale, expected.y),
                           Scaled(scale, expected.width), Scaled(scale, expected.height)));
            QVERIFY(window->rect().contains(control->geometry()));
        }

        // Nothing is clipped: captions fit their buttons and labels, every
        // list item fits the closed box, the amount box is tall enough for
        // its font, and the result box shows as many lines as at the
        // default size.
        const QStringList cut = testsupport::CutCaptions(window);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u' ')));
        for (QLabel* label : window->findChildren<QLabel*>())
            QCOMPARE(label->font().pixelSize(), Scaled(scale, 12));
        for (const char* name : {kSourceList, kTargetList}) {
            auto* list = program.Control<QComboBox>(name);
            QCOMPARE(list->count(), 41);
            for (int item = 0; item < list->count(); ++item) {
                QVERIFY2(list->fontMetrics().horizontalAdvance(list->itemText(item)) <=
                             TextFieldWidth(list),
                         qPrintable(list->itemText(item)));
            }
        }
        auto* amount = program.Control<QLineEdit>(kAmountBox);
        // One line of text inside the box's frame.
        const int frame =
            amount->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, amount);
        QVERIFY(amount->fontMetrics().height() + 2 * frame <= amount->height());
        auto* result = program.Control<QPlainTextEdit>(kResultBox);
        QVERIFY(VisibleLines(result) >= defaultVisibleLines_);
    }

    // The window as shown, grabbed: the result box's frame on all four
    // sides, and while the introduction shows whole, a scroll bar with
    // nothing to scroll and no handle; a text longer than the box gets one.
    void resultBoxKeepsItsFrameAndScrollsOnlyWhatIsHidden_data() { AddFontRows(); }

    void resultBoxKeepsItsFrameAndScrollsOnlyWhatIsHidden() {
        QFETCH(int, pixelSize);
        UseFontOfSize(pixelSize);

        RunningProgram program;
        QWidget* window = program.Window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* box = program.Control<QPlainTextEdit>(kResultBox);
        QScrollBar* bar = box->verticalScrollBar();

        const QImage shown = window->grab().toImage();
        const QStringList missing = testsupport::SidesWithoutFrame(shown, box);
        if (!missing.isEmpty()) {
            shown.save(QDir::current().absoluteFilePath(
                QStringLiteral("quillora-result-box-%1px.png").arg(pixelSize)));
        }
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("no frame on the %1 side at a device pixel ratio of %2")
                                .arg(missing.join(QStringLiteral(", ")))
                                .arg(shown.devicePixelRatio())));

        QVERIFY(bar->isVisible());
        // The layout is made for the font the desktop gives here; Wine's
        // fonts stand taller, and there the bar must then scroll what they
        // hide.
        if (!testsupport::UnderWine())
            QVERIFY2(testsupport::AllLinesShown(box),
                     "the introduction does not fit the box at this size");
        if (testsupport::AllLinesShown(box)) {
            QCOMPARE(bar->maximum(), 0);
            QVERIFY(!testsupport::HandleDrawn(window->grab().toImage(), bar));
        } else {
            QVERIFY(bar->maximum() > 0);
            QVERIFY(testsupport::HandleDrawn(window->grab().toImage(), bar));
        }

        QString longText;
        for (int i = 0; i < 12; ++i)
            longText += QStringLiteral("100美元 = 688.5人民币元\n");
        runtime::WriteProperty(window::kMainWindow, window::kResultBox, runtime::Content,
                               testsupport::Gbk(longText.toUtf8().constData()));
        QVERIFY(!testsupport::AllLinesShown(box));
        QVERIFY(bar->maximum() > 0);
        QVERIFY(testsupport::HandleDrawn(window->grab().toImage(), bar));
    }

    // The same where the screen's scale is set from the environment, which
    // only takes effect as a process starts: at 144 dpi as at 150 %, at
    // 125 % and at twice the size. The test runs itself for it.
    void resultBoxAtScreenScales_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("QT_FONT_DPI 144") << QByteArray("QT_FONT_DPI") << QByteArray("144");
        QTest::newRow("QT_FONT_DPI 120") << QByteArray("QT_FONT_DPI") << QByteArray("120");
        QTest::newRow("QT_SCALE_FACTOR 1.5") << QByteArray("QT_SCALE_FACTOR") << QByteArray("1.5");
        QTest::newRow("QT_SCALE_FACTOR 2") << QByteArray("QT_SCALE_FACTOR") << QByteArray("2");
    }

    void resultBoxAtScreenScales() {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_FONT_DPI"));
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        env.insert(QString::fromLatin1(variable), QString::fromLatin1(value));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("resultBoxKeepsItsFrameAndScrollsOnlyWhatIsHidden")});
        QVERIFY(child.waitForStarted(10000));
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished(5000);
            QFAIL("the run at this scale did not end");
        }
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            // The child's own report, failures and all.
            qWarning().noquote() << child.readAll();
            QFAIL("the result box fails at this scale");
        }
    }
};

QTEST_MAIN(LargeFontTest)
#include "tst_large_font.moc"
