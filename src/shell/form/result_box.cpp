#include "result_box.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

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
    // Every time the toolkit counts the lines to scroll again, and whenever
    // the text's height changes, which need not change that count.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &ResultBox::DropScrollRangeWhileTextFits);
    connect(doc->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ResultBox::DropScrollRangeWhileTextFits);
}

bool ResultBox::event(QEvent* event) {
    // The box's own paint event draws only its frame (and a corner between
    // two scroll bars, which this box never shows); the viewport paints the
    // text on its own.
    if (event->type() == QEvent::Paint && PaintFrameOnWholePixels())
        return true;
    return QPlainTextEdit::event(event);
}

void ResultBox::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    DropScrollRangeWhileTextFits();
}

bool ResultBox::TextFits() const {
    // Each block's box holds its lines, the last one's also the document
    // margin below them, which stands for the same margin above the first
    // line: the sum is where the last line ends. Blocks below the viewport
    // are neither laid out nor looked at.
    const int room = viewport()->height();
    qreal bottom = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        bottom += blockBoundingRect(block).height();
        if (bottom > room)
            return false;
    }
    return true;
}

void ResultBox::DropScrollRangeWhileTextFits() {
    // The toolkit wants room for the document margin below the last line as
    // well, and one pixel more, before it calls a line visible: five lines
    // that show whole, only the blank margin under them cut, would get a
    // handle that scrolls the first line away. Until the box is shown its
    // count is a guess the showing replaces.
    QScrollBar* bar = verticalScrollBar();
    if (bar->maximum() > 0 && isVisible() && TextFits())
        bar->setRange(0, 0);
}

bool ResultBox::PaintFrameOnWholePixels() {
    const int width = frameWidth();
    if (frameShape() != QFrame::StyledPanel || width <= 0)
        return false;
    QPainter painter(this);
    const QTransform toDevice = painter.deviceTransform();
    const qreal ratio = toDevice.m11();
    if (toDevice.type() > QTransform::TxScale || ratio != toDevice.m22() ||
        ratio == std::floor(ratio))
        return false;
    // At a ratio such as 1.5 the box's edges fall inside device pixels. The
    // toolkit clips the box and each child to their rectangles with corner
    // and size rounded to device pixels, while a style strokes the frame one
    // logical pixel wide along the exact edge: the stroke lands on the pixel
    // just outside the box's clip or under the rounded-out viewport or
    // scroll bar, and only a corner is left. So the frame goes around the
    // device pixels the children cover, `width` device pixels wide.
    const auto shownAt = [&toDevice, ratio](const QRect& rect) {
        const QPointF corner = toDevice.map(QPointF(rect.topLeft()));
        return QRect(qRound(corner.x()), qRound(corner.y()), qRound(rect.width() * ratio),
                     qRound(rect.height() * ratio));
    };
    QRect inside;
    for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() && child->isVisible())
            inside |= shownAt(child->geometry());
    }
    if (inside.isEmpty())
        inside = shownAt(contentsRect());
    const QRect frame = inside.adjusted(-width, -width, width, width) & shownAt(rect());
    if (frame.width() <= 2 * width || frame.height() <= 2 * width)
        return true;

    // The style draws the frame as at 100 %, where every style places its
    // lines inside the box (a style's own half-pixel offsets, scaled by a
    // split ratio, may push a line past the box's last device pixel), and
    // its border strips are laid onto the device pixels found above: the
    // corners as they are, each side stretched along its length.
    QImage drawn(size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        QPainter onImage(&drawn);
        QStyleOptionFrame option;
        initStyleOption(&option);
        option.rect = rect();
        style()->drawPrimitive(QStyle::PE_Frame, &option, &onImage, this);
    }
    const int w = drawn.width();
    const int h = drawn.height();
    const int fw = frame.width();
    const int fh = frame.height();
    // Source and target of each piece: corners, then top, bottom, left and
    // right sides.
    const std::pair<QRect, QRect> pieces[] = {
        {{0, 0, width, width}, {0, 0, width, width}},
        {{w - width, 0, width, width}, {fw - width, 0, width, width}},
        {{0, h - width, width, width}, {0, fh - width, width, width}},
        {{w - width, h - width, width, width}, {fw - width, fh - width, width, width}},
        {{width, 0, w - 2 * width, width}, {width, 0, fw - 2 * width, width}},
        {{width, h - width, w - 2 * width, width}, {width, fh - width, fw - 2 * width, width}},
        {{0, width, width, h - 2 * width}, {0, width, width, fh - 2 * width}},
        {{w - width, width, width, h - 2 * width}, {fw - width, width, width, fh - 2 * width}},
    };
    // One unit per device pixel, from the frame's corner.
    painter.setWorldTransform(QTransform::fromTranslate(frame.x(), frame.y()) *
                              toDevice.inverted());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const auto& [source, target] : pieces)
        painter.drawImage(target, drawn, source);
    return true;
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
