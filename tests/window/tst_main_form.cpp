// The main window as the user meets it: every control at the place and size
// the window must have it, with its text, none overlapping another, and the
// keyboard behaving as on a plain dialog-like form. The numbers are written
// out in support/main_window.h, not read from the program's form.

#include "quillora/runtime.h"
#include "quillora/window.h"
#include "support/main_window.h"
#include "support/running_program.h"
#include "support/values.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

using namespace quillora;
using namespace quillora::testsupport::main_window;
using testsupport::RunningProgram;

namespace {

// Decoded from UTF-8 once, for comparison with the result box's text.
const QString kIntroductionText = QString::fromUtf8(kIntroduction);

// The keyboard's tab sequence: creation order, labels left out; from the
// query button on to the result box, not to the swap button on its left.
const QList<const char*> kTabSequence = {
    kAmountBox, kSourceList, kTargetList, kQueryButton, kResultBox, kSwapButton, kHomePageButton,
};

// Takes the text each control type shows; a combo box contributes its current item. Any other
// widget type gives an empty string, so an unexpected control fails the text comparison.
QString ShownText(QWidget* widget) {
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        return line->text();
    if (auto* box = qobject_cast<QPlainTextEdit*>(widget))
        return box->toPlainText();
    if (auto* button = qobject_cast<QPushButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* list = qobject_cast<QComboBox*>(widget))
        return list->currentText();
    return {};
}

// Whether the widget is the kind of control the window must have there.
bool IsKind(const QWidget* widget, Kind kind) {
    // A drop-down list must also be non-editable, so an editable combo box fails the kind check. A
    // kind value outside the cases returns false.
    switch (kind) {
    case Kind::LineEdit:
        return qobject_cast<const QLineEdit*>(widget) != nullptr;
    case Kind::MultiLineEdit:
        return qobject_cast<const QPlainTextEdit*>(widget) != nullptr;
    case Kind::DropDownList: {
        const auto* list = qobject_cast<const QComboBox*>(widget);
        return list && !list->isEditable();
    }
    case Kind::Label:
        return qobject_cast<const QLabel*>(widget) != nullptr;
    case Kind::PushButton:
        return qobject_cast<const QPushButton*>(widget) != nullptr;
    }
    return false;
}

// Counts laid-out visual lines, including those produced by wrapping, rather than blocks, so a
// wrapped paragraph counts as several lines.
int LaidOutLines(const QPlainTextEdit* box) {
    int lines = 0;
    for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next())
        lines += block.layout()->lineCount();
    return lines;
}

} // namespace

// init builds a fresh program for every test function and data row and waits until its window is
// exposed; cleanup destroys it, so no test sees another's state.
class MainFormTest final : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RunningProgram> program_;

    QWidget* Control(const char* name) const { return program_->Control(name); }

