// Where the program cannot run on an X server (no libxcb, or Windows): there
// is never an X11 window manager to ask, and the form fits itself to the
// frame the toolkit reports.

#include "quillora/desktop.h"

namespace quillora::desktop::x11 {

bool Available() {
    return false;
}

void RequestFrameExtents(WId) {}

std::optional<QMargins> FrameExtents(WId) {
    return std::nullopt;
}

std::optional<QMargins> AwaitFrameExtents(WId, std::chrono::milliseconds) {
    return std::nullopt;
}

FrameExtentsWatch::FrameExtentsWatch(WId window, std::function<void()> changed)
    : window_(window), changed_(std::move(changed)) {}

FrameExtentsWatch::~FrameExtentsWatch() = default;

bool FrameExtentsWatch::nativeEventFilter(const QByteArray&, void*, qintptr*) {
    return false;
}

} // namespace quillora::desktop::x11
