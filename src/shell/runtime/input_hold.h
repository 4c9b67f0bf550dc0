#pragma once

// Holds the user's input back while a handler runs.
//
// A handler may wait (the rate query waits for its reply) and the wait keeps
// the event loop going, so the window paints, timers run and the window
// manager's close request gets through. What must not get through are the
// user's clicks, keys and wheel turns: each would otherwise start another
// handler inside the one that waits. They are taken out of delivery, kept in
// the order they came, and delivered once the handler has returned, as if the
// user had made them just then. When the window goes, whatever still waits is
// dropped: nothing the user did before closing it may act afterwards.
//
// A click that reaches a button some other way than through a mouse or key
// event of ours (an accessibility tool's press action, which the toolkit
// carries out from a timer) is queued the same way, by the dispatch, so it
// too acts after the handler and in its turn.
//
// While it holds, it keeps a hold::InputHeld alive: the logic's waits run
// only then.

#include "quillora/hold.h"

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <memory>

class QEvent;

namespace quillora::runtime::detail {

class InputHold final : public QObject {
public:
    // Installs itself as an event filter of the application.
    InputHold();
    ~InputHold() override;
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

    // Input is held from construction until destruction of the outermost
    // scope; what was held is delivered afterwards, from the event loop.
    class Scope final {
    public:
        explicit Scope(InputHold& hold);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        InputHold& hold_;
        bool passing_;
        const hold::InputHeld held_;
    };

    // While input is held, queues `action` behind it, to run when its turn
    // comes (unless `window` is gone or dropped by then), and returns true;
    // otherwise returns false and the caller acts at once.
    bool Defer(QObject* window, std::function<void()> action);

    // Forgets the held input addressed to `window` or to anything inside it.
    void DropFor(const QObject* window);

    // How many input events wait for delivery.
    std::size_t HeldCount() const { return held_.size(); }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    class Event;
    // An input event for `receiver`, or an action deferred for the window
    // `receiver`.
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<Event> event;
        std::function<void()> action;
    };

    bool Holding() const;
    void Hold(QObject* receiver, const QEvent* event);
    void ScheduleDelivery();
    void Deliver();

    std::deque<Held> held_;
    int handlers_ = 0;     // handlers running, nested or not
    bool passing_ = false; // a held event is being delivered right now
    bool delivering_ = false;
    bool scheduled_ = false;
};

} // namespace quillora::runtime::detail
