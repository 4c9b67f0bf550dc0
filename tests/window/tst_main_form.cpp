// The main window as the user meets it: every control where the form puts it,
// with its text, and the keyboard behaving as on a plain dialog-like form.

#include "quillora/shell.h"
#include "quillora/window.h"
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
using testsupport::RunningProgram;

namespace {

const QString kIntroduction = QStringLiteral(
    "   Quillora可以查询全球所有国家和地区的货币汇率，并进行迅速的换算。汇率按国际银行数据换汇牌价"
    "进行自动调整。使你不需登陆任何网站就可以在桌面进行最新查询结果。");

// The keyboard's tab sequence: creation order, labels left out.
const QList<shell::ControlId> kTabSequence = {
    window::kAmountBox, window::kSourceList, window::kTargetList,     window::kQueryButton,
    window::kResultBox, window::kSwapButton, window::kHomePageButton,
};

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

const shell::ControlDescription& DescriptionOf(shell::ControlId id) {
    for (const shell::ControlDescription& description : window::MainForm().controls) {
        if (description.id == id)
            return description;
    }
    qFatal("no control 0x%x in the form", id);
}

int LaidOutLines(const QPlainTextEdit* box) {
    int lines = 0;
    for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next())
        lines += block.layout()->lineCount();
    return lines;
}

} // namespace

class MainFormTest final : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RunningProgram> program_;

    QWidget* Control(shell::ControlId id) const { return program_->Control(id); }

