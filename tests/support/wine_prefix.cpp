/*
 * Manages a throwaway Wine prefix for tests. Create boots the build's prefix with prefix.sh and
 * copies it to path_. Environment derives every child's environment from base_, pointing at path_
 * with the proxy variables removed. Run, SetProxy, RegistryValues, Settle and Kill all start
 * processes with that environment, unless Run is given another. The destructor waits for the
 * prefix's programs, kills them if they linger, then deletes the folder. Every wait goes through
 * QTest::qWaitFor, so this thread's event loop keeps running.
 */
#include "support/wine_prefix.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace quillora::testsupport {

namespace {

QString WineTool(const QString& name) {
    const QString onPath = QStandardPaths::findExecutable(name);
    // Falls back to /usr/lib/wine/ when the tool is not on PATH.
    return onPath.isEmpty() ? QStringLiteral("/usr/lib/wine/") + name : onPath;
}

// Runs a Linux command to its end within `timeoutMs`; true when it ended
// with status 0.
bool RunToEnd(QProcess& process, const QString& program, const QStringList& arguments,
              int timeoutMs) {
    process.start(program, arguments);
    // qWaitFor keeps processing events, so servers in this process can answer while the command
    // runs.
    return process.waitForStarted(10000) &&
           QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs) &&
           process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

QString Setting(const char* name) {
    return qEnvironmentVariable(name);
}

WinePrefix::WinePrefix(QProcessEnvironment base, QString path)
    : base_(std::move(base)), path_(std::move(path)) {}

WinePrefix::~WinePrefix() {
    if (QFileInfo::exists(path_)) {
        // A failed test may leave a program running.
        if (!Settle(30000))
            Kill();
        QDir(path_).removeRecursively();
    }
}

bool WinePrefix::Create(QString* error) {
    const QString scripts = qEnvironmentVariable("QUILLORA_WINE_SCRIPTS");
    const QString built = qEnvironmentVariable("QUILLORA_WINE_PREFIX");
    QProcess boot;
    boot.setProcessChannelMode(QProcess::ForwardedChannels);
    // Booting first means the copy in path_ is an already booted prefix; five minutes are allowed.
    if (!RunToEnd(boot, scripts + QStringLiteral("/prefix.sh"), {built}, 300000)) {
        *error = QStringLiteral("the build's Wine prefix did not boot");
        return false;
    }
    QProcess copy;
    copy.setProcessChannelMode(QProcess::ForwardedChannels);
    if (!RunToEnd(copy, QStringLiteral("cp"), {QStringLiteral("-a"), built, path_}, 120000)) {
        *error = QStringLiteral("could not copy the build's Wine prefix to ") + path_;
        return false;
    }
    return true;
}

QProcessEnvironment WinePrefix::Environment() const {
    QProcessEnvironment env = base_;
    env.insert(QStringLiteral("WINEPREFIX"), path_);
    // Silences Wine's debug channels, and the overrides disable the menu builder and the mscoree
    // and mshtml libraries.
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    env.insert(QStringLiteral("WINEDLLOVERRIDES"),
               QStringLiteral("winemenubuilder.exe=d;mscoree,mshtml="));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    // Only the prefix's Internet settings may decide the proxy.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY", "WINEPATH"})
        env.remove(QString::fromLatin1(name));
    return env;
}

bool WinePrefix::SetProxy(const QString& mode, const QString& server, const QString& bypass) const {
    QProcess script;
    script.setProcessEnvironment(Environment());
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList arguments{path_, mode};
    // Empty server and bypass are left out of the script's arguments.
    if (!server.isEmpty())
        arguments << server;
    if (!bypass.isEmpty())
        arguments << bypass;
    return RunToEnd(script,
                    qEnvironmentVariable("QUILLORA_WINE_SCRIPTS") + QStringLiteral("/prefix.sh"),
                    arguments, 120000);
}

int WinePrefix::Run(const QStringList& arguments, QByteArray* output, int timeoutMs,
                    const QProcessEnvironment* env) const {
    QProcess wine;
    // A given env replaces the whole derived environment, WINEPREFIX included.
    wine.setProcessEnvironment(env ? *env : Environment());
    wine.setProcessChannelMode(QProcess::MergedChannels);
    wine.start(WineBinary(), arguments);
    const bool ended =
        wine.waitForStarted(10000) &&
        QTest::qWaitFor([&] { return wine.state() == QProcess::NotRunning; }, timeoutMs);
    if (!ended) {
        wine.kill();
        wine.waitForFinished(5000);
        // -1000 means the process did not end in time; -1001 below means it did not exit normally.
        return -1000;
    }
    if (output)
        *output = wine.readAll();
    return wine.exitStatus() == QProcess::NormalExit ? wine.exitCode() : -1001;
}

bool WinePrefix::Settle(int timeoutMs) const {
    QProcess server;
    server.setProcessEnvironment(Environment());
    // --wait returns once this prefix's wineserver has exited, which happens after its programs
    // have ended.
    server.start(WineTool(QStringLiteral("wineserver")), {QStringLiteral("--wait")});
    const bool settled =
        server.waitForStarted(5000) &&
        QTest::qWaitFor([&] { return server.state() == QProcess::NotRunning; }, timeoutMs);
    if (!settled) {
        server.kill();
        server.waitForFinished(5000);
    }
    return settled;
}

void WinePrefix::Kill() const {
    QProcess server;
    server.setProcessEnvironment(Environment());
    server.start(WineTool(QStringLiteral("wineserver")), {QStringLiteral("-k")});
    server.waitForFinished(30000);
}

QMap<QString, QString> WinePrefix::RegistryValues(const QString& key) const {
    QByteArray output;
    QMap<QString, QString> values;
    // A failed query, such as a missing key, returns an empty map.
    if (Run({QStringLiteral("reg"), QStringLiteral("query"), key}, &output) != 0)
        return values;
    // Example: "    ProxyEnable    REG_DWORD    0x0" yields the name ProxyEnable and the value
    // 0x0.
    static const QRegularExpression line(QStringLiteral("^\\s+(\\S+)\\s+REG_\\w+\\s+(.*?)\\s*$"),
                                         QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch& match : line.globalMatch(QString::fromUtf8(output)))
        values.insert(match.captured(1), match.captured(2));
    // The entry with an empty name marks that the key exists, so a key with no values still gives
    // a non-empty map.
    values.insert(QString(), QStringLiteral("(key exists)"));
    return values;
}

QSet<QString> WinePrefix::DriveFiles() const {
    const QDir drive(Drive());
    // Matches a path component named temp in any case, so "windows/Temp/x" is left out.
    static const QRegularExpression temporary(QStringLiteral("(^|/)temp(/|$)"),
                                              QRegularExpression::CaseInsensitiveOption);
    QSet<QString> files;
    QDirIterator it(drive.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Paths relative to the drive, so sets taken at different times compare directly.
        const QString file = drive.relativeFilePath(it.next());
        if (!temporary.match(file).hasMatch())
            files.insert(file);
    }
    return files;
}

QString WinePrefix::UserFolder() const {
    const QStringList users =
        QDir(Drive() + QStringLiteral("/users")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& user : users) {
        // Returns the first folder other than Public in entryList's name order, or an empty string
        // when there is none.
        if (user.compare(QStringLiteral("Public"), Qt::CaseInsensitive) != 0)
            return QStringLiteral("users/") + user;
    }
    return {};
}

QString WinePrefix::WineBinary() {
    return WineTool(QStringLiteral("wine64"));
}

} // namespace quillora::testsupport
