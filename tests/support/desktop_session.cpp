/*
 * Runs a private X desktop for end-to-end tests and drives programs on it with command-line X
 * tools. Start launches Xvfb on a free display and then openbox, and it must succeed before any
 * other call. display_ is the state everything shares: Environment adds it to every tool run and
 * child program. Tool is the common path through which xdotool, xprop, xwininfo, xclip and import
 * are run and their output read. The remaining methods build on Tool to find windows, read
 * geometry, click, type, copy text and take screenshots. The destructor kills the window manager
 * and then stops Xvfb.
 */
#include "support/desktop_session.h"

#include "support/main_window.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace quillora::testsupport {

// The window manager is killed outright. Xvfb gets a terminate and is killed only if it has not
// exited after 5 seconds.
DesktopSession::~DesktopSession() {
    windowManager_.kill();
    windowManager_.waitForFinished(5000);
    xvfb_.terminate();
    if (!xvfb_.waitForFinished(5000))
        xvfb_.kill();
}

// Every tool is checked up front, so a missing one fails Start with its name instead of a later
// call quietly returning nothing.
bool DesktopSession::Start(QString* error) {
    for (const char* tool :
         {"Xvfb", "openbox", "xdotool", "xclip", "wmctrl", "import", "xwininfo", "xprop"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            *error = QStringLiteral("missing tool: %1").arg(QLatin1String(tool));
            return false;
        }
    }
    // Xvfb picks a free display and tells us which through a pipe.
    xvfb_.setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd 1 makes Xvfb choose an unused display and write its number to stdout. -nolisten
    // tcp keeps the server local.
    xvfb_.start(QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                 QStringLiteral("0"), QStringLiteral("1366x768x24"), QStringLiteral("-nolisten"),
                 QStringLiteral("tcp")});
    if (!xvfb_.waitForStarted(5000) ||
        !QTest::qWaitFor([this] { return xvfb_.canReadLine(); }, 15000)) {
        *error = QStringLiteral("Xvfb did not start");
        return false;
    }
    // Xvfb prints only the number, so a reply of "99" becomes ":99".
    display_ = QStringLiteral(":") + QString::fromLatin1(xvfb_.readLine().trimmed());

    // Ready once the window manager has announced itself on the root window.
    // On a loaded machine it may give up while the new server settles; it
    // gets a few tries, and what it said goes into the message.
    const auto announced = [this] {
        return Tool(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
            .contains("window id");
    };
    QByteArray said;
    // Each try starts openbox with the display in its environment and waits up to 10 seconds for
    // it to exit or announce itself. The output of failed tries is gathered for the error message.
    for (int attempt = 0; attempt < 3; ++attempt) {
        windowManager_.setProcessEnvironment(Environment());
        windowManager_.setProcessChannelMode(QProcess::MergedChannels);
        windowManager_.start(QStringLiteral("openbox"), {});
        if (!windowManager_.waitForStarted(5000))
            continue;
        static_cast<void>(QTest::qWaitFor(
            [&] { return windowManager_.state() == QProcess::NotRunning || announced(); }, 10000));
        // Both conditions are checked again. An openbox that announced itself and then exited
        // counts as a failed try.
        if (windowManager_.state() == QProcess::Running && announced())
            return true;
        said += windowManager_.readAll();
        windowManager_.kill();
        windowManager_.waitForFinished(5000);
    }
    *error = QStringLiteral("openbox did not start on %1: %2")
                 .arg(display_, QString::fromLocal8Bit(said.right(2000)));
    return false;
}

// Removing QT_QPA_PLATFORM and WAYLAND_DISPLAY stops an inherited offscreen or Wayland setting
// from steering a Qt child away from this X display.
QProcessEnvironment DesktopSession::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

