#include "connection_watch.h"

namespace quillora::query {

// No state to ask here: every end counts as a close.
int WatchConnection(const QTcpSocket&) {
    return -1;
}

reply::ConnectionEnd HowEnded(int) {
    return reply::ConnectionEnd::Closed;
}

void StopWatching(int& watch) {
    watch = -1;
}

} // namespace quillora::query
