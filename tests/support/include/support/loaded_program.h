#pragma once

// A program on the runtime in-process: its start window built, its creation
// event raised and the window shown, as at every start, but without the
// runtime's message loop, so the test drives the window itself. Controls are
// found by their form names (objectName).
//
// The runtime's fatal-error box would wait for a click forever; should one
// open, the test run ends at once with its text.

#include "quillora/runtime.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace quillora::runtime {
class Instance;
}

namespace quillora::testsupport {

class LoadedProgram final {
public:
    // `whileBuilding` runs once the start window's controls exist and before
    // the runtime lets events through again; it gets the window.
    explicit LoadedProgram(const runtime::Program& program,
                           std::function<void(QWidget* window)> whileBuilding = {});
    // Closes and releases every window; the end step does not run.
    ~LoadedProgram();
    LoadedProgram(const LoadedProgram&) = delete;
    LoadedProgram& operator=(const LoadedProgram&) = delete;

    // The start window while it is loaded, else nullptr.
    QWidget* Window() const;

    // The start window's control with the form name `name`, or nullptr.
    template <typename T = QWidget> T* Control(const char* name) const {
        QWidget* window = Window();
        return window ? window->findChild<T*>(QString::fromUtf8(name)) : nullptr;
    }

private:
    class ErrorBoxWatch;

    std::unique_ptr<ErrorBoxWatch> errorBoxWatch_;
    std::unique_ptr<runtime::Instance> instance_;
    runtime::WindowId start_;
};

} // namespace quillora::testsupport