private slots:
    void init() {
        program_ = std::make_unique<RunningProgram>();
        QVERIFY(QTest::qWaitForWindowExposed(program_->Window()));
    }
    void cleanup() { program_.reset(); }

    void controlsStandWhereTheFormPutsThem_data() {
        QTest::addColumn<shell::ControlId>("id");
        QTest::addColumn<QString>("text");
        const QList<std::pair<shell::ControlId, QString>> texts = {
            {window::kAmountBox, {}},
            {window::kSourceList, QStringLiteral("人民币元")},
            {window::kTargetLabel, QStringLiteral("兑换为")},
            {window::kTargetList, QStringLiteral("美元")},
            {window::kQueryButton, QStringLiteral("取查询结果")},
            {window::kSourceLabel, QStringLiteral("源货币")},
            {window::kAmountLabel, QStringLiteral("数目值")},
            {window::kResultBox, kIntroduction},
            {window::kSwapButton, QStringLiteral("互换")},
            {window::kHomePageButton, QStringLiteral("Ostrevin")},
        };
        QCOMPARE(texts.size(), qsizetype(window::MainForm().controls.size()));
        for (const auto& [id, text] : texts) {
            const std::string_view name = DescriptionOf(id).name;
            QTest::newRow(std::string(name).c_str()) << id << text;
        }
    }

    void controlsStandWhereTheFormPutsThem() {
        QFETCH(shell::ControlId, id);
        QFETCH(QString, text);
        const shell::ControlDescription& description = DescriptionOf(id);

        QWidget* control = Control(id);
        QVERIFY(control);
        QCOMPARE(control->objectName(),
                 QString::fromUtf8(description.name.data(), qsizetype(description.name.size())));
        QCOMPARE(control->parentWidget(), program_->Window());
        // A closed drop-down list is one line high; the form's height is the
        // box and its open list together.
        const int height =
            description.kind == shell::ControlKind::DropDownList ? 20 : description.height;
        QCOMPARE(control->geometry(),
                 QRect(description.x, description.y, description.width, height));
        QVERIFY(control->isVisible());
        QVERIFY(control->isEnabled());
        QCOMPARE(ShownText(control), text);
        // The client area holds every control, and none overlaps another.
        QVERIFY(program_->Window()->rect().contains(control->geometry()));
        for (const shell::ControlDescription& other : window::MainForm().controls) {
            if (other.id != id)
                QVERIFY(!control->geometry().intersects(Control(other.id)->geometry()));
        }
    }

    void windowIsFixedCentredAndCaptioned() {
        QWidget* window = program_->Window();
        QCOMPARE(window->windowTitle(), QStringLiteral("Quillora"));
        const QSize size = window->size();
        window->resize(size + QSize(100, 100));
        QCOMPARE(window->size(), size);
        const Qt::WindowFlags flags = window->windowFlags();
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QCOMPARE(window->frameGeometry().size(), QSize(255, 245));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(window->frameGeometry().topLeft(),
                 QPoint((screen.width() - 255) / 2, (screen.height() - 245) / 2));
        QCOMPARE(window->palette().color(QPalette::Window),
                 window->palette().color(QPalette::Button));
    }

    void focusStartsInTheAmountBox() {
        QVERIFY(QTest::qWaitForWindowActive(program_->Window()));
        QTRY_COMPARE(QApplication::focusWidget(), Control(window::kAmountBox));
    }

    void tabCyclesThroughTheSequenceBothWays() {
        QVERIFY(QTest::qWaitForWindowActive(program_->Window()));
        Control(kTabSequence.first())->setFocus();
        for (qsizetype step = 1; step <= kTabSequence.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(),
                     Control(kTabSequence[step % kTabSequence.size()]));
        }
        for (qsizetype step = kTabSequence.size() - 1; step >= 0; --step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), Control(kTabSequence[step]));
        }
    }

    // No button is a default button: Enter presses none of them anywhere.
    void enterEscAndF1DoNothingOutsideTheResultBox_data() {
        QTest::addColumn<shell::ControlId>("focused");
        for (const shell::ControlId id : kTabSequence) {
            if (id != window::kResultBox)
                QTest::newRow(std::string(DescriptionOf(id).name).c_str()) << id;
        }
    }

    void enterEscAndF1DoNothingOutsideTheResultBox() {
        QFETCH(shell::ControlId, focused);
        QWidget* window = program_->Window();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QWidget* control = Control(focused);
        control->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), control);

        QList<QSignalSpy*> spies;
        for (QPushButton* button : window->findChildren<QPushButton*>())
            spies << new QSignalSpy(button, &QPushButton::clicked);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_F1})
            QTest::keyClick(control, key);
        QCoreApplication::processEvents();
        for (QSignalSpy* spy : spies)
            QCOMPARE(spy->count(), 0);
        qDeleteAll(spies);
        QCOMPARE(QApplication::focusWidget(), control);
        QVERIFY(window->isVisible());
    }

    void resultBoxWrapsScrollsAndTakesEnter() {
        auto* box = program_->Control<QPlainTextEdit>(window::kResultBox);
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
        QCOMPARE(box->toPlainText(), QStringLiteral("\n") + kIntroduction);
        QTest::keyClick(box, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Control(window::kSwapButton));
    }

    void writtenResultShowsFromItsStart() {
        auto* box = program_->Control<QPlainTextEdit>(window::kResultBox);
        box->moveCursor(QTextCursor::End);
        QString longLine;
        for (int i = 0; i < 40; ++i)
            longLine += QStringLiteral("100美元 = 688.5人民币元 ");
        shell::WriteProperty(window::kMainWindow, window::kResultBox, shell::Content,
                             testsupport::Gbk(longLine.toUtf8().constData()));
        QCOMPARE(box->toPlainText(), longLine);
        QVERIFY(box->verticalScrollBar()->maximum() > 0);
        QCOMPARE(box->verticalScrollBar()->value(), 0);
        QCOMPARE(box->textCursor().position(), 0);
    }

    void listsArePickOnly() {
        for (const shell::ControlId id : {window::kSourceList, window::kTargetList}) {
            auto* list = program_->Control<QComboBox>(id);
            QStringList items;
            for (int i = 0; i < list->count(); ++i)
                items << list->itemText(i);
            // There is no field to type into: keys only move among the items.
            QVERIFY(!list->lineEdit());
            list->setFocus();
            QTest::keyClicks(list, QStringLiteral("xyz 123"));
            QVERIFY(items.contains(list->currentText()));
            QCOMPARE(list->count(), 41);
        }
    }

    void labelsAreBoldRightAlignedAndNameTheirInputs_data() {
        QTest::addColumn<shell::ControlId>("label");
        QTest::addColumn<shell::ControlId>("input");
        QTest::newRow("amount") << window::kAmountLabel << window::kAmountBox;
        QTest::newRow("source") << window::kSourceLabel << window::kSourceList;
        QTest::newRow("target") << window::kTargetLabel << window::kTargetList;
    }

    void labelsAreBoldRightAlignedAndNameTheirInputs() {
        QFETCH(shell::ControlId, label);
        QFETCH(shell::ControlId, input);
        auto* shown = program_->Control<QLabel>(label);
        QVERIFY(shown->font().bold());
        QCOMPARE(shown->font().pixelSize(), 12);
        QVERIFY(!shown->font().italic());
        QCOMPARE(shown->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        // The whole caption fits on its one line.
        QVERIFY(shown->fontMetrics().horizontalAdvance(shown->text()) <= shown->width());
        QCOMPARE(shown->focusPolicy(), Qt::NoFocus);
        QCOMPARE(shown->buddy(), Control(input));

        // A screen reader reaches the label's text from the input.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(Control(input));
        QVERIFY(accessible);
        bool labelled = false;
        for (const auto& relation : accessible->relations(QAccessible::Label)) {
            if (relation.first->text(QAccessible::Name) == shown->text())
                labelled = true;
        }
        QVERIFY(labelled);
    }
};

QTEST_MAIN(MainFormTest)
#include "tst_main_form.moc"
