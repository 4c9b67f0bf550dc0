#pragma once

// Builds a window and its controls from a WindowDescription.

#include "quillora/form.h"

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quillora::desktop::x11 {
class FrameExtentsWatch;
}

namespace quillora::form {

// The top-level window of a form. Its outer size stays at the form's size,
// whatever frame the window manager draws, as long as the client area still
// holds every control.
//
// The form was laid out for a 12-pixel general font. When the desktop's
// general font is larger, the whole form (places, sizes, the outer size and
// the labels' font) grows by the same factor, so every caption, item and line
// keeps the room it had; it never shrinks below the form's own sizes.
class FormWindow final : public QWidget {
    Q_OBJECT
public:
    explicit FormWindow(const WindowDescription& description);
    ~FormWindow() override;
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;

    QWidget* Control(ControlId id) const;

    // Draws off screen what the first click on each button would otherwise
    // draw for the first time, between the press and the button's handler:
    // its looks held down and let go, with the focus the click gives it.
    // Nothing on the screen changes. Meant for once the window is shown.
    void PrepareFirstUse();

    // The factor the form is scaled by for the desktop's font (1 at the
    // default size).
    double Scale() const { return scale_; }

    // Shows the window centred on the primary screen, active, with the focus
    // in the first control of the tab sequence.
    void ShowCentred();

    // Called once the window has been closed by the user or the platform.
    std::function<void()> onClosed;
    // Called once, after the window has painted itself for the first time.
    std::function<void()> onFirstPaint;
    // Called for every control event that may have a binding.
    std::function<void(ControlId source, int event)> onControlEvent;

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    int Scaled(int value) const;
    // The window manager's frame in device pixels, once it is known.
    std::optional<QMargins> KnownFrame() const;
    // Fits the client area so that client and frame together have the
    // form's outer size, when the frame differs from the one last fitted to.
    void FitToFrame();
    void Place(const QMargins& frame, bool centre);

    const WindowDescription& description_;
    const double scale_;
    const QSize outer_;  // the outer size, scaled
    const QSize needed_; // the client area that holds every control, scaled
    std::map<ControlId, QWidget*> controls_;
    std::unique_ptr<desktop::x11::FrameExtentsWatch> frameWatch_;
    std::optional<QMargins> fittedFrame_;
    bool onX11_ = false;
    bool exposed_ = false;
    bool centredOnKnownFrame_ = false;
    bool closed_ = false;
};

} // namespace quillora::form
