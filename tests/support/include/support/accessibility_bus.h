#pragma once

// The accessibility bus of a desktop, as a screen reader meets it: a session
// bus of its own with the desktop's accessibility bus launcher on it (which
// starts the accessibility bus and its registry), and the calls a screen
// reader makes on that bus (finding a control by its accessible name,
// carrying out its "Press" action), made with dbus-send.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace quillora::testsupport {

class AccessibilityBus final {
public:
    AccessibilityBus() = default;
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // Starts the session bus and the launcher for the desktop whose
    // environment is `desktop`, and waits for the accessibility bus; false
    // (with a message) when a tool is missing or nothing comes up in time.
    bool Start(const QProcessEnvironment& desktop, QString* error);

    // `env` with this session bus, and the toolkit's accessibility on as a
    // running screen reader turns it on.
    QProcessEnvironment ProgramEnvironment(QProcessEnvironment env) const;

    // An object on the accessibility bus: the connection that serves it and
    // its path.
    struct Object {
        QString service;
        QString path;
        bool Found() const { return !path.isEmpty(); }
    };

    // The object named `name` in the accessible tree of the process `pid`,
    // waiting up to `timeoutMs` for the process to show it.
    Object Find(qint64 pid, const QString& name, int timeoutMs = 15000);

    // Carries out the object's action named "Press", as a screen reader
    // does; false when it has none or the call failed.
    bool Press(const Object& object);

private:
    QByteArray Send(const QString& bus, const QStringList& arguments, bool* ok = nullptr);
    QString ServiceOf(qint64 pid);
    Object Search(const QString& service, const QString& name);

    QTemporaryDir runtime_;
    QProcessEnvironment env_;
    QProcess session_;
    QProcess launcher_;
    QString sessionAddress_;
    QString address_; // the accessibility bus
};

} // namespace quillora::testsupport
