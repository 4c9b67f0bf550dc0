#include "quillora/runtime.h"

#include "error_box.h"
#include "input_hold.h"
#include "quillora/codepage.h"
#include "quillora/desktop.h"
#include "quillora/form_window.h"
#include "quillora/runtime_instance.h"
#include "quillora/text.h"
#include "quillora/wording.h"
#include "termination.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace quillora::runtime {

// Everything the runtime holds for one run of a program. Its Instance owns
// it; only the GUI thread touches it.
struct RuntimeState {
    std::vector<form::WindowDescription> descriptions;
    std::vector<Binding> bindings;
    std::map<WindowId, QPointer<form::FormWindow>> windows;
    int gate = 0; // events reach handlers only while this is 0
    bool shutForGood = false;
    bool loopEntered = false;
    Handler endStep = nullptr;
    Handler warmUp = nullptr;
    std::function<void()> buildObserver;
    std::unique_ptr<detail::InputHold> inputHold;
};

namespace {

// The state of the one Instance alive, which the handlers' calls reach; none
// before the program starts and after it has ended.
RuntimeState* active = nullptr;

RuntimeState& State() {
    return *active;
}

bool GateOpen() {
    return State().gate == 0 && !State().shutForGood;
}

detail::InputHold& InputHold() {
    RuntimeState& state = State();
    if (!state.inputHold)
        state.inputHold = std::make_unique<detail::InputHold>();
    return *state.inputHold;
}

void ShutGateForGood() {
    if (active)
        State().shutForGood = true;
}

void ReleaseWindows() {
    auto windows = std::move(State().windows);
    State().windows.clear();
    for (auto& [id, window] : windows) {
        if (window) {
            window->onClosed = nullptr;
            window->onControlEvent = nullptr;
            delete window.data();
        }
    }
}

void Dispatch(WindowId window, std::uint32_t source, int event) {
    if (!GateOpen())
        return; // dropped, not queued
    // A window that is gone raises nothing, whatever is still in the queue.
    if (State().windows.count(window) == 0)
        return;
    Handler handler = nullptr;
    for (const Binding& binding : State().bindings) {
        if (binding.source == source && binding.event == event) {
            handler = binding.handler;
            break;
        }
    }
    if (!handler)
        return;
    // A control's event is a button's click, which only the user makes. One
    // made while a handler runs, or while input waits, takes its turn after
    // them: a click that did not come as a mouse or key event the hold could
    // catch (an accessibility tool's press action, which the toolkit carries
    // out from a timer during the wait) would otherwise start its handler
    // inside the one that waits.
    if (source != window &&
        InputHold().Defer(State().windows.at(window).data(),
                          [window, source, event] { Dispatch(window, source, event); }))
        return;
    // Nothing may unwind into the toolkit's event handling: every fatal
    // condition raised below a handler ends here, in the one report.
    try {
        // The user's input waits until the handler has returned, however
        // long it waits itself.
        const detail::InputHold::Scope holding(InputHold());
        handler();
    } catch (const text::RuntimeError& error) {
        ReportRuntimeError(error.Message(), error.Code());
    } catch (const std::bad_alloc&) {
        // The size asked for is not known here.
        ReportRuntimeError(
            text::Join({wording::kAllocateBefore.gbk, "?", wording::kAllocateAfter.gbk}), 0);
    }
}

void OnWindowClosed(WindowId id) {
    RuntimeState& state = State();
    const auto found = state.windows.find(id);
    if (found == state.windows.end())
        return;
    // The window is gone for the program from now on; the widget itself is
    // deleted once control is back in the loop, so a handler that is still
    // waiting further up the stack never runs on a destroyed object.
    if (found->second) {
        found->second->onControlEvent = nullptr;
        // Clicks and keys still waiting behind a handler were meant for this
        // window; none of them may act once it is closed.
        InputHold().DropFor(found->second.data());
        found->second->deleteLater();
    }
    state.windows.erase(found);
    if (state.windows.empty() && state.loopEntered)
        QCoreApplication::exit(0);
}

const form::WindowDescription* FindDescription(WindowId id) {
    for (const form::WindowDescription& desc : State().descriptions) {
        if (desc.id == id)
            return &desc;
    }
    return nullptr;
}

void InitialiseShell(const Program& program) {
    desktop::WarnWithoutChineseFont();
    // Nothing the program or a library it loads opens by a relative path may
    // depend on where it was started from (a terminal, a file manager and the
    // desktop's menu each leave another current directory), and the folder
    // it was started from, perhaps on a removable drive, is not held busy
    // for as long as the window is open.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    if (program.windows.empty())
        ReportRuntimeError(wording::kFormUnreadable.gbk, 0);
    RuntimeState& state = State();
    state.descriptions.assign(program.windows.begin(), program.windows.end());
    state.bindings.assign(program.bindings.begin(), program.bindings.end());
    if (program.initialise)
        program.initialise();
    state.endStep = program.endStep;
    state.warmUp = program.warmUp;
}

void EndShell() {
    ShutGateForGood();
    RuntimeState& state = State();
    if (Handler endStep = std::exchange(state.endStep, nullptr))
        endStep();
    ReleaseWindows();
    state.inputHold.reset();
}

QWidget* FindControl(WindowId window, ControlId control) {
    if (!active)
        return nullptr;
    const auto found = State().windows.find(window);
    if (found == State().windows.end() || !found->second)
        return nullptr;
    return found->second->Control(control);
}

} // namespace

