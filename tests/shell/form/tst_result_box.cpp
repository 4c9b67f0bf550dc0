// A form's multi-line box as a user meets it: what typing and pasting can
// bring into it, and where its lines break.

#include "quillora/form_window.h"

#include <QClipboard>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>
#include <memory>

namespace {

using namespace quillora;

// The main window's result box, in place and size.
constexpr form::ControlDescription kControls[] = {
    {"box", form::ControlKind::MultiLineEdit, 1, 13, 109, 219, 83, ""},
};
constexpr form::WindowDescription kDescription{0x52010001, "Test", 255, 245, kControls};

// The longest amount the amount field takes (32767) and room for the rest of
// a result line.
constexpr int kLimit = 32767 + 1024;

// Text with a place to break every few characters, `size` long.
QString Words(qsizetype size) {
    QString text;
    text.reserve(size + 10);
    while (text.size() < size)
        text += QStringLiteral("1234 5678 ");
    text.truncate(size);
    return text;
}

bool InAsciiWord(QChar ch) {
    return ch.unicode() > u' ' && ch.unicode() < 0x7f;
}

} // namespace

class ResultBoxTest final : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<form::FormWindow> window_;
    QPlainTextEdit* box_ = nullptr;

private slots:
    void init() {
        window_ = std::make_unique<form::FormWindow>(kDescription);
        window_->ShowCentred();
        box_ = window_->findChild<QPlainTextEdit*>(QStringLiteral("box"));
        QVERIFY(box_);
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        box_->setFocus();
    }
    void cleanup() { window_.reset(); }

    void pasteIsCutAtTheLimit_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("after");

        const QString megabytes = Words(5'000'000);
        const QString full = Words(kLimit);
        QTest::newRow("a paste that fits") << QStringLiteral("start") << false
                                           << QStringLiteral("abc") << QStringLiteral("startabc");
        QTest::newRow("megabytes into an empty box")
            << QString() << false << megabytes << megabytes.left(kLimit);
        QTest::newRow("megabytes after some text")
            << QStringLiteral("start") << false << megabytes
            << QStringLiteral("start") + megabytes.left(kLimit - 5);
        QTest::newRow("megabytes over a selection of all")
            << QStringLiteral("start") << true << megabytes << megabytes.left(kLimit);
        QTest::newRow("a full box takes nothing more")
            << full << false << QStringLiteral("abc") << full;
        // One unit of room, and the pasted character takes two.
        QTest::newRow("a character is never cut in half")
            << full.left(kLimit - 1) << false << QStringLiteral("😀") << full.left(kLimit - 1);
    }

    void pasteIsCutAtTheLimit() {
        QFETCH(QString, before);
        QFETCH(bool, selectAll);
        QFETCH(QString, pasted);
        QFETCH(QString, after);
        box_->setPlainText(before);
        box_->moveCursor(QTextCursor::End);
        if (selectAll)
            box_->selectAll();
        QGuiApplication::clipboard()->setText(pasted);

        QTest::keySequence(box_, QKeySequence::Paste);

        QCOMPARE(box_->toPlainText().size(), after.size());
        QCOMPARE(box_->toPlainText(), after);
    }

    void typingStopsAtTheLimit() {
        const QString full = Words(kLimit);
        box_->setPlainText(full);
        box_->moveCursor(QTextCursor::End);

        QTest::keyClicks(box_, QStringLiteral("abc"));
        QTest::keyClick(box_, Qt::Key_Return);
        QCOMPARE(box_->toPlainText(), full);

        // Room made is room to type.
        QTest::keyClick(box_, Qt::Key_Backspace);
        QTest::keyClicks(box_, QStringLiteral("yz"));
        QCOMPARE(box_->toPlainText(), full.left(kLimit - 1) + QStringLiteral("y"));
    }

    void linesBreakInsideTheBox_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("atWords"); // no line starts inside an ASCII word

        QString lines;
        for (int i = 0; i < 40; ++i)
            lines += QStringLiteral("100美元 = 688.5人民币元 ");
        QTest::newRow("result lines") << lines << true;
        // The longest line the program writes: the longest amount and the
        // longest figure, neither with a place to break.
        QTest::newRow("the longest result line")
            << QString(32767, QLatin1Char('9')) + QStringLiteral("人民币元 = ") +
                   QString(512, QLatin1Char('7')) + QStringLiteral("美元")
            << false;
        // GBK's user-defined area, which the toolkit never breaks.
        QTest::newRow("a run of private-use characters") << QString(20000, QChar(0xe000)) << false;
    }

    void linesBreakInsideTheBox() {
        QFETCH(QString, text);
        QFETCH(bool, atWords);
        box_->setPlainText(text);
        QCoreApplication::processEvents();

        QCOMPARE(box_->horizontalScrollBar()->maximum(), 0);
        const QTextLayout* layout = box_->document()->begin().layout();
        QVERIFY(layout->lineCount() > 1);
        const qreal width = box_->viewport()->width();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            QVERIFY2(line.naturalTextWidth() <= width, qPrintable(QString::number(i)));
            const int start = line.textStart();
            if (atWords && i > 0) {
                QVERIFY2(!(InAsciiWord(text.at(start - 1)) && InAsciiWord(text.at(start))),
                         qPrintable(text.mid(start - 5, 10)));
            }
        }
    }
};

QTEST_MAIN(ResultBoxTest)
#include "tst_result_box.moc"
