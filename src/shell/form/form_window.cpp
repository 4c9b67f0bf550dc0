#include "quillora/form_window.h"

#include "quillora/codepage.h"
#include "quillora/desktop.h"
#include "result_box.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace quillora::form {

namespace x11 = desktop::x11;

namespace {

// Frame the layout was drawn for (thin fixed frame and a caption bar), in
// device pixels; used until the window manager tells us the real one.
constexpr QMargins kAssumedFrame{3, 22, 3, 3};

// How long the window, before it first shows, waits for the window manager
// to tell its frame. It answers within milliseconds; a busier one is fitted
// to as soon as it answers, with the window already shown.
constexpr std::chrono::milliseconds kLongestFrameAnswer{500};

// The general font's pixel size the form was laid out for, and the most the
// form grows for a larger one: a font that asks for more would only push the
// window off every screen.
constexpr int kLayoutFontPixels = 12;
constexpr double kLargestScale = 4.0;

// How much larger than the layout's the desktop's general font is; never
// below 1.
double FontScale() {
    // The size the font asks for, not what a font engine rounds it to, which
    // differs between platforms for one and the same setting.
    const QFont font = QApplication::font();
    double pixels = font.pixelSize();
    if (pixels <= 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        pixels = font.pointSizeF() * (screen ? screen->logicalDotsPerInchY() : 96.0) / 72.0;
    }
    if (!(pixels > kLayoutFontPixels))
        return 1.0;
    return std::min(pixels / kLayoutFontPixels, kLargestScale);
}

int ScaleBy(double scale, int value) {
    return static_cast<int>(std::lround(value * scale));
}

// A closed drop-down list is one line high; the form's height for it is the
// box and its open list together.
int ClosedHeight(const ControlDescription& control) {
    return control.kind == ControlKind::DropDownList ? 20 : control.height;
}

// The client area must reach the furthest control edge of the form.
QSize ClientNeeded(const WindowDescription& description, double scale) {
    int right = 0;
    int bottom = 0;
    for (const ControlDescription& control : description.controls) {
        right = std::max(right, ScaleBy(scale, control.x) + ScaleBy(scale, control.width));
        bottom =
            std::max(bottom, ScaleBy(scale, control.y) + ScaleBy(scale, ClosedHeight(control)));
    }
    return {right + 1, bottom + 1};
}

class TallerItemDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 1);
    }
};

// A pick-only list whose box and open list together keep the form's height.
class DropDownList final : public QComboBox {
public:
    DropDownList(int openHeight, QWidget* parent) : QComboBox(parent), openHeight_(openHeight) {
        setEditable(false);
        setInsertPolicy(QComboBox::InsertAtBottom);
    }

    void showPopup() override {
        // The delegate goes in only now: setting it builds the list's popup
        // view, which nothing needs before the list is first opened.
        if (!dynamic_cast<TallerItemDelegate*>(itemDelegate()))
            setItemDelegate(new TallerItemDelegate(this));
        QComboBox::showPopup();
        QWidget* popup = view()->window();
        const int listHeight = std::max(openHeight_ - height(), 1);
        popup->setGeometry(QRect(mapToGlobal(QPoint(0, height())), QSize(width(), listHeight)));
    }

private:
    int openHeight_;
};