// Adds a fixed UTF-8 locale and drops theme, scale and DPI overrides so the program's layout does
// not depend on the caller's desktop. http_proxy is set and the no_proxy variables are removed, so
// HTTP requests go to proxyUrl.
QProcessEnvironment DesktopSession::ProgramEnvironment(const QString& proxyUrl) const {
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    for (const char* name :
         {"QT_QPA_PLATFORMTHEME", "QT_SCALE_FACTOR", "QT_FONT_DPI", "no_proxy", "NO_PROXY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("http_proxy"), proxyUrl);
    return env;
}

// The caller owns program and must keep it alive. The result is the window id, or empty if the
// process did not start or no visible window with that exact title appeared in time.
QString DesktopSession::Launch(QProcess& program, const QString& executable,
                               const QProcessEnvironment& env, const QString& title) {
    program.setProcessEnvironment(env);
    program.start(executable, {});
    if (!program.waitForStarted(5000))
        return {};
    return WaitForWindow(title);
}

// Every tool runs on the session's display. The result is trimmed stdout; ok may be null and is
// true only for a finished, normal, zero-status exit. A run is killed after 15 seconds.
QByteArray DesktopSession::Tool(const QString& program, const QStringList& arguments, bool* ok) {
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.start(program, arguments);
    const bool finished =
        process.waitForStarted(5000) &&
        QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 15000);
    if (!finished)
        process.kill();
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return process.readAllStandardOutput().trimmed();
}

// The title is escaped and anchored, so only an exact title matches. When several windows match,
// only the first id xdotool prints is kept; an empty result means none.
QString DesktopSession::FindWindow(const QString& title) {
    return QString::fromLatin1(
               Tool(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"),
                     QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')}))
        .section(QLatin1Char('\n'), 0, 0);
}

QString DesktopSession::WaitForWindow(const QString& title, int timeoutMs) {
    QString window;
    static_cast<void>(
        QTest::qWaitFor([&] { return !(window = FindWindow(title)).isEmpty(); }, timeoutMs));
    return window;
}

// Each matched line gives the id, the size, and the last position pair, which is taken as
// absolute. `130x140+634+317  +634+317` yields QRect(634, 317, 130, 140).
QList<QRect> DesktopSession::MappedTopLevels() {
    // Lines such as `0x400007 "name": ("class")  130x140+634+317  +634+317`.
    const QString tree = QString::fromLatin1(
        Tool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")}));
    static const QRegularExpression line(
        QStringLiteral("^\\s*(0x[0-9a-f]+) .*\\s(\\d+)x(\\d+)"
                       "[+-]-?\\d+[+-]-?\\d+\\s+([+-]-?\\d+)([+-]-?\\d+)\\s*$"));
    QList<QRect> places;
    for (const QString& entry : tree.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(entry);
        if (!match.hasMatch())
            continue;
        // A second xwininfo per window keeps only the viewable ones, so unmapped top-levels are
        // dropped.
        const QString state = QString::fromLatin1(
            Tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), match.captured(1)}));
        if (!state.contains(QStringLiteral("IsViewable")))
            continue;
        places << QRect(match.captured(4).toInt(), match.captured(5).toInt(),
                        match.captured(2).toInt(), match.captured(3).toInt());
    }
    return places;
}

QRect DesktopSession::ClientGeometry(const QString& window) {
    const QString info =
        QString::fromLatin1(Tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}));
    // A key missing from the output gives 0, since toInt of an empty capture is 0.
    auto value = [&info](const char* key) {
        const QRegularExpression pattern(QString::fromLatin1(key) +
                                         QStringLiteral(":\\s+(-?\\d+)"));
        return pattern.match(info).captured(1).toInt();
    };
    return {value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
            value("Height")};
}

