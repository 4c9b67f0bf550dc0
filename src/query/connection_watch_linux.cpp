#include "connection_watch.h"

#include <QTcpSocket>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillora::query {

// A close leaves the duplicate half open (CLOSE_WAIT), a reset tears the
// connection down (CLOSE).
int WatchConnection(const QTcpSocket& socket) {
    const auto descriptor = static_cast<int>(socket.socketDescriptor());
    return descriptor < 0 ? -1 : fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
}

reply::ConnectionEnd HowEnded(int watch) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (watch >= 0 && getsockopt(watch, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
        info.tcpi_state == TCP_CLOSE) {
        return reply::ConnectionEnd::Broken;
    }
    return reply::ConnectionEnd::Closed;
}

void StopWatching(int& watch) {
    if (watch >= 0) {
        close(watch);
    }
    watch = -1;
}

} // namespace quillora::query
