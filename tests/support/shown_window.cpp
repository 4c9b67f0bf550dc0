/*
 * Pixel and layout checks for UI tests, run against a captured window image and the live widgets.
 * Logical widget geometry is mapped into the window and scaled by the image's device pixel ratio
 * before pixels are read. SidesWithoutFrame looks at each edge of a text box for a drawn pixel
 * line. HandleDrawn looks for any groove pixel that differs from the groove's middle row.
 * AllLinesShown and CutCaptions check layout and font metrics and read no pixels.
 */
#include "support/shown_window.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace quillora::testsupport {
namespace {

// A pixel that is neither the window's background nor the box's interior.
bool Drawn(QRgb pixel, QRgb background, QRgb interior) {
    // Two colours are apart when some channel differs by 24 or more. Example: (100,100,100) and
    // (120,110,100) differ by at most 20, so they are not apart.
    const auto apart = [](QRgb a, QRgb b) {
        return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                         std::abs(qBlue(a) - qBlue(b))}) >= 24;
    };
    return apart(pixel, background) && apart(pixel, interior);
}

// Room the style keeps around a push button's caption (bevel and margin).
int ButtonMargin(const QPushButton* button) {
    // Half the style's button margin (integer division) plus the frame width, counted on both
    // sides. Example: margin 6 and frame 2 give 2*(3+2)=10.
    return 2 * (button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) / 2 +
                button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button));
}

} // namespace

QStringList SidesWithoutFrame(const QImage& shown, const QPlainTextEdit* box) {
    const double ratio = shown.devicePixelRatio();
    // In window coordinates, to match the image, which shows the whole window.
    const QRect place(box->mapTo(box->window(), QPoint(0, 0)), box->size());
    const QRgb background = box->window()->palette().color(QPalette::Window).rgb();
    const QRgb interior = box->viewport()->palette().color(QPalette::Base).rgb();
    const auto device = [ratio](int logical) { return logical * ratio; };
    // The device pixel lines from `from` to `to` (logical), and one before.
    const auto band = [&](int from, int to) {
        return std::pair{static_cast<int>(std::floor(device(from))) - 1,
                         static_cast<int>(std::ceil(device(to)))};
    };
    const auto drawnColumn = [&](int x, int top, int bottom) {
        for (int y = top; y <= bottom; ++y) {
            // A pixel outside the image counts as undrawn, so a box at the image's edge reports
            // that side missing.
            if (!shown.valid(x, y) || !Drawn(shown.pixel(x, y), background, interior))
                return false;
        }
        return true;
    };
    const auto drawnRow = [&](int y, int left, int right) {
        for (int x = left; x <= right; ++x) {
            if (!shown.valid(x, y) || !Drawn(shown.pixel(x, y), background, interior))
                return false;
        }
        return true;
    };
    // Only the middle half of each side is tested, which keeps corners out of the check.
    const int middleTop = static_cast<int>(device(place.top() + place.height() / 4));
    const int middleBottom = static_cast<int>(device(place.bottom() - place.height() / 4));
    const int middleLeft = static_cast<int>(device(place.left() + place.width() / 4));
    const int middleRight = static_cast<int>(device(place.right() - place.width() / 4));
    const auto anyColumn = [&](std::pair<int, int> columns) {
        for (int x = columns.first; x < columns.second; ++x) {
            if (drawnColumn(x, middleTop, middleBottom))
                return true;
        }
        return false;
    };
    const auto anyRow = [&](std::pair<int, int> rows) {
        for (int y = rows.first; y < rows.second; ++y) {
            if (drawnRow(y, middleLeft, middleRight))
                return true;
        }
        return false;
    };
    QStringList missing;
    // A side is missing when no line in its band is drawn along that whole middle half.
    if (!anyColumn(band(place.left(), place.left() + 1)))
        missing << QStringLiteral("left");
    if (!anyColumn(band(place.right(), place.right() + 1)))
        missing << QStringLiteral("right");
    if (!anyRow(band(place.top(), place.top() + 1)))
        missing << QStringLiteral("top");
    if (!anyRow(band(place.bottom(), place.bottom() + 1)))
        missing << QStringLiteral("bottom");
    return missing;
}

bool HandleDrawn(const QImage& shown, const QScrollBar* bar) {
    // The option mirrors the bar's state, so the style returns the groove as it drew it.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    option.subControls = QStyle::SC_All;
    const QRect groove =
        bar->style()
            ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar)
            .translated(bar->mapTo(bar->window(), QPoint(0, 0)));
    const double ratio = shown.devicePixelRatio();
    // The device pixels wholly inside the groove, less a logical pixel at
    // either end, where a handle as long as the groove has its outline.
    const int left = static_cast<int>(std::ceil(groove.left() * ratio));
    const int right = static_cast<int>(std::floor((groove.right() + 1) * ratio)) - 1;
    // Example: at ratio 2, a groove with top 10 and bottom 19 gives top 22 and bottom 37, skipping
    // device rows 20–21 and 38–39.
    const int top = static_cast<int>(std::ceil((groove.top() + 1) * ratio));
    const int bottom = static_cast<int>(std::floor(groove.bottom() * ratio)) - 1;
    // Each pixel is compared with the pixel in the middle row of its own column. Any channel more
    // than 8 away counts as a drawn handle.
    const int middle = (top + bottom) / 2;
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 &&
               std::abs(qBlue(a) - qBlue(b)) <= 8;
    };
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            if (shown.valid(x, y) && !near(shown.pixel(x, y), shown.pixel(x, middle)))
                return true;
        }
    }
    return false;
}

bool AllLinesShown(const QPlainTextEdit* box) {
    const int room = box->viewport()->height();
    // The first block starts below the document margin.
    qreal blockTop = box->document()->documentMargin();
    for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next()) {
        // Lays the block out if the box has not yet.
        box->document()->documentLayout()->blockBoundingRect(block);
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // line.y() is relative to its own block, so blockTop adds the heights of the blocks
            // before it.
            if (blockTop + line.y() + line.height() > room)
                return false;
        }
        blockTop += layout->boundingRect().height();
    }
    return true;
}

QStringList CutCaptions(const QWidget* window) {
    QStringList cut;
    for (const QPushButton* button : window->findChildren<QPushButton*>()) {
        const QFontMetrics metrics = button->fontMetrics();
        // The caption is cut when its width plus the style's margin exceeds the button's width, or
        // when one line of the font is taller than the button.
        if (metrics.horizontalAdvance(button->text()) + ButtonMargin(button) > button->width() ||
            metrics.height() > button->height())
            cut << button->text();
    }
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        const QFontMetrics metrics = label->fontMetrics();
        // Labels get no margin; the whole text is measured as a single line.
        if (metrics.horizontalAdvance(label->text()) > label->width() ||
            metrics.height() > label->height())
            cut << label->text();
    }
    return cut;
}

} // namespace quillora::testsupport
