#include "result_box.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

namespace quillora::form {
namespace {

// Places where the toolkit's line breaker may end a line whatever comes next:
// spaces and tabs, and CJK ideographs and Hangul syllables, between any two
// of which a line may break. Every other character counts as part of a run,
// also those the breaker might split (a run taken as too long only costs the
// word-boundary look, a run taken as short costs the square of its length).
bool BreaksRun(char16_t ch) {
    return ch == u' ' || ch == u'\t' || ch == 0x3000 || (ch >= 0x3400 && ch <= 0x4dbf) ||
           (ch >= 0x4e00 && ch <= 0x9fff) || (ch >= 0xac00 && ch <= 0xd7a3) ||
           (ch >= 0xf900 && ch <= 0xfaff);
}

bool HasLongRun(const QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        int run = 0;
        for (const QChar ch : block.text()) {
            run = BreaksRun(ch.unicode()) ? 0 : run + 1;
            if (run > ResultBox::kLongestWord)
                return true;
        }
    }
    return false;
}

// Picks the wrap mode for the text about to be laid out, before any of it
// is: word boundaries where every run is short, anywhere otherwise. A paste
// or a write into the box costs one scan of its text on top of the layout.
class WrapChoosingLayout final : public QPlainTextDocumentLayout {
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

    void documentChanged(int from, int charsRemoved, int charsAdded) override {
        QTextDocument* doc = document();
        const QTextOption::WrapMode wanted = HasLongRun(*doc)
                                                 ? QTextOption::WrapAnywhere
                                                 : QTextOption::WrapAtWordBoundaryOrAnywhere;
        QTextOption option = doc->defaultTextOption();
        if (option.wrapMode() != wanted) {
            option.setWrapMode(wanted);
            // Lays the whole document out again, through this function.
            doc->setDefaultTextOption(option);
            return;
        }
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    }
};

// Cuts `text` to at most `room` UTF-16 units without splitting a pair.
QString Clipped(QString text, int room) {
    if (text.size() <= room)
        return text;
    qsizetype keep = std::max(room, 0);
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    text.truncate(keep);
    return text;
}

} // namespace

ResultBox::ResultBox(QWidget* parent) : QPlainTextEdit(parent) {
    auto* doc = new QTextDocument(this);
    doc->setDocumentLayout(new WrapChoosingLayout(doc));
    setDocument(doc);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int ResultBox::Room() const {
    const int held = document()->characterCount() - 1; // less the final paragraph end
    const QTextCursor cursor = textCursor();
    return std::max(kMaxCharacters - held + (cursor.selectionEnd() - cursor.selectionStart()), 0);
}

void ResultBox::insertFromMimeData(const QMimeData* source) {
    // Plain text only, and no more of it than there is room for. Other
    // formats (markdown, HTML) would be parsed whole before any cut.
    if (!source || !source->hasText())
        return;
    QMimeData clipped;
    clipped.setText(Clipped(source->text(), Room()));
    QPlainTextEdit::insertFromMimeData(&clipped);
}

void ResultBox::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    const bool inserts = (!typed.isEmpty() && typed.front().isPrint()) ||
                         event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (inserts && !isReadOnly() && Room() < std::max<qsizetype>(typed.size(), 1)) {
        // A full box takes no more, as a full single-line field does.
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ResultBox::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    const int room = Room();
    if (commit.size() <= room) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent clipped(event->preeditString(), event->attributes());
    clipped.setCommitString(Clipped(commit, room), event->replacementStart(),
                            event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&clipped);
    event->setAccepted(clipped.isAccepted());
}

} // namespace quillora::form
