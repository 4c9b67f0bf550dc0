#pragma once

// A real desktop for end-to-end tests: its own Xvfb on a free display with
// the openbox window manager, and the X tools a person's input goes through
// (xdotool types and clicks via XTest, xclip reads the clipboard, wmctrl
// closes windows as the title bar's close button does).

#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

namespace quillora::testsupport {

class DesktopSession final {
public:
    DesktopSession() = default;
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Starts the X server and the window manager; false (with a message)
    // when a tool is missing or either does not come up in time.
    bool Start(QString* error);

    // The system environment aimed at this desktop.
    QProcessEnvironment Environment() const;

    // The environment for the program under test on this desktop: its rate
    // service reached through the HTTP proxy at `proxyUrl`, a UTF-8 locale,
    // and none of the caller's proxy exceptions, font or scaling settings.
    QProcessEnvironment ProgramEnvironment(const QString& proxyUrl) const;

    // Starts `executable` with `env` and waits for its window titled
    // `title`; the window's id, or empty when it did not come up.
    QString Launch(QProcess& program, const QString& executable, const QProcessEnvironment& env,
                   const QString& title);

    // Runs an X tool to its end while this thread's event loop keeps serving;
    // its standard output, trimmed.
    QByteArray Tool(const QString& program, const QStringList& arguments, bool* ok = nullptr);

    // The first visible top-level window titled exactly `title`, or empty.
    QString FindWindow(const QString& title);
    // The same, waiting up to `timeoutMs` for it to show.
    QString WaitForWindow(const QString& title, int timeoutMs = 15000);

    // The places of the root window's mapped children: frames of managed
    // windows and unmanaged ones such as an open drop-down list.
    QList<QRect> MappedTopLevels();

    // The window's outer frame and its client area, in root coordinates, as
    // the X server has them.
    QRect FrameGeometry(const QString& window);
    QRect ClientGeometry(const QString& window);

    // Clicks the middle of the main window's control with the form name
    // `name`, where the window must have it (support/main_window.h).
    void ClickControl(const QString& window, const char* name);
    void ClickAt(const QString& window, int x, int y);
    // Makes the gestures one after another in one go, `pauseMs` apart: a
    // form name clicks the middle of that control, "key:<keys>" presses
    // keys (xdotool's names). Each click's press and release come together,
    // as a touchpad tap, a touch screen or a quick hand sends them, and so
    // do each key's.
    void InOneGo(const QString& window, const QStringList& gestures, int pauseMs);
    void Key(const QString& keys);
    void Type(const QString& text);

    // The text of the main window's result box, selected and copied as a
    // user would.
    QString ResultBoxText(const QString& window);
    // The focused control's whole text, selected and copied as a user would.
    QString CopyFocusedText();

    // Saves what the window shows as a PNG.
    bool Screenshot(const QString& window, const QString& path);
    // What the window shows; the whole screen for "root".
    QImage Grab(const QString& window);

private:
    QProcess xvfb_;
    QProcess windowManager_;
    QString display_;
};

} // namespace quillora::testsupport
