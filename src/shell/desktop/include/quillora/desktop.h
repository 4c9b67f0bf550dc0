#pragma once

// What the desktop says, as opposed to the program's own window: the fonts it
// has installed, and what the X11 window manager says about the frame it
// draws around a window.
//
// The frame:
//
// The toolkit's own idea of the frame is read once and cached until the next
// configure event, so a window sized before the window manager has taken it
// over would keep a frame of nothing. The window manager announces its frame
// in the _NET_FRAME_EXTENTS property of the window; this is read here, and
// the property's changes are watched, so the outer size is fitted to the
// frame the moment it is known, not on a guess of when that will be.

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QWindow>
#include <chrono>
#include <functional>
#include <optional>

namespace quillora::desktop {

// Every text of the window is Chinese. Without a font that has the glyphs,
// the toolkit draws each character as an empty box and says nothing; this
// says why on standard error, once per process.
void WarnWithoutChineseFont();

} // namespace quillora::desktop

namespace quillora::desktop::x11 {

// Whether the program runs on an X server (and was built to talk to one).
bool Available();

// Asks the window manager to announce the frame of `window` before it is
// mapped (_NET_REQUEST_FRAME_EXTENTS); the answer comes as a change of the
// property.
void RequestFrameExtents(WId window);

// The frame as the window manager announced it, in device pixels; nothing
// while it has not (yet) done so.
std::optional<QMargins> FrameExtents(WId window);

// After RequestFrameExtents: the frame, once the window manager has answered,
// waiting for the answer no longer than `limit`. Nothing at once when the
// window manager does not offer to answer.
std::optional<QMargins> AwaitFrameExtents(WId window, std::chrono::milliseconds limit);

// Calls `changed` each time the window manager sets the frame of `window`.
class FrameExtentsWatch final : public QAbstractNativeEventFilter {
public:
    FrameExtentsWatch(WId window, std::function<void()> changed);
    ~FrameExtentsWatch() override;
    FrameExtentsWatch(const FrameExtentsWatch&) = delete;
    FrameExtentsWatch& operator=(const FrameExtentsWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    WId window_;
    std::uint32_t atom_ = 0;
    std::function<void()> changed_;
};

} // namespace quillora::desktop::x11
