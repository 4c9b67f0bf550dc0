#pragma once

// The shell: start-up, the event gate and dispatch, control properties, the
// fatal-error report and the normal end. Handlers see controls only through
// ReadProperty / WriteProperty, and only GBK Texts cross that interface.
//
// Windows are described as data: the shell's loader builds any window from a
// WindowDescription, so a layout lives in one table instead of widget code.

#include "quillora/text.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

class QWidget;

namespace quillora::shell {

using WindowId = std::uint32_t;
using ControlId = std::uint32_t;

enum class ControlKind {
    SingleLineEdit,
    MultiLineEdit,
    DropDownList,
    Label,
    PushButton,
};

struct ControlDescription {
    std::string_view name; // UTF-8; becomes the widget's objectName
    ControlKind kind;
    ControlId id;
    int x;
    int y;
    int width;
    int height;          // for a drop-down list: the box and its open list together
    text::TextView text; // GBK; the text at creation
    ControlId buddy = 0; // for a label: the input it names
};

struct WindowDescription {
    WindowId id;
    text::TextView caption; // GBK
    int outerWidth;
    int outerHeight;
    std::span<const ControlDescription> controls; // in creation order = tab order
};

// Event numbers count within one kind of source: a window's creation event and
// a button's click are both 0.
inline constexpr int kCreatedEvent = 0;
inline constexpr int kClickedEvent = 0;

using Handler = void (*)();

struct Binding {
    std::uint32_t source; // the window's id for window events, else the control's
    int event;
    Handler handler;
};

struct Program {
    std::span<const WindowDescription> windows;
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

// Fixed fatal messages (GBK).
namespace messages {
// 载入窗口模板数据段出错!
inline constexpr text::TextView kFormUnreadable =
    "\xd4\xd8\xc8\xeb\xb4\xb0\xbf\xda\xc4\xa3\xb0\xe5\xca\xfd\xbe\xdd\xb6\xce\xb3\xf6\xb4\xed!";
// 载入启动窗口失败
inline constexpr text::TextView kStartWindowFailed =
    "\xd4\xd8\xc8\xeb\xc6\xf4\xb6\xaf\xb4\xb0\xbf\xda\xca\xa7\xb0\xdc";
} // namespace messages

// Hooks that let tests drive the shell in-process without a modal loop.
namespace testing {

// Starts the program as StartProgram does, but returns once the start window
// is shown instead of running the message loop.
void LoadProgram(const Program& program);

// Closes and destroys every window and resets the shell, so the next test
// starts from scratch. The end step does not run.
void UnloadProgram();

// The loaded window's widget, or nullptr.
QWidget* FindWindow(WindowId window);

// While set, the fatal-error box is not shown: the hook gets its caption and
// text instead, and the process still ends with status -1 afterwards.
using ErrorBoxHook = std::function<void(const QString& caption, const QString& text)>;
void SetErrorBoxHook(ErrorBoxHook hook);

// Runs while a window is being built, after its controls exist and before the
// event gate opens again.
void SetBuildObserver(std::function<void()> observer);

// A control of a loaded window, or nullptr.
QWidget* FindControl(WindowId window, ControlId control);

// Raises an event of a loaded window or of one of its controls, as the
// window would (dispatch through the gate).
void RaiseEvent(WindowId window, std::uint32_t source, int event);
} // namespace testing

} // namespace quillora::shell
