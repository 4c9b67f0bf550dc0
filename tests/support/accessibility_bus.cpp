/*
 * Runs a private accessibility setup for tests and queries it through dbus-send. Start launches a
 * session D-Bus daemon and the AT-SPI bus launcher, with its runtime, cache and config folders set
 * to a temporary folder. It fills env_, sessionAddress_ and address_, which every later call
 * relies on, so Start must succeed first. Each query runs dbus-send as a child process and scrapes
 * its printed reply with Printed. Find chains ServiceOf and Search to locate a named object in a
 * given process, and Press invokes that object's Press action. The destructor stops the launcher
 * and then the session bus.
 */
#include "support/accessibility_bus.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace quillora::testsupport {
namespace {

const QString kLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");

// The values of one kind in dbus-send's printed reply, such as every
// `object path "..."` or every `string "..."`.
QStringList Printed(const QByteArray& reply, const char* kind) {
    // The capture stops at the next double quote. For kind "string", a reply line `string ":1.5"`
    // yields `:1.5`.
    const QRegularExpression value(QString::fromLatin1(kind) + QStringLiteral(" \"([^\"]*)\""));
    QStringList values;
    for (auto match = value.globalMatch(QString::fromUtf8(reply)); match.hasNext();)
        values << match.next().captured(1);
    return values;
}

} // namespace

// Stops the launcher first and the session bus second. Each process gets a terminate, then a kill
// if it is still running after 5 seconds.
AccessibilityBus::~AccessibilityBus() {
    // The launcher takes the accessibility bus and its registry down with
    // it, and they go with the session bus in any case.
    for (QProcess* process : {&launcher_, &session_}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

// The error pointer is always written on failure and must not be null. Each missing prerequisite
// is reported by name, so a machine lacking a tool fails here rather than partway through a test.
bool AccessibilityBus::Start(const QProcessEnvironment& desktop, QString* error) {
    for (const QString& tool : {QStringLiteral("dbus-daemon"), QStringLiteral("dbus-send")}) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            *error = QStringLiteral("missing tool: %1").arg(tool);
            return false;
        }
    }
    if (!QFile::exists(kLauncher)) {
        *error = QStringLiteral("missing tool: %1").arg(kLauncher);
        return false;
    }
    // runtime_ is the temporary folder that holds the buses' sockets and the cache and config
    // folders below. If it could not be created, nothing can start.
    if (!runtime_.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // The launcher puts the accessibility bus's socket under the runtime
    // folder, and it and the registry keep settings and caches: in folders
    // of this bus's own, not the user's.
    env_ = desktop;
    env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    env_.insert(QStringLiteral("XDG_CACHE_HOME"), runtime_.filePath(QStringLiteral("cache")));
    env_.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime_.filePath(QStringLiteral("config")));
    session_.setProcessEnvironment(env_);
    session_.setProcessChannelMode(QProcess::SeparateChannels);
    // --print-address=1 writes the bus address as one line on stdout. SeparateChannels keeps
    // stderr out of that line, which is read as soon as canReadLine holds.
    session_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    if (!session_.waitForStarted(5000) ||
        !QTest::qWaitFor([this] { return session_.canReadLine(); }, 10000)) {
        *error = QStringLiteral("the session bus did not start");
        return false;
    }
    // From here env_ points at the private session bus. The launcher and every dbus-send child
    // inherit env_, so they all reach this bus and not the user's.
    sessionAddress_ = QString::fromLatin1(session_.readLine().trimmed());
    env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress_);

    launcher_.setProcessEnvironment(env_);
    // Merged channels let the launcher's stderr be quoted, up to its last 2000 bytes, if the bus
    // never answers.
    launcher_.setProcessChannelMode(QProcess::MergedChannels);
    launcher_.start(kLauncher, {QStringLiteral("--launch-immediately")});
    if (!launcher_.waitForStarted(5000)) {
        *error = QStringLiteral("the accessibility bus launcher did not start");
        return false;
    }
    // Polls org.a11y.Bus.GetAddress on the session bus for up to 15 seconds. address_ takes the
    // first string of a successful reply, and the wait ends once address_ is non-empty.
    const bool up = QTest::qWaitFor(
        [this] {
            bool ok = false;
            const QStringList said = Printed(
                Send(sessionAddress_,
                     {QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                      QStringLiteral("org.a11y.Bus.GetAddress")},
                     &ok),
                "string");
            if (ok && !said.isEmpty())
                address_ = said.first();
            return !address_.isEmpty();
        },
        15000);
    if (!up) {
        *error = QStringLiteral("no accessibility bus: %1")
                     .arg(QString::fromLocal8Bit(launcher_.readAll().right(2000)));
        return false;
    }
    return true;
}

