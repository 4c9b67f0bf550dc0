#pragma once

// Whether the user's input is held back right now.
//
// A wait that keeps the event loop going (the rate query waits for its reply
// that way, so the window goes on painting) lets every queued event through:
// a click made meanwhile would run another handler inside the one that
// waits, and that one could start another wait of its own. The wait is safe
// only while the window holds the user's input back until the handler has
// returned. The window's hold says so by keeping an InputHeld alive for as
// long as it holds; such a wait checks IsInputHeld() first and refuses to
// run without it.
//
// Logic cannot see the window, so the token lives here and the window's hold
// (on the UI side) is what makes one. GUI thread only.

namespace quillora::hold {

class InputHeld final {
public:
    InputHeld();
    ~InputHeld();
    InputHeld(const InputHeld&) = delete;
    InputHeld& operator=(const InputHeld&) = delete;
};

// Whether any InputHeld is alive.
bool IsInputHeld();

} // namespace quillora::hold
