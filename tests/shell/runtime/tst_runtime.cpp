// The runtime in-process: the event gate, the creation event, the hold on the
// user's input while a handler runs, and the control properties handlers rely
// on, on a small form of each control kind.

#include "quillora/codepage.h"
#include "quillora/hold.h"
#include "quillora/runtime.h"
#include "support/loaded_program.h"
#include "support/values.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

using namespace quillora;

// Identifiers the handlers and tests pass to the runtime; each control id matches the third field
// of its description below, so ReadProperty and WriteProperty reach the widget findChild finds by
// name.
constexpr runtime::WindowId kWindow = 0x52010001;
constexpr runtime::ControlId kLine = 1;
constexpr runtime::ControlId kBox = 2;
constexpr runtime::ControlId kList = 3;
constexpr runtime::ControlId kButton = 4;

// One control of each kind, named as the tests look them up; the box starts with "start" and the
// list starts empty, so any items come from OnCreated.
constexpr form::ControlDescription kControls[] = {
    {"line", form::ControlKind::SingleLineEdit, kLine, 10, 10, 100, 20, ""},
    {"box", form::ControlKind::MultiLineEdit, kBox, 10, 40, 100, 60, "start"},
    {"list", form::ControlKind::DropDownList, kList, 10, 110, 100, 160, ""},
    {"button", form::ControlKind::PushButton, kButton, 10, 140, 80, 20, "Go"},
};
// The caption "Test" is what TestWindow searches the top-level widgets for.
constexpr form::WindowDescription kWindows[] = {{kWindow, "Test", 255, 245, kControls}};

// What the handlers saw, kept for the tests to check afterwards; Load resets it before each
// program is built, because building runs the creation handler. The flags start at values a
// handler must change, so a handler that never ran fails the checks.
struct Record {
    int clicks = 0;
    int created = 0;
    bool visibleWhenCreated = true;
    bool heldWhenCreated = false;
    bool heldWhenClicked = false;
    int itemsToAdd = 0;
};
// Global because bindings take plain function pointers, which carry no context of their own.
Record record;

// The form's window, found as the user would: by its caption.
QWidget* TestWindow() {
    // Returns the first top-level widget with the caption, visible or not, since the creation
    // handler runs before the window is shown.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowTitle() == QStringLiteral("Test"))
            return widget;
    }
    // Aborts the whole run rather than handing a null window to a handler.
    qFatal("no window captioned Test");
}

// Appends "item 0" to "item n-1" for n = itemsToAdd, and the selection tests build their expected
// text from this naming.
void OnCreated() {
    ++record.created;
    record.visibleWhenCreated = TestWindow()->isVisible();
    record.heldWhenCreated = hold::IsInputHeld();
    for (int i = 0; i < record.itemsToAdd; ++i)
        runtime::AppendListItem(kWindow, kList, "item " + std::to_string(i));
}

// Counts clicks and notes whether input was held while this handler ran.
void OnClicked() {
    ++record.clicks;
    record.heldWhenClicked = hold::IsInputHeld();
}

// Binds the window's creation event and the button's click event; no other event has a handler.
constexpr runtime::Binding kBindings[] = {
    {kWindow, runtime::kCreatedEvent, &OnCreated},
    {kButton, runtime::kClickedEvent, &OnClicked},
};
// The program starts at kWindow.
constexpr runtime::Program kProgram{kWindows, kWindow, kBindings};

using testsupport::Gbk;

} // namespace

class RuntimeTest final : public QObject {
    Q_OBJECT

private:
    // Owns the running program; cleanup resets it so each test builds its own window.
    std::unique_ptr<testsupport::LoadedProgram> program_;

