// The shell in-process: the event gate, the creation event, and the control
// properties handlers rely on, on a small form of each control kind.

#include "quillora/codepage.h"
#include "quillora/shell.h"
#include "support/values.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

using namespace quillora;

constexpr shell::WindowId kWindow = 0x52010001;
// Control ids only need to be distinct within the window. contentOfEditBoxes treats any id other
// than kLine as the multi-line box.
constexpr shell::ControlId kLine = 1;
constexpr shell::ControlId kBox = 2;
constexpr shell::ControlId kList = 3;
constexpr shell::ControlId kButton = 4;

// One control of each kind. The tests find the widgets by these object names, so a rename must
// change both places.
constexpr shell::ControlDescription kControls[] = {
    {"line", shell::ControlKind::SingleLineEdit, kLine, 10, 10, 100, 20, ""},
    {"box", shell::ControlKind::MultiLineEdit, kBox, 10, 40, 100, 60, "start"},
    {"list", shell::ControlKind::DropDownList, kList, 10, 110, 100, 160, ""},
    {"button", shell::ControlKind::PushButton, kButton, 10, 140, 80, 20, "Go"},
};
constexpr shell::WindowDescription kWindows[] = {{kWindow, "Test", 255, 245, kControls}};

// Shared between the handlers and the tests, since bound handlers take no arguments. itemsToAdd is
// read by OnCreated: with 3, it appends "item 0" to "item 2".
struct Record {
    int clicks = 0;
    int created = 0;
    bool visibleWhenCreated = true;
    int itemsToAdd = 0;
};
Record record;

void OnCreated() {
    ++record.created;
    // Dereferenced without a check, so the window must already be findable while the creation
    // event runs. The test requires it to be hidden at that point.
    record.visibleWhenCreated = shell::testing::FindWindow(kWindow)->isVisible();
    for (int i = 0; i < record.itemsToAdd; ++i)
        shell::AppendListItem(kWindow, kList, "item " + std::to_string(i));
}

void OnClicked() {
    ++record.clicks;
}

// Only the window's creation and the button's click are bound; the edits and the list raise
// nothing the tests count.
constexpr shell::Binding kBindings[] = {
    {kWindow, shell::kCreatedEvent, &OnCreated},
    {kButton, shell::kClickedEvent, &OnClicked},
};
constexpr shell::Program kProgram{kWindows, kWindow, kBindings};

using testsupport::Gbk;

} // namespace

class ShellTest final : public QObject {
    Q_OBJECT

private:
    // record outlives each test, so it is reset first. itemsToAdd must be set before LoadProgram,
    // because the creation handler runs within the load: created is already 1 when Load returns.
    void Load(int items = 0) {
        record = Record{};
        record.itemsToAdd = items;
        shell::testing::LoadProgram(kProgram);
    }
    QWidget* Window() const { return shell::testing::FindWindow(kWindow); }

private slots:
    void init() {
        // Any error box aborts the test run with its text, so an unexpected runtime error shows up
        // at once.
        shell::testing::SetErrorBoxHook([](const QString&, const QString& text) {
            qFatal("unexpected error box: %s", qPrintable(text));
        });
    }
    void cleanup() {
        // The observer is cleared before unloading, so a later test's Load never calls a previous
        // test's observer.
        shell::testing::SetBuildObserver({});
        shell::testing::UnloadProgram();
    }

    void creationEventRunsOnceBeforeTheWindowIsShown() {
        Load(3);
        QCOMPARE(record.created, 1);
        QVERIFY(!record.visibleWhenCreated);
        QVERIFY(Window()->isVisible());
        // What the creation handler did is there on the first show.
        QCOMPARE(Window()->findChild<QComboBox*>(QStringLiteral("list"))->count(), 3);
    }