// A push button that can draw, off screen, how it looks under the pointer
// that clicks it: held down, then let go, with the focus the click gives it,
// in the active window the click makes it. Styles keep a look once drawn
// (Fusion its panels, by state, size and palette), so a click after that
// finds both ready instead of drawing them between the press and its
// handler.
class PushButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

    void DrawClickOffScreen() {
        if (!isEnabled())
            return;
        const qreal ratio = devicePixelRatioF();
        QImage image((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return;
        image.setDevicePixelRatio(ratio);
        for (const QStyle::StateFlag look : {QStyle::State_Sunken, QStyle::State_Raised}) {
            QStyleOptionButton option;
            initStyleOption(&option);
            option.state &= ~(QStyle::State_Sunken | QStyle::State_Raised);
            option.state |=
                look | QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Active;
            option.palette.setCurrentColorGroup(QPalette::Active);
            QPainter painter(&image);
            style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
        }
    }
};

// The form asks for SimSun; where it is missing, any installed Chinese face
// of the same size and weight does. The first of these that is installed is
// picked here: with a missing family at the head of its list, every lookup of
// the font would first have fontconfig sort all installed fonts as fallbacks
// for that family, only to go on to the next one.
QStringList LabelFamilies() {
    const QStringList wanted{
        QStringLiteral("SimSun"),           QStringLiteral("宋体"),
        QStringLiteral("NSimSun"),          QStringLiteral("WenQuanYi Micro Hei"),
        QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC"),
        QStringLiteral("AR PL UMing CN")};
    QStringList installed = QFontDatabase::families();
    for (QString& family : installed) {
        // A family that several foundries make is listed as "Family [Foundry]".
        if (family.endsWith(u']')) {
            const qsizetype bracket = family.lastIndexOf(QStringLiteral(" ["));
            if (bracket > 0)
                family.truncate(bracket);
        }
    }
    for (const QString& family : wanted) {
        if (installed.contains(family, Qt::CaseInsensitive))
            return {family};
    }
    // None is installed under its own name: the toolkit's matching, which
    // also knows other names of a font, has the whole list.
    return wanted;
}

QFont LabelFont(const QStringList& families, int pixels) {
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

} // namespace

FormWindow::FormWindow(const WindowDescription& description)
    // A minimise button and no maximise button. On Windows the fixed-size
    // hint also gives the thin dialog frame, which offers no resizing edge.
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      description_(description), scale_(FontScale()),
      outer_(ScaleBy(scale_, description.outerWidth), ScaleBy(scale_, description.outerHeight)),
      needed_(ClientNeeded(description, scale_)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(codepage::ToUnicode(description.caption));
    QPalette background = palette();
    background.setColor(QPalette::Window, background.color(QPalette::Button));
    setPalette(background);
    setAutoFillBackground(true);
    setFixedSize((outer_ - QSize(kAssumedFrame.left() + kAssumedFrame.right(),
                                 kAssumedFrame.top() + kAssumedFrame.bottom()))
                     .expandedTo(needed_));
    CreateControls();
}

FormWindow::~FormWindow() = default;

int FormWindow::Scaled(int value) const {
    return ScaleBy(scale_, value);
}

void FormWindow::CreateControls() {
    QWidget* previousInTabOrder = nullptr;
    QStringList labelFamilies; // looked up with the first label
    for (const ControlDescription& desc : description_.controls) {
        const QString text = codepage::ToUnicode(desc.text);
        QWidget* widget = nullptr;
        switch (desc.kind) {
        case ControlKind::SingleLineEdit: {
            auto* edit = new QLineEdit(text, this);
            edit->setCursorPosition(0);
            widget = edit;
            break;
        }
        case ControlKind::MultiLineEdit: {
            auto* edit = new ResultBox(this);
            edit->setTabChangesFocus(true);
            edit->setPlainText(text);
            widget = edit;
            break;
        }
        case ControlKind::DropDownList:
            widget = new DropDownList(Scaled(desc.height), this);
            break;
        case ControlKind::Label: {
            auto* label = new QLabel(text, this);
            if (labelFamilies.isEmpty())
                labelFamilies = LabelFamilies();
            label->setFont(LabelFont(labelFamilies, Scaled(12)));
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->setWordWrap(false);
            label->setTextFormat(Qt::PlainText);
            label->setFocusPolicy(Qt::NoFocus);
            widget = label;
            break;
        }
        case ControlKind::PushButton: {
            auto* button = new PushButton(text, this);
            button->setAutoDefault(false);
            button->setDefault(false);
            button->setFocusPolicy(Qt::StrongFocus);
            const ControlId id = desc.id;
            connect(button, &QPushButton::clicked, this, [this, id] {
                if (onControlEvent)
                    onControlEvent(id, kClickedEvent);
            });
            widget = button;
            break;
        }
        }
        widget->setObjectName(QString::fromUtf8(desc.name.data(), qsizetype(desc.name.size())));
        widget->setGeometry(Scaled(desc.x), Scaled(desc.y), Scaled(desc.width),
                            Scaled(ClosedHeight(desc)));
        controls_[desc.id] = widget;
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previousInTabOrder)
                QWidget::setTabOrder(previousInTabOrder, widget);
            previousInTabOrder = widget;
        }
    }
    // Labels name their inputs for screen readers (labelled-by relation).
    for (const ControlDescription& desc : description_.controls) {
        if (desc.kind == ControlKind::Label && desc.buddy != 0) {
            if (auto* label = qobject_cast<QLabel*>(Control(desc.id)))
                label->setBuddy(Control(desc.buddy));
        }
    }
}

void FormWindow::PrepareFirstUse() {
    for (const auto& [id, widget] : controls_) {
        if (auto* button = dynamic_cast<PushButton*>(widget))
            button->DrawClickOffScreen();
    }
}