QRect DesktopSession::FrameGeometry(const QString& window) {
    // The frame the window manager put around the client, as it announces it.
    const QString extents =
        QString::fromLatin1(Tool(QStringLiteral("xprop"), {QStringLiteral("-id"), window,
                                                           QStringLiteral("_NET_FRAME_EXTENTS")}));
    const QRegularExpression numbers(
        QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)"));
    const QRegularExpressionMatch match = numbers.match(extents);
    const QRect client = ClientGeometry(window);
    if (!match.hasMatch())
        return client;
    // The property lists left, right, top, bottom. Extents 1, 1, 20, 1 around client (100, 100,
    // 200, 150) give a frame at (99, 80) sized 202 by 171. With no extents, the client geometry is
    // returned unchanged.
    const int left = match.captured(1).toInt();
    const int right = match.captured(2).toInt();
    const int top = match.captured(3).toInt();
    const int bottom = match.captured(4).toInt();
    return client.adjusted(-left, -top, right, bottom);
}

void DesktopSession::ClickAt(const QString& window, int x, int y) {
    Tool(QStringLiteral("xdotool"),
         {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
          QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
}

// Clicks the centre of the named control from main_window's table. Its coordinates are taken
// relative to the window.
void DesktopSession::ClickControl(const QString& window, const char* name) {
    const main_window::Control& control = main_window::Named(name);
    ClickAt(window, control.x + control.width / 2, control.y + control.height / 2);
}

// A gesture starting with "key:" sends the rest as keys, and any other gesture is a control name.
// Between gestures xdotool sleeps pauseMs given in seconds, so 250 becomes "sleep 0.25"; nothing
// comes before the first gesture.
void DesktopSession::InOneGo(const QString& window, const QStringList& gestures, int pauseMs) {
    // One xdotool run, so that nothing but the gestures' own pace separates
    // them; `click` sends the press and the release back to back.
    QStringList arguments;
    for (const QString& gesture : gestures) {
        if (!arguments.isEmpty() && pauseMs > 0)
            arguments << QStringLiteral("sleep") << QString::number(pauseMs / 1000.0);
        if (gesture.startsWith(QLatin1String("key:"))) {
            arguments << QStringLiteral("key") << QStringLiteral("--clearmodifiers")
                      << gesture.mid(4);
            continue;
        }
        const main_window::Control& control = main_window::Named(gesture.toStdString());
        arguments << QStringLiteral("mousemove") << QStringLiteral("--window") << window
                  << QString::number(control.x + control.width / 2)
                  << QString::number(control.y + control.height / 2) << QStringLiteral("click")
                  << QStringLiteral("1");
    }
    Tool(QStringLiteral("xdotool"), arguments);
}

void DesktopSession::Key(const QString& keys) {
    Tool(QStringLiteral("xdotool"),
         {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

void DesktopSession::Type(const QString& text) {
    Tool(QStringLiteral("xdotool"),
         {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

// Clicking focuses the result box. A select-all and copy follow in one xdotool run, and the
// clipboard is then read back through xclip as UTF-8.
QString DesktopSession::ResultBoxText(const QString& window) {
    ClickControl(window, main_window::kResultBox);
    Tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"),
                                     QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
    return QString::fromUtf8(
        Tool(QStringLiteral("xclip"),
             {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}));
}

// Works on whatever has focus, sending select-all and copy as two separate xdotool runs before
// reading the clipboard.
QString DesktopSession::CopyFocusedText() {
    Key(QStringLiteral("ctrl+a"));
    Key(QStringLiteral("ctrl+c"));
    return QString::fromUtf8(
        Tool(QStringLiteral("xclip"),
             {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}));
}

// The temporary folder is removed when this returns, after QImage has read the file. A failed
// capture gives a null image.
QImage DesktopSession::Grab(const QString& window) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("grab.png"));
    return Screenshot(window, path) ? QImage(path) : QImage();
}

// The result is import's exit result only; the file itself is not checked.
bool DesktopSession::Screenshot(const QString& window, const QString& path) {
    bool ok = false;
    Tool(QStringLiteral("import"), {QStringLiteral("-window"), window, path}, &ok);
    return ok;
}

} // namespace quillora::testsupport