    // The observer fires during building and raises a click both through the widget and through
    // RaiseEvent. processEvents flushes anything queued, and clicks staying 0 shows both were
    // dropped. A click after loading then counts 1, proving the binding works.
    void eventsRaisedWhileBuildingAreDroppedNotQueued() {
        shell::testing::SetBuildObserver([] {
            shell::testing::FindWindow(kWindow)
                ->findChild<QPushButton*>(QStringLiteral("button"))
                ->click();
            shell::testing::RaiseEvent(kWindow, kButton, shell::kClickedEvent);
        });
        Load();
        QCoreApplication::processEvents();
        QCOMPARE(record.clicks, 0);
        Window()->findChild<QPushButton*>(QStringLiteral("button"))->click();
        QCOMPARE(record.clicks, 1);
    }

    // No event processing between the click and the check, so the handler must have run inside the
    // click itself, for mouse and for Space alike.
    void buttonClickRunsTheBoundHandlerSynchronously() {
        Load();
        auto* button = Window()->findChild<QPushButton*>(QStringLiteral("button"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(record.clicks, 1);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(record.clicks, 2);
    }

    void contentOfEditBoxes_data() {
        QTest::addColumn<quint32>("control");
        QTest::addColumn<QString>("written");
        QTest::newRow("line, Chinese")
            << quint32(kLine) << QStringLiteral("100美元 = 688.5人民币元");
        QTest::newRow("line, empty") << quint32(kLine) << QString();
        QTest::newRow("box, Chinese") << quint32(kBox) << QStringLiteral("处理错误.");
        QTest::newRow("box, empty") << quint32(kBox) << QString();
        QTest::newRow("box, punctuation") << quint32(kBox) << QStringLiteral("  &#%+ \"' ");
    }

    // Round trip through GBK bytes: what is written must read back byte for byte, and the widget
    // must show the original Unicode text.
    void contentOfEditBoxes() {
        QFETCH(quint32, control);
        QFETCH(QString, written);
        Load();
        const text::Text bytes = codepage::FromUnicode(written);
        shell::WriteProperty(kWindow, control, shell::Content, bytes);
        QCOMPARE(shell::ReadProperty(kWindow, control, shell::Content), bytes);
        QWidget* widget = Window()->findChild<QWidget*>(control == kLine ? QStringLiteral("line")
                                                                         : QStringLiteral("box"));
        const QString shown = control == kLine
                                  ? qobject_cast<QLineEdit*>(widget)->text()
                                  : qobject_cast<QPlainTextEdit*>(widget)->toPlainText();
        QCOMPARE(shown, written);
    }

    // Plain keystrokes and committed input-method text both end up in the control, and reading
    // returns the whole line encoded as GBK.
    void readingWhatTheUserTypedGivesGbkBytes() {
        Load();
        auto* line = Window()->findChild<QLineEdit*>(QStringLiteral("line"));
        QTest::keyClicks(line, QStringLiteral("12 "));
        // Chinese arrives as committed text, the way an input method sends it.
        QTest::sendKeyEvent(QTest::Click, line, Qt::Key_unknown, QStringLiteral("美元"),
                            Qt::NoModifier);
        QCOMPARE(shell::ReadProperty(kWindow, kLine, shell::Content), Gbk("12 美元"));
        // Reading leaves the control as it was.
        QCOMPARE(line->text(), QStringLiteral("12 美元"));
    }

    void appendingLeavesTheListWithoutSelection() {
        Load(3);
        QCOMPARE(shell::ReadProperty(kWindow, kList, shell::CurrentSelection), -1);
        QCOMPARE(shell::ReadProperty(kWindow, kList, shell::Content), text::Text{});
    }

    // Each write must emit textChanged exactly once, so two writes give a count of 2 and the box
    // holds only the last text.
    void writingContentReplacesAllAndSignalsOnce() {
        Load();
        auto* box = Window()->findChild<QPlainTextEdit*>(QStringLiteral("box"));
        QSignalSpy changed(box, &QPlainTextEdit::textChanged);
        shell::WriteProperty(kWindow, kBox, shell::Content, "first");
        shell::WriteProperty(kWindow, kBox, shell::Content, "second");
        QCOMPARE(changed.count(), 2);
        QCOMPARE(box->toPlainText(), QStringLiteral("second"));
    }

    // Rows cover clamping at both ends: with 5 items, 5 or more selects index 4, any negative
    // clears to -1, and an empty list stays at -1 for any write.
    void currentSelectionIsClamped_data() {
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("written");
        QTest::addColumn<int>("selected");
        QTest::newRow("inside") << 5 << 2 << 2;
        QTest::newRow("last") << 5 << 4 << 4;
        QTest::newRow("n selects the last") << 5 << 5 << 4;
        QTest::newRow("far above selects the last") << 5 << 1000000 << 4;
        QTest::newRow("-1 clears") << 5 << -1 << -1;
        QTest::newRow("-2 clears") << 5 << -2 << -1;
        QTest::newRow("int min clears") << 5 << std::numeric_limits<int>::min() << -1;
        QTest::newRow("one item, 1") << 1 << 1 << 0;
        QTest::newRow("empty list, 0") << 0 << 0 << -1;
        QTest::newRow("empty list, 1") << 0 << 1 << -1;
    }

    void currentSelectionIsClamped() {
        QFETCH(int, items);
        QFETCH(int, written);
        QFETCH(int, selected);
        Load(items);
        auto* list = Window()->findChild<QComboBox*>(QStringLiteral("list"));
        // Selecting item 0 first means the -1 and negative rows test clearing a real selection,
        // not a list that was never selected.
        shell::WriteProperty(kWindow, kList, shell::CurrentSelection, 0);
        shell::WriteProperty(kWindow, kList, shell::CurrentSelection, written);
        QCOMPARE(shell::ReadProperty(kWindow, kList, shell::CurrentSelection), selected);
        QCOMPARE(list->currentIndex(), selected);
        // Items are named "item N" by OnCreated, so selected 4 expects "item 4", and no selection
        // expects empty text.
        const text::Text expectedText =
            selected < 0 ? text::Text{} : "item " + std::to_string(selected);
        QCOMPARE(shell::ReadProperty(kWindow, kList, shell::Content), expectedText);
        QCOMPARE(list->currentText(), QString::fromStdString(expectedText));
    }

    // Once the window is closed, writes are ignored and reads give an empty text and -1 instead of
    // failing.
    void propertiesOfAClosedWindowAreInert() {
        Load(2);
        Window()->close();
        QVERIFY(!shell::WindowExists(kWindow));
        shell::WriteProperty(kWindow, kBox, shell::Content, "late");
        shell::WriteProperty(kWindow, kList, shell::CurrentSelection, 1);
        QCOMPARE(shell::ReadProperty(kWindow, kBox, shell::Content), text::Text{});
        QCOMPARE(shell::ReadProperty(kWindow, kList, shell::CurrentSelection), -1);
    }

    // The head is always present. The code line appears only for a non-zero code, including a
    // negative one such as -7, and the message line only for a non-empty message, so "neither" is
    // the head alone.
    void errorBoxText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("expected");
        const QString head = QStringLiteral("运行时出错!\r\n\r\n");
        QTest::newRow("code and message")
            << QStringLiteral("数组成员引用下标超出定义范围") << 1
            << head +
                   QStringLiteral("错误代码：1\r\n\r\n错误信息：数组成员引用下标超出定义范围\r\n");
        QTest::newRow("negative code, no message")
            << QString() << -7 << head + QStringLiteral("错误代码：-7\r\n\r\n");
        QTest::newRow("message only") << QStringLiteral("载入启动窗口失败") << 0
                                      << head + QStringLiteral("错误信息：载入启动窗口失败\r\n");
        QTest::newRow("neither") << QString() << 0 << head;
    }

    void errorBoxText() {
        QFETCH(QString, message);
        QFETCH(int, code);
        QFETCH(QString, expected);
        const text::Text composed =
            shell::ComposeRuntimeErrorText(codepage::FromUnicode(message), code);
        QCOMPARE(codepage::ToUnicode(composed), expected);
    }
};

QTEST_MAIN(ShellTest)
#include "tst_shell.moc"
