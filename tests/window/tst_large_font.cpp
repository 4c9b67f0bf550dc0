// The form under a desktop font larger than the one it was laid out for: it
// grows as a whole, so every caption, list item and line of text keeps its
// room; at the default size or below it keeps the form's own geometry.

#include "support/main_window.h"
#include "support/running_program.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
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

// Room the style keeps around a push button's caption (bevel and margin).
int ButtonMargin(const QPushButton* button) {
    return 2 * (button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) / 2 +
                button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button));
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

} // namespace

class LargeFontTest final : public QObject {
    Q_OBJECT

private:
    QFont defaultFont_;
    int defaultVisibleLines_ = 0;

private slots:
    void initTestCase() {
        defaultFont_ = QApplication::font();
        RunningProgram program;
        defaultVisibleLines_ = VisibleLines(program.Control<QPlainTextEdit>(kResultBox));
        QVERIFY(defaultVisibleLines_ >= 3);
    }
    void cleanup() { QApplication::setFont(defaultFont_); }

    void formGrowsWithTheFontAndClipsNothing_data() {
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<double>("scale");
        QTest::newRow("smaller than the layout's") << 10 << 1.0;
        QTest::newRow("the layout's") << 12 << 1.0;
        QTest::newRow("12 pt") << 16 << 16.0 / 12.0;
        QTest::newRow("one and a half") << 18 << 1.5;
        QTest::newRow("twice") << 24 << 2.0;
    }

    void formGrowsWithTheFontAndClipsNothing() {
        QFETCH(int, pixelSize);
        QFETCH(double, scale);
        QFont font = defaultFont_;
        font.setPixelSize(pixelSize);
        QApplication::setFont(font);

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
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            const QFontMetrics metrics = button->fontMetrics();
            QVERIFY2(metrics.horizontalAdvance(button->text()) + ButtonMargin(button) <=
                         button->width(),
                     qPrintable(button->text()));
            QVERIFY(metrics.height() <= button->height());
        }
        for (QLabel* label : window->findChildren<QLabel*>()) {
            QCOMPARE(label->font().pixelSize(), Scaled(scale, 12));
            QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
            QVERIFY(label->fontMetrics().height() <= label->height());
        }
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
};

QTEST_MAIN(LargeFontTest)
#include "tst_large_font.moc"
