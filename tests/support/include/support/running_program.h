#pragma once

// Starts the real program's main window in-process, with its real bindings,
// so GUI tests reach controls through the form's ids and press them as a user
// would.

#include "quillora/shell.h"
#include "quillora/window.h"

#include <QWidget>

namespace quillora::testsupport {

class RunningProgram final {
public:
    enum class Creation {
        Run,  // the creation handler fills the lists, as at every start
        Skip, // the lists stay empty, for tests that run the handler themselves
    };

    explicit RunningProgram(Creation creation = Creation::Run);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    QWidget* Window() const;

    template <typename T = QWidget> T* Control(shell::ControlId id) const {
        return qobject_cast<T*>(shell::testing::FindControl(window::kMainWindow, id));
    }
};

} // namespace quillora::testsupport
