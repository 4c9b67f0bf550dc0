#pragma once

// The runtime: start-up, the event gate and dispatch, control properties, the
// fatal-error report and the normal end. Handlers see controls only through
// ReadProperty / WriteProperty, and only GBK Texts cross that interface.
//
// Windows are described as data (quillora/form.h); the runtime builds the
// start window from its description, binds its events to the program's
// handlers and owns it until the end.

#include "quillora/form.h"
#include "quillora/text.h"

#include <cstdint>
#include <span>

namespace quillora::runtime {

using form::ControlId;
using form::WindowId;

// Event numbers count within one kind of source: a window's creation event and
// a button's click are both 0.
inline constexpr int kCreatedEvent = 0;
using form::kClickedEvent;

using Handler = void (*)();

struct Binding {
    std::uint32_t source; // the window's id for window events, else the control's
    int event;
    Handler handler;
};

struct Program {
    std::span<const form::WindowDescription> windows;
    WindowId startWindow;
    std::span<const Binding> bindings;
    Handler initialise = nullptr; // runs once before the start window is built
    Handler endStep = nullptr;    // runs once after a normal end, never after a fatal error
    // Runs once, when the start window has been drawn for the first time and
    // the loop is idle again: one-time work the user should not wait for.
    Handler warmUp = nullptr;
};

// Runs the program: builds the start window (hidden), raises its creation
// event, shows it, runs the message loop until the last window is gone, then
// runs the end step once. Returns the exit status (0). Call after the
// QApplication exists.
int StartProgram(const Program& program);

// Builds a window of the running program, raises its creation event and shows
// it. A window that cannot be found or built is a fatal error.
void LoadStartWindow(WindowId window);

// Runs the GUI message loop until the quit request; returns its status, or 0
// at once when no loaded window exists.
int RunMessageLoop();

// Typed property tags: ReadProperty(w, c, Content) gives a Text,
// ReadProperty(w, c, CurrentSelection) an int.
struct ContentProperty {};
struct CurrentSelectionProperty {};
inline constexpr ContentProperty Content{};
inline constexpr CurrentSelectionProperty CurrentSelection{};

// Edit box: its whole text. Drop-down list: the selected item's text, empty
// when none is selected. Empty when the control is gone.
text::Text ReadProperty(WindowId window, ControlId control, ContentProperty);
// Replaces an edit box's whole content; raises its content-change event once.
void WriteProperty(WindowId window, ControlId control, ContentProperty, text::TextView value);

// 0-based position of a list's selected item, -1 for none.
std::int32_t ReadProperty(WindowId window, ControlId control, CurrentSelectionProperty);
// Above n-1 becomes n-1, below -1 becomes -1; an empty list ends with none.
// Raises no event.
void WriteProperty(WindowId window, ControlId control, CurrentSelectionProperty,
                   std::int32_t value);

// Appends an item to a drop-down list; returns its position, or -1 when the
// list is not there.
std::int32_t AppendListItem(WindowId window, ControlId control, text::TextView item);

// Whether the window is loaded and not yet closed.
bool WindowExists(WindowId window);

// Shuts the event gate for good, shows the fatal-error box and, once it is
// closed, ends the process with status -1 without running the end step.
[[noreturn]] void ReportRuntimeError(text::TextView message, std::int32_t code);

// The error box's text for a message and code, as GBK bytes.
text::Text ComposeRuntimeErrorText(text::TextView message, std::int32_t code);

} // namespace quillora::runtime
