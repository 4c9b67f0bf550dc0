// A tiny program run by the runtime's process tests: it starts the runtime
// with a small form and does one thing to it, chosen by its argument, so the
// test can watch the exit status and what the end step and the error box
// did.

#include "quillora/runtime.h"
#include "quillora/text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

using namespace quillora;

constexpr runtime::WindowId kWindow = 0x52010001;
constexpr runtime::ControlId kButton = 0x16010007;

constexpr form::ControlDescription kControls[] = {
    {"按钮", form::ControlKind::PushButton, kButton, 10, 10, 80, 20, "Go"},
};
constexpr form::WindowDescription kWindows[] = {{kWindow, "Probe", 255, 245, kControls}};

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The probe's window, found as the user would: by its caption.
QWidget* ProbeWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowTitle() == QStringLiteral("Probe") && widget->isVisible())
            return widget;
    }
    return nullptr;
}

void ClickTheButton() {
    if (QWidget* window = ProbeWindow())
        window->findChild<QPushButton*>(QStringLiteral("按钮"))->click();
}

void OnClickIndexBelowOne() {
    Say("HANDLER");
    const text::TextArray empty;
    (void)empty.At(0);
}

void OnClickIndexAboveCount() {
    Say("HANDLER");
    const text::TextArray empty;
    (void)empty.At(1);
}

void OnClickOutOfMemory() {
    Say("HANDLER");
    throw text::OutOfMemory(123456);
}

void OnCreatedClose() {
    // Close once the loop runs, the way a user would.
    QTimer::singleShot(0, [] {
        if (QWidget* window = ProbeWindow())
            window->close();
    });
}

void OnCreatedTerminate() {
    // The request a session manager sends at logout, once the loop runs.
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
}

void OnCreatedClick() {
    QTimer::singleShot(0, [] { ClickTheButton(); });
}

void EndStep() {
    Say("END");
}

// Reads the fatal-error box the moment it shows, as a person would, clicks
// the window's button while it is up (no handler may run for that), then
// presses the box's OK.
class ErrorBoxReader final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (!box || event->type() != QEvent::Show)
            return false;
        const QList<QAbstractButton*> buttons = box->buttons();
        std::printf("BOX %s\n%s", box->windowTitle().toUtf8().constData(),
                    box->text().toUtf8().constData());
        std::printf("\nBOX END\n");
        std::printf(
            "BOX %s, %s, %s\n", box->icon() == QMessageBox::Critical ? "error icon" : "other icon",
            buttons.size() == 1 && box->button(QMessageBox::Ok) ? "OK only" : "other buttons",
            box->parentWidget() ? "owned" : "no owner");
        std::fflush(stdout);
        QTimer::singleShot(0, box, [box] {
            ClickTheButton();
            box->button(QMessageBox::Ok)->click();
        });
        return false;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const char* mode = argc > 1 ? argv[1] : "";

    ErrorBoxReader reader;
    application.installEventFilter(&reader);

    runtime::Handler created = &OnCreatedClose;
    runtime::Handler clicked = nullptr;
    runtime::WindowId start = kWindow;
    std::span<const form::WindowDescription> windows = kWindows;
    if (std::strcmp(mode, "terminate") == 0) {
        created = &OnCreatedTerminate;
    } else if (std::strcmp(mode, "index-below-one") == 0) {
        created = &OnCreatedClick;
        clicked = &OnClickIndexBelowOne;
    } else if (std::strcmp(mode, "index-above-count") == 0) {
        created = &OnCreatedClick;
        clicked = &OnClickIndexAboveCount;
    } else if (std::strcmp(mode, "out-of-memory") == 0) {
        created = &OnCreatedClick;
        clicked = &OnClickOutOfMemory;
    } else if (std::strcmp(mode, "missing-window") == 0) {
        start = 0x52019999;
    } else if (std::strcmp(mode, "no-form") == 0) {
        windows = {};
    }
    const runtime::Binding bindings[] = {
        {kWindow, runtime::kCreatedEvent, created},
        {kButton, runtime::kClickedEvent, clicked},
    };
    const runtime::Program program{windows, start, bindings, nullptr, &EndStep};
    return runtime::StartProgram(program);
}
