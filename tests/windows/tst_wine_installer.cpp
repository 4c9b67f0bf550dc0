// The Windows installer as a person's system runs it, under Wine on a real
// X desktop: silent installs for everyone and for the current user alone,
// the program started from its Start-menu shortcut with nothing but what
// the installer brought, an upgrade over an earlier version, a running
// program closed first (or, when it will not close, nothing touched), the
// uninstall, and the installer's language.
//
// A Linux program: it drives Wine and the X tools from outside. The Windows
// build's CTest runs it with these variables:
//   QUILLORA_WINE_DLL_PATH    the folders the build's DLLs come from, ":"-separated
//   QUILLORA_WINE_PREFIX      the build's Wine prefix (scripts/wine/prefix.sh)
//   QUILLORA_WINE_SCRIPTS     scripts/wine
//   QUILLORA_INSTALLER        the installer
//   QUILLORA_EARLIER_INSTALLER  the same program as an earlier version,
//                             which also installed bin/earlier-only.txt
// Each test works in a copy of the build's prefix.

#include "support/desktop_session.h"
#include "support/wine_prefix.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <memory>
#include <optional>

using namespace quillora;
using testsupport::Setting;

namespace {

// The DLL names a PE file imports, directly or delay-loaded, read from its
// import tables; nothing when the file is no PE file or a table points
// outside it.
std::optional<QStringList> PeImports(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    const auto size = static_cast<quint64>(bytes.size());
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const auto u16 = [&](quint64 at) -> std::optional<quint32> {
        if (at + 2 > size)
            return std::nullopt;
        return qFromLittleEndian<quint16>(data + at);
    };
    const auto u32 = [&](quint64 at) -> std::optional<quint32> {
        if (at + 4 > size)
            return std::nullopt;
        return qFromLittleEndian<quint32>(data + at);
    };
    if (bytes.size() < 64 || bytes.left(2) != "MZ")
        return std::nullopt;
    const quint64 pe = *u32(0x3c);
    if (bytes.mid(static_cast<qsizetype>(pe), 4) != QByteArray("PE\0\0", 4))
        return std::nullopt;
    const auto sections = u16(pe + 6);
    const auto optionalSize = u16(pe + 20);
    const quint64 optional = pe + 24;
    const auto magic = u16(optional);
    if (!sections || !optionalSize || !magic || (*magic != 0x10b && *magic != 0x20b))
        return std::nullopt;
    const quint64 directories = optional + (*magic == 0x20b ? 112 : 96);
    const quint64 sectionTable = optional + *optionalSize;

    const auto fileOffset = [&](quint32 rva) -> std::optional<quint64> {
        for (quint32 i = 0; i < *sections; ++i) {
            const quint64 header = sectionTable + 40ull * i;
            const auto virtualSize = u32(header + 8);
            const auto address = u32(header + 12);
            const auto rawSize = u32(header + 16);
            const auto rawOffset = u32(header + 20);
            if (!virtualSize || !address || !rawSize || !rawOffset)
                return std::nullopt;
            if (rva >= *address && rva < *address + std::max(*virtualSize, *rawSize))
                return *rawOffset + (rva - *address);
        }
        return std::nullopt;
    };
    const auto nameAt = [&](quint32 rva) -> std::optional<QString> {
        const auto at = fileOffset(rva);
        if (!at || *at >= size)
            return std::nullopt;
        const qsizetype end = bytes.indexOf('\0', static_cast<qsizetype>(*at));
        if (end < 0)
            return std::nullopt;
        return QString::fromLatin1(
            bytes.mid(static_cast<qsizetype>(*at), end - static_cast<qsizetype>(*at)));
    };

    QStringList names;
    // The import table (directory 1): 20-byte entries, the name's address
    // at 12; the delay-load table (directory 13): 32-byte entries, at 4.
    struct Table {
        int directory;
        quint64 entrySize;
        quint64 nameField;
    };
    for (const Table table : {Table{1, 20, 12}, Table{13, 32, 4}}) {
        const auto rva = u32(directories + 8ull * table.directory);
        if (!rva)
            return std::nullopt;
        if (*rva == 0)
            continue;
        const auto start = fileOffset(*rva);
        if (!start)
            return std::nullopt;
        for (quint64 entry = *start;; entry += table.entrySize) {
            const auto nameRva = u32(entry + table.nameField);
            if (!nameRva)
                return std::nullopt;
            if (*nameRva == 0)
                break;
            const auto name = nameAt(*nameRva);
            if (!name)
                return std::nullopt;
            names << *name;
        }
    }
    return names;
}

// Wine's own console, a real Windows program (the prefix holds only
// placeholders that load it by their name).
QString WineConsole() {
    for (const char* folder :
         {"/usr/lib/x86_64-linux-gnu/wine", "/usr/lib64/wine", "/usr/lib/wine"}) {
        const QString path =
            QString::fromLatin1(folder) + QStringLiteral("/x86_64-windows/cmd.exe");
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

QString Joined(const QSet<QString>& names) {
    QStringList list(names.begin(), names.end());
    list.sort();
    return list.join(u'\n');
}

// Where one install mode puts things: folders relative to the C: drive.
struct Place {
    QString folder;
    QString windowsFolder;
    QString root;
    QString otherRoot;
    QString startMenu;
};

QString ToWindows(const QString& relative) {
    return QStringLiteral("C:\\") + QString(relative).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QString EntryKey(const QString& root) {
    return root +
           QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillora");
}

} // namespace

class WineInstallerTest final : public QObject {
    Q_OBJECT

private:
    testsupport::DesktopSession desktop_;
    QTemporaryDir work_{QDir::current().absoluteFilePath(QStringLiteral("wine-installer-XXXXXX"))};
    std::unique_ptr<testsupport::WinePrefix> prefix_;

    Place ForEveryone() const {
        const QString folder = QStringLiteral("Program Files/Quillora");
        return {folder, ToWindows(folder), QStringLiteral("HKLM"), QStringLiteral("HKCU"),
                QStringLiteral("ProgramData/Microsoft/Windows/Start Menu/Programs/Quillora")};
    }

    // The user's own programs folder, %LOCALAPPDATA%\Programs.
    Place ForCurrentUser() const {
        const QString user = prefix_->UserFolder();
        const QString folder = user + QStringLiteral("/AppData/Local/Programs/Quillora");
        return {folder, ToWindows(folder), QStringLiteral("HKCU"), QStringLiteral("HKLM"),
                user + QStringLiteral("/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/"
                                      "Quillora")};
    }

    QString Local(const QString& relative) const {
        return prefix_->Drive() + QLatin1Char('/') + relative;
    }

    // Runs an installer or uninstaller silently and waits for everything it
    // started; its exit status.
    int RunSilently(const QString& program, QStringList arguments) {
        arguments.prepend(program);
        const int status = prefix_->Run(arguments);
        prefix_->Settle();
        return status;
    }

    // The install of `version` at `place`: its files, its one program-list
    // entry and its shortcut.
    void VerifyInstalled(const Place& place, const QString& version) {
        for (const char* file :
             {"bin/quillora.exe", "bin/Qt6Core.dll", "bin/platforms/qwindows.dll",
              "bin/styles/qwindowsvistastyle.dll", "bin/tls/qschannelbackend.dll", "Uninstall.exe"})
            QVERIFY2(
                QFileInfo::exists(Local(place.folder) + QLatin1Char('/') + QLatin1String(file)),
                file);
        QVERIFY(QFileInfo::exists(Local(place.startMenu) + QStringLiteral("/Quillora.lnk")));

        const QMap<QString, QString> listed = prefix_->RegistryValues(EntryKey(place.root));
        QCOMPARE(listed.value(QStringLiteral("DisplayName")), QStringLiteral("Quillora"));
        QCOMPARE(listed.value(QStringLiteral("DisplayVersion")), version);
        QCOMPARE(listed.value(QStringLiteral("Publisher")), QStringLiteral("Ostrevin"));
        QCOMPARE(listed.value(QStringLiteral("InstallLocation")), place.windowsFolder);
        QCOMPARE(listed.value(QStringLiteral("UninstallString")),
                 QLatin1Char('"') + place.windowsFolder + QStringLiteral("\\Uninstall.exe\""));
        QCOMPARE(listed.value(QStringLiteral("QuietUninstallString")),
                 QLatin1Char('"') + place.windowsFolder + QStringLiteral("\\Uninstall.exe\" /S"));
        QCOMPARE(listed.value(QStringLiteral("DisplayIcon")),
                 place.windowsFolder + QStringLiteral("\\bin\\quillora.exe"));
        QVERIFY2(prefix_->RegistryValues(EntryKey(place.otherRoot)).isEmpty(),
                 "a second entry in the other program list");
    }

    // Every DLL that an installed program or plugin imports is in the
    // program's folder or one of Windows' own (the prefix's system32, or an
    // API set, and not one the build provides), and
    // every DLL in the program's folder is imported by something installed.
    void VerifyShippedDlls(const Place& place) {
        const QDir bin(Local(place.folder) + QStringLiteral("/bin"));
        QSet<QString> system;
        for (const QString& name :
             QDir(prefix_->Drive() + QStringLiteral("/windows/system32")).entryList(QDir::Files))
            system.insert(name.toLower());
        // Wine brings DLLs of its own that Windows lacks (zlib1.dll among
        // them): one found in the folders the build took its DLLs from is
        // never Windows' own.
        QSet<QString> fromTheBuild;
        for (const QString& dir :
             Setting("QUILLORA_WINE_DLL_PATH").split(u':', Qt::SkipEmptyParts)) {
            for (const QString& name : QDir(dir).entryList({QStringLiteral("*.dll")}, QDir::Files))
                fromTheBuild.insert(name.toLower());
        }
        QVERIFY(fromTheBuild.contains(QStringLiteral("qt6core.dll")));
        QSet<QString> shipped;
        for (const QString& name : bin.entryList({QStringLiteral("*.dll")}, QDir::Files))
            shipped.insert(name.toLower());

        // API sets: names Windows itself maps to its DLLs, never files.
        static const QRegularExpression apiSet(QStringLiteral("^(api|ext)-ms-"),
                                               QRegularExpression::CaseInsensitiveOption);
        QSet<QString> imported;
        QStringList missing;
        QDirIterator it(bin.path(), {QStringLiteral("*.dll"), QStringLiteral("*.exe")}, QDir::Files,
                        QDirIterator::Subdirectories);
        int read = 0;
        while (it.hasNext()) {
            const QString file = it.next();
            const std::optional<QStringList> imports = PeImports(file);
            QVERIFY2(imports, qPrintable(file + QStringLiteral(" is no readable PE file")));
            ++read;
            for (const QString& name : *imports) {
                imported.insert(name.toLower());
                const QString key = name.toLower();
                const bool windowsOwn = !fromTheBuild.contains(key) &&
                                        (system.contains(key) || apiSet.match(name).hasMatch());
                if (!shipped.contains(key) && !windowsOwn)
                    missing << bin.relativeFilePath(file) + QStringLiteral(" imports ") + name;
            }
        }
        QVERIFY(read > 1);
        QVERIFY2(imported.contains(QStringLiteral("qt6core.dll")),
                 "the import tables were not read");
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
        const QSet<QString> unused = shipped - imported;
        QVERIFY2(unused.isEmpty(),
                 qPrintable(QStringLiteral("shipped, imported by nothing:\n") + Joined(unused)));
    }

    // Starts the installed program from its Start-menu shortcut, as the
    // Start menu does; the window's id, or empty.
    QString StartFromShortcut(QProcess& program, const Place& place) {
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.setProcessEnvironment(prefix_->Environment());
        program.start(testsupport::WinePrefix::WineBinary(),
                      {QStringLiteral("start"), QStringLiteral("/wait"),
                       ToWindows(place.startMenu + QStringLiteral("/Quillora.lnk"))});
        return desktop_.WaitForWindow(QStringLiteral("Quillora"), 60000);
    }

    void Uninstall(const Place& place) {
        QCOMPARE(RunSilently(Local(place.folder) + QStringLiteral("/Uninstall.exe"),
                             {QStringLiteral("/S")}),
                 0);
    }

    // Nothing of an install is left: no file, no program-list entry in
    // either list. The user's programs folder, which Windows knows as a
    // folder of its own, stays once made, as it does on Windows.
    void VerifyNothingLeft(const QSet<QString>& before) {
        QSet<QString> left = prefix_->DriveFiles() - before;
        left.remove(prefix_->UserFolder() + QStringLiteral("/AppData/Local/Programs"));
        QVERIFY2(left.isEmpty(), qPrintable(Joined(left)));
        QVERIFY(prefix_->RegistryValues(EntryKey(QStringLiteral("HKLM"))).isEmpty());
        QVERIFY(prefix_->RegistryValues(EntryKey(QStringLiteral("HKCU"))).isEmpty());
        QVERIFY(prefix_->RegistryValues(QStringLiteral("HKLM\\Software\\Ostrevin")).isEmpty());
        QVERIFY(prefix_->RegistryValues(QStringLiteral("HKCU\\Software\\Ostrevin")).isEmpty());
    }

private slots:
    void initTestCase() {
        for (const char* name : {"QUILLORA_WINE_PREFIX", "QUILLORA_WINE_SCRIPTS",
                                 "QUILLORA_INSTALLER", "QUILLORA_EARLIER_INSTALLER"})
            QVERIFY2(QFileInfo::exists(Setting(name)), name);
        QVERIFY(work_.isValid());
        QString error;
        QVERIFY2(desktop_.Start(&error), qPrintable(error));
    }

    void init() {
        QString name = QString::fromLatin1(QTest::currentTestFunction());
        if (QTest::currentDataTag())
            name += QLatin1Char('-') + QString::fromLatin1(QTest::currentDataTag());
        name.replace(QLatin1Char(' '), QLatin1Char('-'));
        prefix_ =
            std::make_unique<testsupport::WinePrefix>(desktop_.Environment(), work_.filePath(name));
        QString error;
        QVERIFY2(prefix_->Create(&error), qPrintable(error));
    }

    void cleanup() { prefix_.reset(); }

    void installRunUninstall_data() {
        QTest::addColumn<QStringList>("switches");
        QTest::addColumn<bool>("perUser");
        // An administrator, as Wine's user is, gets an install for everyone
        // unless asked otherwise.
        QTest::newRow("for everyone") << QStringList{QStringLiteral("/S")} << false;
        QTest::newRow("for the current user")
            << QStringList{QStringLiteral("/S"), QStringLiteral("/CurrentUser")} << true;
    }

    // Installed silently, the program starts from its Start-menu shortcut
    // with nothing but what the installer brought, is listed in one program
    // list, and is gone without a trace once uninstalled.
    void installRunUninstall() {
        QFETCH(QStringList, switches);
        QFETCH(bool, perUser);
        const Place place = perUser ? ForCurrentUser() : ForEveryone();
        const QSet<QString> before = prefix_->DriveFiles();

        QCOMPARE(RunSilently(Setting("QUILLORA_INSTALLER"), switches), 0);
        VerifyInstalled(place, QStringLiteral("1.0.0.0"));
        if (QTest::currentTestFailed())
            return;
        VerifyShippedDlls(place);
        if (QTest::currentTestFailed())
            return;

        QProcess program;
        const QString window = StartFromShortcut(program, place);
        QVERIFY2(!window.isEmpty(), "the installed program showed no window");
        desktop_.Tool(QStringLiteral("wmctrl"), {QStringLiteral("-c"), QStringLiteral("Quillora")});
        QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 20000);
        QCOMPARE(program.exitCode(), 0);

        Uninstall(place);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(!QFileInfo::exists(Local(place.folder)), "the program's folder is left");
        VerifyNothingLeft(before);
        if (QTest::currentTestFailed())
            return;
    }

    // An earlier version installed for the current user, then this one with
    // no more than /S: the same place, one entry with the new version, and
    // none of the earlier version's files that this one does not bring.
    void upgradeReplacesTheEarlierVersion() {
        const Place place = ForCurrentUser();
        const QSet<QString> before = prefix_->DriveFiles();
        QCOMPARE(RunSilently(Setting("QUILLORA_EARLIER_INSTALLER"),
                             {QStringLiteral("/S"), QStringLiteral("/CurrentUser")}),
                 0);
        const QString earlierOnly = Local(place.folder) + QStringLiteral("/bin/earlier-only.txt");
        QVERIFY(QFileInfo::exists(earlierOnly));
        QCOMPARE(
            prefix_->RegistryValues(EntryKey(place.root)).value(QStringLiteral("DisplayVersion")),
            QStringLiteral("0.9.0.0"));

        QCOMPARE(RunSilently(Setting("QUILLORA_INSTALLER"), {QStringLiteral("/S")}), 0);
        VerifyInstalled(place, QStringLiteral("1.0.0.0"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(!QFileInfo::exists(earlierOnly), "the earlier version's file is left");
        QVERIFY2(!QFileInfo::exists(Local(ForEveryone().folder)), "a second install for everyone");

        Uninstall(place);
        if (QTest::currentTestFailed())
            return;
        VerifyNothingLeft(before);
        if (QTest::currentTestFailed())
            return;
    }

    // A running program is closed as its close button would, by the
    // installer over it and by the uninstaller, and ends normally.
    void closesTheRunningProgram() {
        const Place place = ForCurrentUser();
        const QSet<QString> before = prefix_->DriveFiles();
        const QStringList perUser{QStringLiteral("/S"), QStringLiteral("/CurrentUser")};
        QCOMPARE(RunSilently(Setting("QUILLORA_INSTALLER"), perUser), 0);

        QProcess program;
        QVERIFY2(!StartFromShortcut(program, place).isEmpty(), "no window");
        QCOMPARE(RunSilently(Setting("QUILLORA_INSTALLER"), perUser), 0);
        QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 20000);
        QCOMPARE(program.exitCode(), 0);
        VerifyInstalled(place, QStringLiteral("1.0.0.0"));
        if (QTest::currentTestFailed())
            return;

        QProcess again;
        QVERIFY2(!StartFromShortcut(again, place).isEmpty(), "no window after the reinstall");
        Uninstall(place);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(again.state() == QProcess::NotRunning, 20000);
        QCOMPARE(again.exitCode(), 0);
        VerifyNothingLeft(before);
        if (QTest::currentTestFailed())
            return;
    }

    // A program in the install's place that does not close when asked (a
    // console program waiting for a key): installer and uninstaller give up
    // with status 2 and leave every file and the entry as they were.
    void refusesWhenTheProgramWillNotClose() {
        const Place place = ForCurrentUser();
        QVERIFY2(!place.windowsFolder.contains(QLatin1Char(' ')),
                 "_?= takes a folder without spaces");
        QCOMPARE(RunSilently(Setting("QUILLORA_INSTALLER"),
                             {QStringLiteral("/S"), QStringLiteral("/CurrentUser")}),
                 0);
        const QString program = Local(place.folder) + QStringLiteral("/bin/quillora.exe");
        const QString console = WineConsole();
        QVERIFY2(!console.isEmpty(), "Wine's cmd.exe not found");
        QVERIFY(QFile::remove(program));
        QVERIFY(QFile::copy(console, program));
        const QSet<QString> installed = prefix_->DriveFiles();
        const QMap<QString, QString> entry = prefix_->RegistryValues(EntryKey(place.root));

        QProcess waiting;
        waiting.setProcessEnvironment(prefix_->Environment());
        waiting.start(testsupport::WinePrefix::WineBinary(),
                      {place.windowsFolder + QStringLiteral("\\bin\\quillora.exe"),
                       QStringLiteral("/c"), QStringLiteral("pause")});
        const auto end = qScopeGuard([&] {
            waiting.closeWriteChannel();
            if (!waiting.waitForFinished(20000))
                waiting.kill();
        });
        // It waits for a key once it has said so; its input stays open.
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += waiting.readAllStandardOutput()).contains("Press"),
                                 30000);

        // In place (_?=), the uninstaller's own status comes back.
        QCOMPARE(prefix_->Run({Local(place.folder) + QStringLiteral("/Uninstall.exe"),
                               QStringLiteral("/S"), QStringLiteral("_?=") + place.windowsFolder}),
                 2);
        // Not waiting for the prefix to settle: the program stays.
        QCOMPARE(prefix_->Run({Setting("QUILLORA_INSTALLER"), QStringLiteral("/S")}), 2);
        const QSet<QString> now = prefix_->DriveFiles();
        QVERIFY2(now == installed,
                 qPrintable(QStringLiteral("added:\n") + Joined(now - installed) +
                            QStringLiteral("\nremoved:\n") + Joined(installed - now)));
        QVERIFY(QFile(program).size() == QFile(console).size());
        QCOMPARE(prefix_->RegistryValues(EntryKey(place.root)), entry);
    }

    void followsTheSystemLanguage_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("title");
        QTest::newRow("Chinese") << QStringLiteral("zh_CN.UTF-8")
                                 << QStringLiteral("Quillora 安装");
        QTest::newRow("English") << QStringLiteral("en_US.UTF-8")
                                 << QStringLiteral("Quillora Setup");
    }

