#include "support/running_program.h"

#include <QString>
#include <QtGlobal>
#include <vector>

namespace quillora::testsupport {

RunningProgram::RunningProgram(Creation creation) {
    // A fatal error would otherwise open a modal box and hang the test.
    shell::testing::SetErrorBoxHook([](const QString&, const QString& text) {
        qFatal("unexpected runtime error box: %s", qPrintable(text));
    });
    shell::Program program = window::QuilloraProgram();
    static std::vector<shell::Binding> bindings;
    bindings.assign(program.bindings.begin(), program.bindings.end());
    if (creation == Creation::Skip) {
        std::erase_if(bindings, [](const shell::Binding& binding) {
            return binding.source == window::kMainWindow && binding.event == shell::kCreatedEvent;
        });
    }
    program.bindings = bindings;
    // Tests start queries at once; the network set-up is theirs to time.
    program.warmUp = nullptr;
    shell::testing::LoadProgram(program);
}

RunningProgram::~RunningProgram() {
    shell::testing::UnloadProgram();
    shell::testing::SetErrorBoxHook({});
}

QWidget* RunningProgram::Window() const {
    return shell::testing::FindWindow(window::kMainWindow);
}

} // namespace quillora::testsupport
