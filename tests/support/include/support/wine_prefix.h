#pragma once

// A Wine prefix of one test's own, copied from the Windows build's booted
// prefix, and the Windows programs a test runs in it. What a test installs
// or sets there reaches no other test.
//
// The Windows build's CTest names the build's prefix in
// QUILLORA_WINE_PREFIX and the prefix script's folder in
// QUILLORA_WINE_SCRIPTS.

#include <QByteArray>
#include <QMap>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>

namespace quillora::testsupport {

// One of the settings the Windows build's CTest hands a test in its
// environment (QUILLORA_WINDOWS_PROGRAM, QUILLORA_WINE_PREFIX, ...); empty
// when it is not set.
QString Setting(const char* name);

class WinePrefix final {
public:
    // `base`: the environment the programs run in (a desktop's); `path`:
    // where this prefix goes.
    WinePrefix(QProcessEnvironment base, QString path);
    // Waits for the prefix's programs to end, then removes it.
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    // Boots the build's prefix if that has not been done, and copies it.
    bool Create(QString* error);

    const QString& Path() const { return path_; }
    // The prefix's C: drive, as a Linux path.
    QString Drive() const { return path_ + QStringLiteral("/drive_c"); }

    // The environment for anything run in this prefix.
    QProcessEnvironment Environment() const;

    // Points the prefix's Internet settings at `server` (a server list:
    // "HOST:PORT", "http=[::1]:8080;...") with mode "proxy", bypassing it
    // for the addresses of `bypass`; at the proxy script at URL `server`
    // with mode "script"; or sends its HTTP straight out with "direct".
    // True when the settings were written.
    bool SetProxy(const QString& mode, const QString& server = {},
                  const QString& bypass = {}) const;

    // Runs a Wine command to its end; its exit status, or -1000 when it did
    // not end in time.
    int Run(const QStringList& arguments, QByteArray* output = nullptr, int timeoutMs = 120000,
            const QProcessEnvironment* env = nullptr) const;

    // Waits until every program of the prefix has ended (an NSIS
    // uninstaller starts a copy of itself and returns at once).
    bool Settle(int timeoutMs = 120000) const;
    // Ends every program of the prefix at once.
    void Kill() const;

    // A registry key's values as `reg query` lists them, or nothing when
    // the key does not exist.
    QMap<QString, QString> RegistryValues(const QString& key) const;

    // Files and folders of the C: drive, relative to it, leaving out the
    // temporary folders (an uninstaller leaves its own copy there, as on
    // Windows, until the next start of the system).
    QSet<QString> DriveFiles() const;

    // The user's own folder on the C: drive ("users/<name>"), relative to it.
    QString UserFolder() const;

    static QString WineBinary();

private:
    QProcessEnvironment base_;
    QString path_;
};

} // namespace quillora::testsupport
