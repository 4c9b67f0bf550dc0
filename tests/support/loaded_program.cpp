/*
 * Builds the program's start window in-process for a test, with a watch that aborts the whole run
 * the moment any message box is shown. The caller's whileBuilding callback is registered as the
 * building observer only around LoadStartWindow, receives the start window, and is cleared right
 * after, so later building reaches no callback.
 */
#include "support/loaded_program.h"

#include "quillora/runtime_instance.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QtGlobal>

namespace quillora::testsupport {

// Ends the test run with the box's text the moment a message box shows.
class LoadedProgram::ErrorBoxWatch final : public QObject {
public:
    // A filter on the application object sees the events of every object, message boxes included.
    ErrorBoxWatch() { QCoreApplication::instance()->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched))
                qFatal("unexpected runtime error box: %s", qPrintable(box->text()));
        }
        // Always false, so each event still reaches its target; the watch only looks.
        return false;
    }
};

LoadedProgram::LoadedProgram(const runtime::Program& program,
                             std::function<void(QWidget* window)> whileBuilding)
    : errorBoxWatch_(std::make_unique<ErrorBoxWatch>()),
      instance_(std::make_unique<runtime::Instance>(program)), start_(program.startWindow) {
    if (whileBuilding) {
        instance_->ObserveBuilding(
            [this, whileBuilding] { whileBuilding(instance_->Window(start_)); });
    }
    runtime::LoadStartWindow(start_);
    instance_->ObserveBuilding({});
}

LoadedProgram::~LoadedProgram() = default;

QWidget* LoadedProgram::Window() const {
    return instance_->Window(start_);
}

} // namespace quillora::testsupport
