/*
 * Asks the system for a free TCP port by having a throwaway server bind port 0 on the address, and
 * returns 0 when it cannot bind.
 */
#include "support/ports.h"

#include <QTcpServer>

namespace quillora::testsupport {

quint16 UnusedPort(const QHostAddress& address) {
    QTcpServer probe;
    if (!probe.listen(address, 0))
        return 0;
    return probe.serverPort();
}

} // namespace quillora::testsupport
