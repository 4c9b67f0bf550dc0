/*
 * Moves the test process into network and mount namespaces of its own and, once there, binds
 * generated hosts files over /etc/hosts that send chosen names to 127.0.0.1. EnterFromMain runs
 * its steps in order and records, in file-scope state, either success or the message of the first
 * step that failed. Entered and MapToLoopback read that state, so a mapping is refused with that
 * message until entering has succeeded.
 */
#include "support/isolated_network.h"

#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillora::testsupport {
namespace {

bool entered = false;
// Kept until EnterFromMain runs, so a test that asks before that call learns that no namespace was
// requested.
QString reason = QStringLiteral("the network namespace was not asked for");

// Reads errno at the moment it is called, so it must come straight after the failing system call.
QString Errno(const char* what) {
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// A new network namespace has its loopback interface down.
bool LoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first so that setting UP and RUNNING keeps every other flag the interface
    // already has.
    bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        ok = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    close(fd);
    return ok;
}

} // namespace

void IsolatedNetwork::EnterFromMain() {
    if (geteuid() != 0) {
        reason = QStringLiteral("needs root for a network namespace of its own; skipped so that "
                                "nothing can reach or look up the real rate service");
        return;
    }
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        reason = Errno("unshare(CLONE_NEWNET | CLONE_NEWNS)");
        return;
    }
    // Mounts made from here on stay in this namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        reason = Errno("making / private");
        return;
    }
    // With lo still down, nothing could connect to the loopback servers the tests start.
    if (!LoopbackUp()) {
        reason = Errno("bringing lo up");
        return;
    }
    entered = true;
    reason.clear();
}

bool IsolatedNetwork::Entered(QString* why) {
    if (!entered && why != nullptr) {
        *why = reason;
    }
    return entered;
}

bool IsolatedNetwork::MapToLoopback(const QStringList& hosts, QString* error) {
    if (!Entered(error)) {
        return false;
    }
    // The mount holds the file; the folder can go once it is in place.
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("hosts"));
    QFile file(path);
    QByteArray content = "127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n";
    for (const QString& host : hosts) {
        content += "127.0.0.1\t" + host.toLatin1() + '\n';
    }
    // The flush is checked so that a short write fails here, before the file is mounted.
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(content) != content.size() || !file.flush()) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    file.close();
    // Mounted over whatever is there, an earlier mapping included; the
    // newest mount is the one seen.
    if (mount(QFile::encodeName(path).constData(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
        *error = Errno("binding the hosts file over /etc/hosts");
        return false;
    }
    return true;
}

} // namespace quillora::testsupport