QWidget* FormWindow::Control(ControlId id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

void FormWindow::ShowCentred() {
    // The native window exists from here on, still hidden, so the window
    // manager can be asked for its frame before it first shows the window.
    const WId id = winId();
    onX11_ = x11::Available();
    if (onX11_) {
        frameWatch_ = std::make_unique<x11::FrameExtentsWatch>(id, [this] { FitToFrame(); });
        x11::RequestFrameExtents(id);
    }
    if (QWindow* handle = windowHandle())
        handle->installEventFilter(this);
    std::optional<QMargins> frame = KnownFrame();
    if (!frame && onX11_)
        frame = x11::AwaitFrameExtents(id, kLongestFrameAnswer);
    if (frame) {
        fittedFrame_ = frame;
        Place(*frame, true);
        centredOnKnownFrame_ = true;
    } else {
        Place(kAssumedFrame, true);
    }
    if (!description_.controls.empty()) {
        if (QWidget* first = Control(description_.controls.front().id))
            first->setFocus(Qt::OtherFocusReason);
    }
    show();
    raise();
    activateWindow();
}

std::optional<QMargins> FormWindow::KnownFrame() const {
    const QWindow* handle = windowHandle();
    if (!handle)
        return std::nullopt;
    if (onX11_) {
        if (std::optional<QMargins> extents = x11::FrameExtents(winId()))
            return extents;
        // Not announced: either it is still to come (the watch calls back)
        // or no window manager announces frames. Once the window is on the
        // screen, the toolkit's reading of the window tree is all there is.
        if (!exposed_)
            return std::nullopt;
    }
    const QMargins margins = handle->frameMargins();
    const double ratio = devicePixelRatioF();
    return QMargins(ScaleBy(ratio, margins.left()), ScaleBy(ratio, margins.top()),
                    ScaleBy(ratio, margins.right()), ScaleBy(ratio, margins.bottom()));
}

void FormWindow::FitToFrame() {
    if (closed_)
        return;
    const std::optional<QMargins> frame = KnownFrame();
    if (!frame || frame == fittedFrame_)
        return;
    fittedFrame_ = frame;
    // Centred once, on the first frame that is really known; a later change
    // of frame keeps the window where the user may have moved it.
    Place(*frame, !centredOnKnownFrame_);
    centredOnKnownFrame_ = true;
}

void FormWindow::Place(const QMargins& frame, bool centre) {
    // The frame is counted in device pixels, the window in logical ones.
    const double ratio = devicePixelRatioF();
    const int outerWidth = ScaleBy(ratio, outer_.width());
    const int outerHeight = ScaleBy(ratio, outer_.height());
    const QSize client = QSize(ScaleBy(1.0 / ratio, outerWidth - frame.left() - frame.right()),
                               ScaleBy(1.0 / ratio, outerHeight - frame.top() - frame.bottom()))
                             .expandedTo(needed_);
    QPoint topLeft = geometry().topLeft();
    if (centre) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect full = screen ? screen->geometry() : QRect();
        // Integer division truncating toward zero: on a narrow screen the
        // window may start off its left edge.
        topLeft = QPoint(
            full.x() + (full.width() - outer_.width()) / 2 + ScaleBy(1.0 / ratio, frame.left()),
            full.y() + (full.height() - outer_.height()) / 2 + ScaleBy(1.0 / ratio, frame.top()));
    }
    setFixedSize(client);
    // The client's own place: the toolkit's idea of the frame may still be
    // the stale one this fitting corrects.
    setGeometry(QRect(topLeft, client));
}

bool FormWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && watched == windowHandle() &&
        windowHandle()->isExposed() && !exposed_) {
        exposed_ = true;
        FitToFrame();
    }
    return QWidget::eventFilter(watched, event);
}

void FormWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (auto firstPaint = std::exchange(onFirstPaint, nullptr))
        firstPaint();
}

void FormWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // On X11 the window manager's announcement says when the frame changes;
    // elsewhere the toolkit learns the frame with the window's geometry.
    if (!onX11_)
        FitToFrame();
}

void FormWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!onX11_)
        FitToFrame();
}

void FormWindow::closeEvent(QCloseEvent* event) {
    // The close request has no handler and is never refused.
    event->accept();
    QWidget::closeEvent(event);
    if (!closed_) {
        closed_ = true;
        if (onClosed)
            onClosed();
    }
}

} // namespace quillora::form
