#include "input_hold.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <utility>

namespace quillora::runtime::detail {
namespace {

// Far more than a person makes during the longest wait a query may take
// (key auto-repeat included); past it, input is dropped rather than kept
// without bound.
constexpr std::size_t kMostHeld = 4096;

bool IsUserInput(const QEvent& event) {
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return true;
    case QEvent::MouseMove:
        // Moving the pointer only changes what is highlighted and stays
        // live; dragging with a button down belongs to the press it follows.
        return static_cast<const QMouseEvent&>(event).buttons() != Qt::NoButton;
    default:
        return false;
    }
}

bool IsDrag(const QEvent& event) {
    return event.type() == QEvent::MouseMove;
}

// The widget an event for `receiver` reaches: the widget itself, or the
// top-level widget that a window stands for.
QWidget* WidgetOf(QObject* receiver) {
    if (receiver->isWidgetType())
        return static_cast<QWidget*>(receiver);
    if (receiver->isWindowType()) {
        const auto* window = static_cast<QWindow*>(receiver);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->windowHandle() == window)
                return widget;
        }
    }
    return nullptr;
}

bool Inside(const QWidget* widget, const QObject* window) {
    for (; widget; widget = widget->parentWidget()) {
        if (widget == window)
            return true;
    }
    return false;
}

// The toolkit moves the focus on a click or a wheel turn only for input that
// comes straight from the window system; input delivered later takes the
// same path by hand, so a click held back still puts the focus where the
// user clicked.
void FocusAsTheUserPointed(QObject* receiver, const QEvent& event) {
    Qt::FocusPolicy policy = Qt::NoFocus;
    QPointF position;
    if (event.type() == QEvent::MouseButtonPress) {
        policy = Qt::ClickFocus;
        position = static_cast<const QMouseEvent&>(event).position();
    } else if (event.type() == QEvent::Wheel) {
        policy = Qt::WheelFocus;
        position = static_cast<const QWheelEvent&>(event).position();
    } else {
        return;
    }
    if (QApplication::activePopupWidget())
        return; // the popup has the input; it keeps the focus where it is
    QWidget* target = WidgetOf(receiver);
    if (!target)
        return;
    if (receiver->isWindowType()) {
        if (QWidget* child = target->childAt(position.toPoint()))
            target = child;
    }
    for (QWidget* widget = target; widget; widget = widget->parentWidget()) {
        QWidget* proxy = widget;
        while (proxy->focusProxy())
            proxy = proxy->focusProxy();
        const bool takes =
            (widget->focusPolicy() & policy) == policy && (proxy->focusPolicy() & policy) == policy;
        if (widget->isEnabled() && takes) {
            widget->setFocus(Qt::MouseFocusReason);
            return;
        }
        if (widget->isWindow() || proxy->hasFocus())
            return;
    }
}

} // namespace

InputHold::InputHold() {
    QCoreApplication::instance()->installEventFilter(this);
}

InputHold::~InputHold() = default;

InputHold::Scope::Scope(InputHold& hold) : hold_(hold), passing_(hold.passing_) {
    // Input made while this handler runs waits, even when the handler was
    // itself started by input delivered from the hold.
    hold_.passing_ = false;
    ++hold_.handlers_;
}

InputHold::Scope::~Scope() {
    --hold_.handlers_;
    hold_.passing_ = passing_;
    if (hold_.handlers_ == 0 && !hold_.delivering_ && !hold_.held_.empty())
        hold_.ScheduleDelivery();
}

bool InputHold::Holding() const {
    // Once something is held, later input waits behind it until it has been
    // delivered, so nothing overtakes.
    return handlers_ > 0 || scheduled_ || !held_.empty();
}

bool InputHold::eventFilter(QObject* receiver, QEvent* event) {
    if (passing_ || !Holding() || !IsUserInput(*event))
        return false;
    if (!receiver->isWidgetType() && !receiver->isWindowType())
        return false;
    Hold(receiver, event);
    return true;
}

void InputHold::Hold(QObject* receiver, const QEvent* event) {
    // A drag held back is replayed as its last position only.
    if (IsDrag(*event) && !held_.empty() && held_.back().receiver == receiver &&
        IsDrag(*held_.back().event)) {
        held_.back().event.reset(event->clone());
        return;
    }
    if (held_.size() >= kMostHeld)
        return;
    held_.push_back({receiver, std::unique_ptr<QEvent>(event->clone())});
}

void InputHold::ScheduleDelivery() {
    if (scheduled_)
        return;
    scheduled_ = true;
    // From the event loop, not from inside the code that ended the handler:
    // the click that started it has not finished being handled yet.
    QMetaObject::invokeMethod(
        this, [this] { Deliver(); }, Qt::QueuedConnection);
}

void InputHold::Deliver() {
    scheduled_ = false;
    if (delivering_)
        return;
    delivering_ = true;
    // A click delivered here may start a handler; what the user does during
    // that one joins the back of the queue and is delivered in its turn.
    while (!held_.empty()) {
        Held next = std::move(held_.front());
        held_.pop_front();
        if (!next.receiver)
            continue;
        FocusAsTheUserPointed(next.receiver, *next.event);
        const bool passing = std::exchange(passing_, true);
        QCoreApplication::sendEvent(next.receiver, next.event.get());
        passing_ = passing;
    }
    delivering_ = false;
}

void InputHold::DropFor(const QObject* window) {
    std::erase_if(held_, [window](const Held& held) {
        if (!held.receiver)
            return true;
        if (held.receiver == window)
            return true;
        const QWidget* widget = WidgetOf(held.receiver);
        return widget && Inside(widget, window);
    });
}

} // namespace quillora::runtime::detail
