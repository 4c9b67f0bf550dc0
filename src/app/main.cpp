#include "quillora/query.h"
#include "quillora/runtime.h"
#include "quillora/window.h"

#include <QApplication>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// A message the toolkit gave while the application object was being built,
// held back until it is known whether a window can be shown at all.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

QList<HeldMessage>& Held() {
    static QList<HeldMessage> held;
    return held;
}

QStringList PluginsNamed(const QString& pattern) {
    QStringList names;
    const QRegularExpression expression(pattern);
    for (const HeldMessage& message : Held()) {
        const QRegularExpressionMatch match = expression.match(message.text);
        if (match.hasMatch())
            names << match.captured(1);
    }
    return names;
}

QString Variable(const char* name) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QStringLiteral("%1 unset").arg(QLatin1String(name))
                           : QStringLiteral("%1=%2").arg(QLatin1String(name), value);
}

// One line that says what to set, from what the toolkit said on the way to
// giving up.
QString NoWindowLine(const QString& fatal) {
    const QString head = QStringLiteral("quillora: cannot show the window: ");
    const QStringList missing =
        PluginsNamed(QStringLiteral("Could not find the Qt platform plugin \"([^\"]*)\""));
    const QStringList failed =
        PluginsNamed(QStringLiteral("Could not load the Qt platform plugin \"([^\"]*)\""));
    if (!missing.isEmpty() && failed.isEmpty()) {
        const QString installed =
            QRegularExpression(QStringLiteral("Available platform plugins are: ([^\n]*)\\."))
                .match(fatal)
                .captured(1);
        return head +
               QStringLiteral("there is no Qt platform plugin \"%1\"; set QT_QPA_PLATFORM to one "
                              "that is installed (%2) or leave it unset.")
                   .arg(missing.join(QStringLiteral("\", \"")), installed);
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return head + QStringLiteral("there is no display (DISPLAY and WAYLAND_DISPLAY are "
                                     "unset); set DISPLAY for X11 or WAYLAND_DISPLAY for Wayland.");
    return head + QStringLiteral("no display answers (%1, %2; tried: %3); set DISPLAY or "
                                 "WAYLAND_DISPLAY to a running display.")
                      .arg(Variable("DISPLAY"), Variable("WAYLAND_DISPLAY"),
                           failed.join(QStringLiteral(", ")));
}

// Without a display the toolkit ends the process with abort() and a core
// dump. Not being able to build the window is a fatal condition all the
// same, with the status every fatal condition has, but the error box needs
// the display that is missing: one line on standard error has to do.
void WhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", NoWindowLine(text).toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(-1);
    }
    Held().append({type, QByteArray(context.category), text});
}

} // namespace

int main(int argc, char* argv[]) {
    const QtMessageHandler previous = qInstallMessageHandler(WhileStarting);
    QApplication application(argc, argv);
    qInstallMessageHandler(previous);
    // The window can be shown: whatever the toolkit said on the way still
    // goes out as it would have.
    for (const HeldMessage& message : std::exchange(Held(), {})) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
    quillora::window::SetUpApplication(application);
    const int status = quillora::runtime::StartProgram(quillora::window::QuilloraProgram());
    // The proxy library the warm-up loaded is freed here, after its reading
    // thread has ended. A reading still running (a PAC file slow to come)
    // holds it: then nothing is freed, and the process ends at once, before
    // the libraries' own teardown could pull code from under that reading.
    if (!quillora::query::Finish()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    // Qt 6.4's Wayland client can leave its event thread waiting for a read
    // the main thread prepared and never made; tearing the application down
    // then waits for that thread forever, and a closed window leaves a
    // process behind. The program's own end has run by now and nothing is
    // left to save, so on Wayland the process ends here.
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
