#include "input_hold.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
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
void FocusAsTheUserPointed(QObject* receiver, QEvent::Type type, QPointF position) {
    Qt::FocusPolicy policy = Qt::NoFocus;
    if (type == QEvent::MouseButtonPress)
        policy = Qt::ClickFocus;
    else if (type == QEvent::Wheel)
        policy = Qt::WheelFocus;
    else
        return;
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

// Whether the toolkit marked a press as the one that makes a double click;
// the mark is not public, and the window delivers a marked press only as
// the double-click event that follows it.
class DoubleClickMark final : public QMouseEvent {
public:
    static bool Of(const QMouseEvent& press) { return DoubleClickMark(press).m_doubleClick != 0; }

private:
    explicit DoubleClickMark(const QMouseEvent& press) : QMouseEvent(press) {}
};

// A mouse button or a drag as the user made it, kept apart from the
// toolkit's own record of the pointer.
struct MouseRecord {
    QEvent::Type type;
    QPointF position;
    QPointF scenePosition;
    QPointF globalPosition;
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    Qt::MouseEventSource source;
    QPointer<const QPointingDevice> device;
    quint64 timestamp;
    bool doubleClick;
};

class ReplayedMouseEvent final : public QMouseEvent {
public:
    explicit ReplayedMouseEvent(const MouseRecord& made)
        : QMouseEvent(made.type, made.position, made.scenePosition, made.globalPosition,
                      made.button, made.buttons, made.modifiers, made.source,
                      made.device ? made.device.data() : QPointingDevice::primaryPointingDevice()) {
        m_doubleClick = made.doubleClick ? 1 : 0;
        setTimestamp(made.timestamp);
    }
};

struct WheelRecord {
    QPointF position;
    QPointF globalPosition;
    QPoint pixelDelta;
    QPoint angleDelta;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    Qt::ScrollPhase phase;
    bool inverted;
    Qt::MouseEventSource source;
    QPointer<const QPointingDevice> device;
    quint64 timestamp;
};

} // namespace

// One input event held back.
//
// A mouse or wheel event is kept as the values the user made, not as a copy
// of the event, and built anew when its turn comes, as the toolkit builds
// its own. The toolkit keeps one live record per pointing device of where
// the pointer is and what its button does, and a mouse event it builds
// starts out sharing that record; the event gets one of its own only when
// its time stamp differs from the last one the device saw. A release that
// comes in the same millisecond as its press (a touchpad tap, a touch
// screen, a tool that clicks for the user, a quick hand) keeps sharing it,
// and so does any copy of it. The next mouse event, the pointer moving on to
// another button or one the window builds while it delivers held input,
// rewrites the shared record, and the held release then says it happened
// where that event did. The window sends a release to the widget that got
// the press, at the place the release names: off the button, which only let
// itself up without a click. Two quick clicks on different buttons made
// during a query were both lost that way.
class InputHold::Event {
public:
    explicit Event(const QEvent& event) {
        switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            const auto& mouse = static_cast<const QMouseEvent&>(event);
            mouse_ = std::make_unique<MouseRecord>(MouseRecord{
                mouse.type(), mouse.position(), mouse.scenePosition(), mouse.globalPosition(),
                mouse.button(), mouse.buttons(), mouse.modifiers(), mouse.source(),
                mouse.pointingDevice(), mouse.timestamp(),
                mouse.type() == QEvent::MouseButtonPress && DoubleClickMark::Of(mouse)});
            return;
        }
        case QEvent::Wheel: {
            const auto& wheel = static_cast<const QWheelEvent&>(event);
            wheel_ = std::make_unique<WheelRecord>(WheelRecord{
                wheel.position(), wheel.globalPosition(), wheel.pixelDelta(), wheel.angleDelta(),
                wheel.buttons(), wheel.modifiers(), wheel.phase(), wheel.inverted(), wheel.source(),
                wheel.pointingDevice(), wheel.timestamp()});
            return;
        }
        default:
            // Keys share nothing with the toolkit's state; the rest is kept
            // as a copy too.
            copy_.reset(event.clone());
            return;
        }
    }

    QEvent::Type Type() const {
        if (mouse_)
            return mouse_->type;
        return wheel_ ? QEvent::Wheel : copy_->type();
    }

    void DeliverTo(QObject* receiver) const {
        if (mouse_) {
            FocusAsTheUserPointed(receiver, mouse_->type, mouse_->position);
            ReplayedMouseEvent event(*mouse_);
            QCoreApplication::sendEvent(receiver, &event);
        } else if (wheel_) {
            FocusAsTheUserPointed(receiver, QEvent::Wheel, wheel_->position);
            const WheelRecord& made = *wheel_;
            QWheelEvent event(made.position, made.globalPosition, made.pixelDelta, made.angleDelta,
                              made.buttons, made.modifiers, made.phase, made.inverted, made.source,
                              made.device ? made.device.data()
                                          : QPointingDevice::primaryPointingDevice());
            event.setTimestamp(made.timestamp);
            QCoreApplication::sendEvent(receiver, &event);
        } else {
            QCoreApplication::sendEvent(receiver, copy_.get());
        }
    }

private:
    std::unique_ptr<MouseRecord> mouse_;
    std::unique_ptr<WheelRecord> wheel_;
    std::unique_ptr<QEvent> copy_;
};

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
    const bool drag = event->type() == QEvent::MouseMove;
    if (drag && !held_.empty() && held_.back().receiver == receiver && held_.back().event &&
        held_.back().event->Type() == QEvent::MouseMove) {
        held_.back().event = std::make_unique<Event>(*event);
        return;
    }
    if (held_.size() >= kMostHeld)
        return;
    held_.push_back({receiver, std::make_unique<Event>(*event), nullptr});
}

bool InputHold::Defer(QObject* window, std::function<void()> action) {
    if (passing_ || !Holding())
        return false;
    // Past the bound it is dropped, as held input is.
    if (held_.size() < kMostHeld)
        held_.push_back({window, nullptr, std::move(action)});
    return true;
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
        const bool passing = std::exchange(passing_, true);
        if (next.event)
            next.event->DeliverTo(next.receiver);
        else
            next.action();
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