// Takes env by value and returns it with overrides. The child program is sent to the private
// session bus and runtime folder, and Qt's Linux accessibility is forced on.
QProcessEnvironment AccessibilityBus::ProgramEnvironment(QProcessEnvironment env) const {
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress_);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // Given the accessibility bus's address directly, Qt 6.4 connects to it
    // but never turns its accessibility on; a desktop announces the bus on
    // the session bus, as here.
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    return env;
}

// Returns dbus-send's stdout whatever the outcome; ok may be null. qWaitFor keeps the event loop
// turning while the child runs, and the child is killed after 15 seconds. ok is true only for a
// finished, normal, zero-status exit.
QByteArray AccessibilityBus::Send(const QString& bus, const QStringList& arguments, bool* ok) {
    QProcess send;
    send.setProcessEnvironment(env_);
    send.start(QStringLiteral("dbus-send"),
               QStringList{QStringLiteral("--bus=") + bus, QStringLiteral("--print-reply")} +
                   arguments);
    const bool finished =
        send.waitForStarted(5000) &&
        QTest::qWaitFor([&] { return send.state() == QProcess::NotRunning; }, 15000);
    if (!finished)
        send.kill();
    if (ok)
        *ok = finished && send.exitStatus() == QProcess::NormalExit && send.exitCode() == 0;
    return send.readAllStandardOutput();
}

// Lists the names on the accessibility bus and keeps only unique names, those starting with ':'.
// It asks each one for its process id and compares the end of the reply, such as `uint32 4321`. It
// returns an empty string if no name matches pid.
QString AccessibilityBus::ServiceOf(qint64 pid) {
    const QString bus = QStringLiteral("--dest=org.freedesktop.DBus");
    for (const QString& name :
         Printed(Send(address_,
                      {bus, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ListNames")}),
                 "string")) {
        if (!name.startsWith(QLatin1Char(':')))
            continue;
        const QByteArray reply =
            Send(address_, {bus, QStringLiteral("/"),
                            QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
                            QStringLiteral("string:") + name});
        if (reply.trimmed().endsWith("uint32 " + QByteArray::number(pid)))
            return name;
    }
    return {};
}

AccessibilityBus::Object AccessibilityBus::Search(const QString& service, const QString& name) {
    // Breadth first from the application's root, a few levels deep: the
    // window and its controls.
    QStringList level{QStringLiteral("/org/a11y/atspi/accessible/root")};
    // Level 0 is the root only, so at most four levels are visited: the root, its children, and
    // two levels below. A level with no children ends the search early.
    for (int depth = 0; depth < 4 && !level.isEmpty(); ++depth) {
        QStringList next;
        for (const QString& path : level) {
            const QStringList shown =
                Printed(Send(address_, {QStringLiteral("--dest=") + service, path,
                                        QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                                        QStringLiteral("string:") + kAccessible,
                                        QStringLiteral("string:Name")}),
                        "string");
            // The root itself is never matched. A match needs the Name reply to be exactly one
            // string equal to name.
            if (depth > 0 && shown == QStringList{name})
                return {service, path};
            next << Printed(Send(address_, {QStringLiteral("--dest=") + service, path,
                                            kAccessible + QStringLiteral(".GetChildren")}),
                            "object path");
        }
        level = next;
    }
    return {};
}

// Repeats the whole lookup until it succeeds or timeoutMs passes, because the program's service
// and its objects appear only some time after launch. On timeout it returns a default Object.
AccessibilityBus::Object AccessibilityBus::Find(qint64 pid, const QString& name, int timeoutMs) {
    Object found;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            const QString service = ServiceOf(pid);
            if (!service.isEmpty())
                found = Search(service, name);
            return found.Found();
        },
        timeoutMs));
    return found;
}

bool AccessibilityBus::Press(const Object& object) {
    const QString action = QStringLiteral("org.a11y.atspi.Action");
    const QStringList names =
        Printed(Send(address_, {QStringLiteral("--dest=") + object.service, object.path,
                                action + QStringLiteral(".GetActions")}),
                "string");
    // Each action is three strings: its name, description and key binding.
    qsizetype index = -1;
    // GetActions prints three strings per action, so only every third string is a name, and string
    // i belongs to action i/3. If "Press" is string 3, DoAction is sent index 1.
    for (qsizetype i = 0; i < names.size(); i += 3) {
        if (names.at(i) == QLatin1String("Press")) {
            index = i / 3;
            break;
        }
    }
    if (index < 0)
        return false;
    bool ok = false;
    const QByteArray reply =
        Send(address_,
             {QStringLiteral("--dest=") + object.service, object.path,
              action + QStringLiteral(".DoAction"), QStringLiteral("int32:%1").arg(index)},
             &ok);
    // Success needs both a clean dbus-send exit and a reply whose last value is `boolean true`.
    return ok && reply.trimmed().endsWith("boolean true");
}

} // namespace quillora::testsupport
