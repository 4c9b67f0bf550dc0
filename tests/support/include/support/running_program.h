#pragma once

// The real program's main window in-process, with its real bindings, so GUI
// tests find its controls by their form names and press them as a user
// would.

#include "support/loaded_program.h"

#include <QWidget>
#include <functional>
#include <optional>

namespace quillora::testsupport {

class RunningProgram final {
public:
    enum class Creation {
        Run,  // the creation handler fills the lists, as at every start
        Skip, // the lists stay empty, for tests that run the handler themselves
    };

    explicit RunningProgram(Creation creation = Creation::Run,
                            std::function<void(QWidget* window)> whileBuilding = {});

    QWidget* Window() const { return loaded_->Window(); }

    // The main window's control with the form name `name` (see
    // support/main_window.h), or nullptr.
    template <typename T = QWidget> T* Control(const char* name) const {
        return loaded_->Control<T>(name);
    }

private:
    std::optional<LoadedProgram> loaded_;
};

} // namespace quillora::testsupport