    // The installer's window speaks the system's language.
    void followsTheSystemLanguage() {
        QFETCH(QString, locale);
        QFETCH(QString, title);
        QProcessEnvironment env = prefix_->Environment();
        env.insert(QStringLiteral("LANG"), locale);
        env.insert(QStringLiteral("LC_ALL"), locale);
        QProcess installer;
        installer.setProcessEnvironment(env);
        installer.start(testsupport::WinePrefix::WineBinary(), {Setting("QUILLORA_INSTALLER")});
        const auto end = qScopeGuard([&] {
            prefix_->Kill();
            installer.waitForFinished(20000);
        });
        // xdotool matches only ASCII titles: the names of the windows
        // whose title starts so are read whole.
        QStringList titles;
        const auto shown = [&] {
            titles.clear();
            const QString windows = QString::fromLatin1(
                desktop_.Tool(QStringLiteral("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--name"), QStringLiteral("^Quillora")}));
            for (const QString& window : windows.split(u'\n', Qt::SkipEmptyParts))
                titles << QString::fromUtf8(
                              desktop_.Tool(QStringLiteral("xdotool"),
                                            {QStringLiteral("getwindowname"), window}))
                              .trimmed();
            return titles.contains(title);
        };
        QVERIFY2(QTest::qWaitFor(shown, 60000),
                 qPrintable(QStringLiteral("windows shown: ") + titles.join(u'|')));
    }
};

QTEST_GUILESS_MAIN(WineInstallerTest)
#include "tst_wine_installer.moc"
