#pragma once

// The runtime as an object: one run of a program, from taking over its
// windows and bindings to its end. StartProgram makes one and runs the
// message loop in between; code that drives the runtime without that loop
// (the test support, the benchmarks) makes its own and loads the start window
// itself. Not part of the runtime's public header: the program needs none of
// this.

#include "quillora/runtime.h"

#include <functional>
#include <memory>

class QWidget;

namespace quillora::runtime {

struct RuntimeState;

class Instance final {
public:
    // Takes over the program's windows and bindings and runs its
    // initialisation step; a program without windows is a fatal error. One
    // instance at a time: the handlers' calls reach the one alive.
    explicit Instance(const Program& program);
    // Releases every window still loaded; the end step runs only in End().
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // The normal end: shuts the event gate for good, runs the end step once
    // and releases the windows.
    void End();

    // The loaded window's widget, or nullptr.
    QWidget* Window(WindowId window) const;

    // Runs while a window is being built, after its controls exist and
    // before the event gate opens again.
    void ObserveBuilding(std::function<void()> observer);

private:
    std::unique_ptr<RuntimeState> state_;
};

} // namespace quillora::runtime