    // The record is cleared before the program is made, because the creation handler runs during
    // construction and would otherwise add to the counts of an earlier test. whileBuilding is
    // handed to LoadedProgram along with the program.
    void Load(int items = 0, std::function<void(QWidget*)> whileBuilding = {}) {
        record = Record{};
        record.itemsToAdd = items;
        program_ = std::make_unique<testsupport::LoadedProgram>(kProgram, whileBuilding);
    }
    QWidget* Window() const { return program_->Window(); }

private slots:
    // Runs after every test, in this order: drop the program, then flush deferred deletes.
    void cleanup() {
        program_.reset();
        // A window closed by a test goes only now; no later test may meet it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Three items are appended inside the creation handler, while the window is still hidden, and
    // they are already there once it shows.
    void creationEventRunsOnceBeforeTheWindowIsShown() {
        Load(3);
        QCOMPARE(record.created, 1);
        QVERIFY(!record.visibleWhenCreated);
        QVERIFY(Window()->isVisible());
        // What the creation handler did is there on the first show.
        QCOMPARE(Window()->findChild<QComboBox*>(QStringLiteral("list"))->count(), 3);
    }

    // The click raised while the window is being built is still not counted after the event loop
    // runs, so it was dropped rather than delayed; the later click shows that the binding itself
    // works.
    void eventsRaisedWhileBuildingAreDroppedNotQueued() {
        Load(0, [](QWidget* window) {
            window->findChild<QPushButton*>(QStringLiteral("button"))->click();
        });
        QCoreApplication::processEvents();
        QCOMPARE(record.clicks, 0);
        Window()->findChild<QPushButton*>(QStringLiteral("button"))->click();
        QCOMPARE(record.clicks, 1);
    }

    // Each count is checked right after the input call, with no event loop run in between, so the
    // handler ran inside the click. Both a mouse click and Space reach it.
    void buttonClickRunsTheBoundHandlerSynchronously() {
        Load();
        auto* button = Window()->findChild<QPushButton*>(QStringLiteral("button"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(record.clicks, 1);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(record.clicks, 2);
    }

    // A handler may wait with the event loop running; the user's input is
    // held back meanwhile, and the logic's waits rely on being told so.
    void handlersRunWithTheUsersInputHeld() {
        // Input is held only while a handler runs: before Load, after creation and after the
        // click, IsInputHeld reports false.
        QVERIFY(!hold::IsInputHeld());
        Load();
        QVERIFY(record.heldWhenCreated);
        QVERIFY(!hold::IsInputHeld());
        Window()->findChild<QPushButton*>(QStringLiteral("button"))->click();
        QCOMPARE(record.clicks, 1);
        QVERIFY(record.heldWhenClicked);
        QVERIFY(!hold::IsInputHeld());
    }

    // Each row names the control as a number and the text as Unicode; the empty rows and the
    // quotes, ampersand and spaces check that the text round-trips exactly.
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

    // The bytes written come back unchanged, and the widget shows the original Unicode, so the
    // runtime converts with the same code page in both directions.
    void contentOfEditBoxes() {
        QFETCH(quint32, control);
        QFETCH(QString, written);
        Load();
        const text::Text bytes = codepage::FromUnicode(written);
        runtime::WriteProperty(kWindow, control, runtime::Content, bytes);
        QCOMPARE(runtime::ReadProperty(kWindow, control, runtime::Content), bytes);
        QWidget* widget = Window()->findChild<QWidget*>(control == kLine ? QStringLiteral("line")
                                                                         : QStringLiteral("box"));
        const QString shown = control == kLine
                                  ? qobject_cast<QLineEdit*>(widget)->text()
                                  : qobject_cast<QPlainTextEdit*>(widget)->toPlainText();
        QCOMPARE(shown, written);
    }

    // Typed Latin and Chinese input come back as GBK bytes when read, for example "12 美元".
    void readingWhatTheUserTypedGivesGbkBytes() {
        Load();
        auto* line = Window()->findChild<QLineEdit*>(QStringLiteral("line"));
        QTest::keyClicks(line, QStringLiteral("12 "));
        // Chinese arrives as committed text, the way an input method sends it.
        QTest::sendKeyEvent(QTest::Click, line, Qt::Key_unknown, QStringLiteral("美元"),
                            Qt::NoModifier);
        QCOMPARE(runtime::ReadProperty(kWindow, kLine, runtime::Content), Gbk("12 美元"));
        // Reading leaves the control as it was.
        QCOMPARE(line->text(), QStringLiteral("12 美元"));
    }

    // Appending three items selects none of them: the selection reads -1 and the content reads
    // empty.
    void appendingLeavesTheListWithoutSelection() {
        Load(3);
        QCOMPARE(runtime::ReadProperty(kWindow, kList, runtime::CurrentSelection), -1);
        QCOMPARE(runtime::ReadProperty(kWindow, kList, runtime::Content), text::Text{});
    }

    // Each write replaces the whole text with exactly one textChanged, so two writes give two
    // signals and only "second" is left.
    void writingContentReplacesAllAndSignalsOnce() {
        Load();
        auto* box = Window()->findChild<QPlainTextEdit*>(QStringLiteral("box"));
        QSignalSpy changed(box, &QPlainTextEdit::textChanged);
        runtime::WriteProperty(kWindow, kBox, runtime::Content, "first");
        runtime::WriteProperty(kWindow, kBox, runtime::Content, "second");
        QCOMPARE(changed.count(), 2);
        QCOMPARE(box->toPlainText(), QStringLiteral("second"));
    }

    // Values at or past the count select the last item, for example 5 items with 5 gives 4. Any
    // negative value clears to -1, and an empty list always gives -1.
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
        // Selecting 0 first means the clearing rows start from a real selection; on an empty list
        // this write already leaves -1.
        runtime::WriteProperty(kWindow, kList, runtime::CurrentSelection, 0);
        runtime::WriteProperty(kWindow, kList, runtime::CurrentSelection, written);
        QCOMPARE(runtime::ReadProperty(kWindow, kList, runtime::CurrentSelection), selected);
        QCOMPARE(list->currentIndex(), selected);
        // With "item n" naming, the content is the selected item's text, or empty when nothing is
        // selected.
        const text::Text expectedText =
            selected < 0 ? text::Text{} : "item " + std::to_string(selected);
        QCOMPARE(runtime::ReadProperty(kWindow, kList, runtime::Content), expectedText);
        QCOMPARE(list->currentText(), QString::fromStdString(expectedText));
    }

    // Once the window is closed, writes are ignored and reads return the empty defaults, empty
    // text and -1, instead of failing.
    void propertiesOfAClosedWindowAreInert() {
        Load(2);
        Window()->close();
        QVERIFY(!runtime::WindowExists(kWindow));
        runtime::WriteProperty(kWindow, kBox, runtime::Content, "late");
        runtime::WriteProperty(kWindow, kList, runtime::CurrentSelection, 1);
        QCOMPARE(runtime::ReadProperty(kWindow, kBox, runtime::Content), text::Text{});
        QCOMPARE(runtime::ReadProperty(kWindow, kList, runtime::CurrentSelection), -1);
    }

    // The header always appears; the code line is left out only for 0, so -7 is still shown, and
    // the message line only for empty text. Every line ends in CRLF.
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

    // The message goes through the code page on the way in, and the composed bytes are decoded
    // back for the comparison.
    void errorBoxText() {
        QFETCH(QString, message);
        QFETCH(int, code);
        QFETCH(QString, expected);
        const text::Text composed =
            runtime::ComposeRuntimeErrorText(codepage::FromUnicode(message), code);
        QCOMPARE(codepage::ToUnicode(composed), expected);
    }
};

QTEST_MAIN(RuntimeTest)
#include "tst_runtime.moc"
