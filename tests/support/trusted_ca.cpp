/*
 * Makes a CA trusted inside the isolated network by copying the system certificate folder into a
 * temporary one and adding the CA there. It is added three ways: as a PEM file, as a
 * subject-hash-named link, and appended to the bundle. The copy is then bind-mounted over
 * /etc/ssl/certs. Each step sets error and returns false on failure, so nothing is mounted unless
 * every earlier step succeeded.
 */
#include "support/trusted_ca.h"

#include "support/isolated_network.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/mount.h>

namespace quillora::testsupport {
namespace {

constexpr int kToolMs = 30000;
const QString kSystemCerts = QStringLiteral("/etc/ssl/certs");

// The input goes in only if the process started. ok holds only for a normal exit with code 0, each
// wait allowing kToolMs. The result joins stdout and stderr.
QByteArray Run(const QString& program, const QStringList& arguments, const QByteArray& input,
               bool* ok) {
    QProcess process;
    process.start(program, arguments);
    if (process.waitForStarted(kToolMs)) {
        process.write(input);
        process.closeWriteChannel();
    }
    *ok = process.waitForFinished(kToolMs) && process.exitStatus() == QProcess::NormalExit &&
          process.exitCode() == 0;
    return process.readAllStandardOutput() + process.readAllStandardError();
}

} // namespace

bool TrustInThisNamespace(const QByteArray& caPem, QString* error) {
    if (!IsolatedNetwork::Entered(error)) {
        return false;
    }
    // Kept for the life of the process: the mount shows this folder.
    static std::unique_ptr<QTemporaryDir> copy;
    // Replacing the pointer destroys any earlier QTemporaryDir, which by default removes its
    // folder.
    copy = std::make_unique<QTemporaryDir>();
    bool ok = copy->isValid();
    const QByteArray copied =
        ok ? Run(QStringLiteral("cp"),
                 {QStringLiteral("-a"), kSystemCerts + QStringLiteral("/."), copy->path()}, {}, &ok)
           : QByteArray();
    if (!ok) {
        *error =
            QStringLiteral("cannot copy %1: %2").arg(kSystemCerts, QString::fromLocal8Bit(copied));
        return false;
    }
    // OpenSSL finds a CA in a folder by the hash of its subject.
    const QByteArray hash =
        Run(QStringLiteral("openssl"),
            {QStringLiteral("x509"), QStringLiteral("-hash"), QStringLiteral("-noout")}, caPem, &ok)
            .trimmed();
    if (!ok || hash.isEmpty()) {
        *error = QStringLiteral("openssl x509 -hash: ") + QString::fromLocal8Bit(hash);
        return false;
    }
    const QString file = copy->filePath(QStringLiteral("quillora-test-ca.pem"));
    QFile pem(file);
    QFile bundle(copy->filePath(QStringLiteral("ca-certificates.crt")));
    // Example: if hash.0 already exists (a system CA with the same subject hash), hash.1, then
    // hash.2, and so on are tried.
    QString link = copy->filePath(QString::fromLatin1(hash) + QStringLiteral(".0"));
    for (int n = 1; QFile::exists(link); ++n) {
        link = copy->filePath(QString::fromLatin1(hash) + u'.' + QString::number(n));
    }
    // The link target is relative, so it resolves inside whichever folder it is seen through,
    // including after the mount.
    if (!pem.open(QIODevice::WriteOnly) || pem.write(caPem) != caPem.size() || !pem.flush() ||
        !QFile::link(QStringLiteral("quillora-test-ca.pem"), link) ||
        !bundle.open(QIODevice::Append) || bundle.write('\n' + caPem) != caPem.size() + 1 ||
        !bundle.flush()) {
        *error = QStringLiteral("cannot add the CA to the copy in %1").arg(copy->path());
        return false;
    }
    // Gives the copy the system folder's permissions, so it reads the same once mounted.
    QFile::setPermissions(copy->path(), QFile::permissions(kSystemCerts));
    if (mount(QFile::encodeName(copy->path()).constData(), "/etc/ssl/certs", nullptr, MS_BIND,
              nullptr) != 0) {
        *error = QStringLiteral("binding over %1: %2")
                     .arg(kSystemCerts, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

} // namespace quillora::testsupport
