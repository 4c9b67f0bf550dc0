#pragma once

// The multi-line box of a form: wrapped at its right edge, scrolled
// vertically, and cheap to lay out whatever text it holds. Its frame shows
// at any screen scale, and its scroll bar offers a handle only when there is
// something to scroll to.

#include <QPlainTextEdit>

namespace quillora::form {

class ResultBox final : public QPlainTextEdit {
    Q_OBJECT
public:
    // The most characters typing, pasting or dropping can bring the box to:
    // an amount as long as the amount field takes plus room for the rest of
    // a result line (names, separator, the longest figure). The program's
    // own writes stay below it; without it, a pasted clipboard of megabytes
    // would cost its layout again on every key.
    static constexpr int kMaxCharacters = 32767 + 1024;

    // Longest run of characters without a place to break that is still
    // wrapped at word boundaries. The toolkit looks for the end of a run
    // again for every line it fills from it, which costs the square of the
    // run's length; a longer run is wrapped anywhere, in linear time.
    static constexpr int kLongestWord = 256;

    explicit ResultBox(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // How many characters the user may still insert, the selection they
    // replace counted as free.
    int Room() const;

    // Whether every line lies whole inside the viewport when the text is
    // shown from its start.
    bool TextFits() const;
    void DropScrollRangeWhileTextFits();

    // Draws the frame on whole device pixels when the screen's scale splits
    // them; false where the style's own drawing shows as it is.
    bool PaintFrameOnWholePixels();
};

} // namespace quillora::form