Instance::Instance(const Program& program) : state_(std::make_unique<RuntimeState>()) {
    if (active)
        qFatal("quillora: a second runtime while one is alive");
    active = state_.get();
    InitialiseShell(program);
}

Instance::~Instance() {
    ReleaseWindows();
    active = nullptr;
}

void Instance::End() {
    EndShell();
}

QWidget* Instance::Window(WindowId window) const {
    const auto found = state_->windows.find(window);
    return found == state_->windows.end() ? nullptr : found->second.data();
}

void Instance::ObserveBuilding(std::function<void()> observer) {
    state_->buildObserver = std::move(observer);
}

int StartProgram(const Program& program) {
    Instance instance(program);
    detail::CloseOnTermination([] {
        // As if the user closed every window: the normal end follows.
        if (!active)
            return;
        std::vector<QPointer<form::FormWindow>> open;
        for (auto& [id, window] : State().windows)
            open.push_back(window);
        for (const QPointer<form::FormWindow>& window : open) {
            if (window)
                window->close();
        }
    });
    LoadStartWindow(program.startWindow);
    const int status = RunMessageLoop();
    instance.End();
    return status;
}

void LoadStartWindow(WindowId id) {
    const form::WindowDescription* description = active ? FindDescription(id) : nullptr;
    if (!description)
        ReportRuntimeError(wording::kStartWindowFailed.gbk, 0);
    RuntimeState& state = State();
    QPointer<form::FormWindow> window;
    ++state.gate;
    try {
        window = new form::FormWindow(*description);
    } catch (const std::exception&) {
        ReportRuntimeError(wording::kStartWindowFailed.gbk, 0);
    }
    window->onClosed = [id] { OnWindowClosed(id); };
    window->onFirstPaint = [window] {
        // Queued, so the frame being painted reaches the screen first.
        QTimer::singleShot(0, [window] {
            if (!active || State().shutForGood)
                return; // the program has ended already
            if (window)
                window->PrepareFirstUse();
            if (Handler warmUp = std::exchange(State().warmUp, nullptr))
                warmUp();
        });
    };
    window->onControlEvent = [id](ControlId source, int event) { Dispatch(id, source, event); };
    state.windows[id] = window;
    if (state.buildObserver)
        state.buildObserver();
    --state.gate;

    // The creation handler runs while the window is still hidden, so the user
    // first sees it filled in.
    Dispatch(id, id, kCreatedEvent);
    if (window && state.windows.count(id))
        window->ShowCentred();
}

int RunMessageLoop() {
    if (!active || State().windows.empty())
        return 0;
    State().loopEntered = true;
    return QApplication::exec();
}

bool WindowExists(WindowId window) {
    if (!active)
        return false;
    const auto found = State().windows.find(window);
    return found != State().windows.end() && found->second;
}

text::Text ReadProperty(WindowId window, ControlId control, ContentProperty) {
    return form::ReadContent(FindControl(window, control));
}

void WriteProperty(WindowId window, ControlId control, ContentProperty, text::TextView value) {
    form::WriteContent(FindControl(window, control), value);
}

std::int32_t ReadProperty(WindowId window, ControlId control, CurrentSelectionProperty) {
    return form::ReadSelection(FindControl(window, control));
}

void WriteProperty(WindowId window, ControlId control, CurrentSelectionProperty,
                   std::int32_t value) {
    form::WriteSelection(FindControl(window, control), value);
}

std::int32_t AppendListItem(WindowId window, ControlId control, text::TextView item) {
    return form::AppendItem(FindControl(window, control), item);
}

void ReportRuntimeError(text::TextView message, std::int32_t code) {
    ShutGateForGood();
    detail::ShowErrorBox(codepage::ToUnicode(ComposeRuntimeErrorText(message, code)));
    // The end step is dropped: a fatal error must not look like a normal end.
    if (active)
        State().endStep = nullptr;
    std::fflush(nullptr);
    std::_Exit(-1);
}

} // namespace quillora::runtime