private slots:
    void init() {
        program_ = std::make_unique<RunningProgram>();
        QVERIFY(QTest::qWaitForWindowExposed(program_->Window()));
    }
    void cleanup() { program_.reset(); }

    // One row per entry in kControls. The kind travels as an int and is cast back to Kind in the
    // test.
    void controlsStandWhereTheWindowMustHaveThem_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("tabStop");
        for (const testsupport::main_window::Control& control : kControls) {
            QTest::newRow(control.name)
                << QString::fromUtf8(control.name) << static_cast<int>(control.kind)
                << control.Place() << QString::fromUtf8(control.shown) << control.tabStop;
        }
    }

    // geometry() is relative to the parent, which is checked to be the window itself, so place is
    // a position in the window's client area.
    void controlsStandWhereTheWindowMustHaveThem() {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(QRect, place);
        QFETCH(QString, text);
        QFETCH(bool, tabStop);

        QWidget* control = Control(name.toUtf8().constData());
        QVERIFY(control);
        QVERIFY2(IsKind(control, static_cast<Kind>(kind)), control->metaObject()->className());
        QCOMPARE(control->parentWidget(), program_->Window());
        // A closed drop-down list is one line high.
        QCOMPARE(control->geometry(), place);
        QVERIFY(control->isVisible());
        QVERIFY(control->isEnabled());
        QCOMPARE(ShownText(control), text);
        // Only the TabFocus bit is compared: StrongFocus includes it, while ClickFocus and NoFocus
        // do not.
        QCOMPARE(bool(control->focusPolicy() & Qt::TabFocus), tabStop);
    }

    // Ten controls, all inside the client area, no two overlapping.
    void controlsFitTheClientAreaWithoutOverlapping() {
        // FindDirectChildrenOnly leaves out the inner widgets of the controls, such as the text
        // box's viewport and scroll bars, so exactly the ten controls are counted.
        const QList<QWidget*> children =
            program_->Window()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(children.size(), 10);
        const QRect client = program_->Window()->rect();
        for (QWidget* control : children) {
            QVERIFY2(client.contains(control->geometry()), qPrintable(control->objectName()));
            for (QWidget* other : children) {
                if (other != control) {
                    // Each pair is checked in both orders. Rectangles that only touch edge to edge
                    // do not intersect in QRect, so adjacent controls pass.
                    QVERIFY2(!control->geometry().intersects(other->geometry()),
                             qPrintable(control->objectName() + QStringLiteral(" and ") +
                                        other->objectName()));
                }
            }
        }
        // The furthest control edges the client area must reach.
        QVERIFY(client.width() >= 232 + 1);
        QVERIFY(client.height() >= 216 + 1);
    }

    void windowIsFixedCentredAndCaptioned() {
        QWidget* window = program_->Window();
        QCOMPARE(window->windowTitle(), QStringLiteral("Quillora"));
        const QSize size = window->size();
        // Asking for 100 more pixels each way must leave the size unchanged, which shows the
        // window cannot be resized.
        window->resize(size + QSize(100, 100));
        QCOMPARE(window->size(), size);
        const Qt::WindowFlags flags = window->windowFlags();
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QCOMPARE(window->frameGeometry().size(), QSize(255, 245));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Integer division rounds down: on a 1920×1080 screen, the frame's top-left must be (832,
        // 417).
        QCOMPARE(window->frameGeometry().topLeft(),
                 QPoint((screen.width() - 255) / 2, (screen.height() - 245) / 2));
        // The form's background uses the button face colour, not the platform's window colour.
        QCOMPARE(window->palette().color(QPalette::Window),
                 window->palette().color(QPalette::Button));
    }

    void focusStartsInTheAmountBox() {
        QVERIFY(QTest::qWaitForWindowActive(program_->Window()));
        // Focus arrives after the activation events, so QTRY polls instead of reading it once.
        QTRY_COMPARE(QApplication::focusWidget(), Control(kAmountBox));
    }

    void tabCyclesThroughTheSequenceBothWays() {
        QVERIFY(QTest::qWaitForWindowActive(program_->Window()));
        Control(kTabSequence.first())->setFocus();
        // After each press, focus must be at index step % size. With seven entries, the seventh
        // press wraps from the home page button back to the amount box.
        for (qsizetype step = 1; step <= kTabSequence.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(),
                     Control(kTabSequence[step % kTabSequence.size()]));
        }
        // Starts from the amount box, where the forward loop ends; the first Backtab wraps to the
        // last entry, and seven presses come back to index 0.
        for (qsizetype step = kTabSequence.size() - 1; step >= 0; --step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), Control(kTabSequence[step]));
        }
    }

    // No button is a default button: Enter presses none of them anywhere.
    void enterEscAndF1DoNothingOutsideTheResultBox_data() {
        // The result box is left out because Enter there inserts a line break, which
        // resultBoxWrapsScrollsAndTakesEnter checks.
        QTest::addColumn<QString>("focused");
        for (const char* name : kTabSequence) {
            if (std::string_view(name) != kResultBox)
                QTest::newRow(name) << QString::fromUtf8(name);
        }
    }

    void enterEscAndF1DoNothingOutsideTheResultBox() {
        QFETCH(QString, focused);
        QWidget* window = program_->Window();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QWidget* control = Control(focused.toUtf8().constData());
        control->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), control);

        // Watches every QPushButton in the window, nested ones included. The spies are
        // heap-allocated and deleted after the counts are read.
        QList<QSignalSpy*> spies;
        for (QPushButton* button : window->findChildren<QPushButton*>())
            spies << new QSignalSpy(button, &QPushButton::clicked);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_F1})
            QTest::keyClick(control, key);
        // Lets any deferred reaction to the keys run before the clicks are counted.
        QCoreApplication::processEvents();
        for (QSignalSpy* spy : spies)
            QCOMPARE(spy->count(), 0);
        qDeleteAll(spies);
        // Escape neither moves focus nor closes the window.
        QCOMPARE(QApplication::focusWidget(), control);
        QVERIFY(window->isVisible());
    }

    void resultBoxWrapsScrollsAndTakesEnter() {
        auto* box = program_->Control<QPlainTextEdit>(kResultBox);
        // The introduction wraps inside the box instead of scrolling sideways,
        // shown from its first line with the vertical scroll bar.
        QVERIFY(LaidOutLines(box) > 1);
        QCOMPARE(box->horizontalScrollBar()->maximum(), 0);
        QVERIFY(box->verticalScrollBar()->isVisible());
        QCOMPARE(box->verticalScrollBar()->value(), 0);
        QCOMPARE(box->textCursor().position(), 0);
        // Enter breaks the line; Tab is not kept but moves on.
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Return);
        // The cursor is at position 0, so Return inserts the line break before the introduction,
        // not after it.
        QCOMPARE(box->toPlainText(), QStringLiteral("\n") + kIntroductionText);
        QTest::keyClick(box, Qt::Key_Tab);
        // The swap button follows the result box in kTabSequence, so Tab leaves the text unchanged
        // and moves focus on.
        QCOMPARE(QApplication::focusWidget(), Control(kSwapButton));
    }

    void writtenResultShowsFromItsStart() {
        auto* box = program_->Control<QPlainTextEdit>(kResultBox);
        // Moving the cursor to the end first means that position 0 afterwards shows that writing
        // the content put the cursor back at the start.
        box->moveCursor(QTextCursor::End);
        QString longLine;
        // Forty repetitions make the text taller than the box, so the vertical bar gets a range
        // and value 0 shows it starts at the top.
        for (int i = 0; i < 40; ++i)
            longLine += QStringLiteral("100美元 = 688.5人民币元 ");
        runtime::WriteProperty(window::kMainWindow, window::kResultBox, runtime::Content,
                               testsupport::Gbk(longLine.toUtf8().constData()));
        // The property is written as GBK bytes, and the box must show the same text as the UTF-16
        // original.
        QCOMPARE(box->toPlainText(), longLine);
        QVERIFY(box->verticalScrollBar()->maximum() > 0);
        QCOMPARE(box->verticalScrollBar()->value(), 0);
        QCOMPARE(box->textCursor().position(), 0);
    }

    void listsArePickOnly() {
        for (const char* name : {kSourceList, kTargetList}) {
            auto* list = program_->Control<QComboBox>(name);
            QStringList items;
            for (int i = 0; i < list->count(); ++i)
                items << list->itemText(i);
            // There is no field to type into: keys only move among the items.
            QVERIFY(!list->lineEdit());
            list->setFocus();
            // Typed keys may move the selection by item search, but the current text must remain
            // one of the items collected before, and the count stays 41, so nothing is added.
            QTest::keyClicks(list, QStringLiteral("xyz 123"));
            QVERIFY(items.contains(list->currentText()));
            QCOMPARE(list->count(), 41);
        }
    }

    void labelsAreBoldRightAlignedAndNameTheirInputs_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("input");
        QTest::newRow("amount") << QString::fromUtf8(kAmountLabel) << QString::fromUtf8(kAmountBox);
        QTest::newRow("source") << QString::fromUtf8(kSourceLabel)
                                << QString::fromUtf8(kSourceList);
        QTest::newRow("target") << QString::fromUtf8(kTargetLabel)
                                << QString::fromUtf8(kTargetList);
    }

    void labelsAreBoldRightAlignedAndNameTheirInputs() {
        QFETCH(QString, label);
        QFETCH(QString, input);
        auto* shown = program_->Control<QLabel>(label.toUtf8().constData());
        QVERIFY(shown->font().bold());
        // 12 is the label size at the default font; tst_large_font checks how it scales under
        // larger fonts.
        QCOMPARE(shown->font().pixelSize(), 12);
        QVERIFY(!shown->font().italic());
        QCOMPARE(shown->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        // The whole caption fits on its one line.
        QVERIFY(shown->fontMetrics().horizontalAdvance(shown->text()) <= shown->width());
        QCOMPARE(shown->focusPolicy(), Qt::NoFocus);
        QWidget* named = Control(input.toUtf8().constData());
        QCOMPARE(shown->buddy(), named);

        // A screen reader reaches the label's text from the input.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(named);
        QVERIFY(accessible);
        bool labelled = false;
        // Each relation pairs an interface with its relation kind. Any label relation whose name
        // equals the caption is enough.
        for (const auto& relation : accessible->relations(QAccessible::Label)) {
            if (relation.first->text(QAccessible::Name) == shown->text())
                labelled = true;
        }
        QVERIFY(labelled);
    }
};

QTEST_MAIN(MainFormTest)
#include "tst_main_form.moc"
