/*
 * Looks up a main-window control in kControls by exact name, and stops the test run with qFatal
 * when no entry matches.
 */
#include "support/main_window.h"

#include <QtGlobal>
#include <string>

namespace quillora::testsupport::main_window {

const Control& Named(std::string_view name) {
    for (const Control& control : kControls) {
        if (control.name == name)
            return control;
    }
    qFatal("the main window has no control named %s", std::string(name).c_str());
}

} // namespace quillora::testsupport::main_window
