/*
 * Builds the program for a test from QuilloraProgram, optionally dropping the main window's
 * created-event bindings and disabling warm-up, then loads it with the caller's hook.
 */
#include "support/running_program.h"

#include "quillora/window.h"

#include <vector>

namespace quillora::testsupport {

RunningProgram::RunningProgram(Creation creation,
                               std::function<void(QWidget* window)> whileBuilding) {
    runtime::Program program = window::QuilloraProgram();
    // Static, so the vector outlives this constructor; each construction reassigns it.
    static std::vector<runtime::Binding> bindings;
    bindings.assign(program.bindings.begin(), program.bindings.end());
    if (creation == Creation::Skip) {
        std::erase_if(bindings, [](const runtime::Binding& binding) {
            return binding.source == window::kMainWindow && binding.event == runtime::kCreatedEvent;
        });
    }
    program.bindings = bindings;
    // Tests start queries at once; the network set-up is theirs to time.
    program.warmUp = nullptr;
    loaded_.emplace(program, std::move(whileBuilding));
}

} // namespace quillora::testsupport
