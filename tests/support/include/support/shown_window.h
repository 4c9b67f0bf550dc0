#pragma once

// What the main window shows, read from a picture of it and from the fonts
// its captions are drawn in: the result box's frame, the scroll bar's
// handle, the lines of text and the captions that fit whole. A picture is
// the window's client area in device pixels, at its device pixel ratio:
// QWidget::grab() or a grab of the screen.

#include <QImage>
#include <QStringList>

class QPlainTextEdit;
class QScrollBar;
class QWidget;

namespace quillora::testsupport {

// The sides of `box` ("left", "right", "top", "bottom") whose border line is
// not drawn in `shown`, a picture of its window. A side counts as drawn when,
// among the device pixel lines that its one logical pixel touches and the one
// before them, one differs from both the window's background and the box's
// interior over the middle half of the side's length.
QStringList SidesWithoutFrame(const QImage& shown, const QPlainTextEdit* box);

// Whether `bar` shows a handle in `shown`, a picture of its window: between
// its arrows the bar is drawn alike along its whole length when there is
// none, be it an empty groove or a handle as long as the groove, which is
// what a style draws with nothing to scroll; a shorter handle's end shows as
// a change along the groove.
bool HandleDrawn(const QImage& shown, const QScrollBar* bar);

// Whether every line of the box's text lies whole inside its viewport, the
// text shown from its start below the document margin, measured on the lines
// themselves.
bool AllLinesShown(const QPlainTextEdit* box);

// The captions of the window's push buttons and labels that do not fit
// their control, in width with the style's margins or in height.
QStringList CutCaptions(const QWidget* window);

} // namespace quillora::testsupport
