#include "support/ports.h"

#include <QTcpServer>

namespace quillora::testsupport {

quint16 UnusedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace quillora::testsupport
