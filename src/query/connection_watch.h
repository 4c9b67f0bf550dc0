#pragma once

// How a connection ended, as the kernel saw it. The socket layer reads a
// reset as an orderly close (both come as "remote host closed") and lets go
// of its descriptor on the spot. A duplicate taken once connected still
// shows what the connection went through where the platform can tell; where
// it cannot, every end counts as a close, as the socket layer has it.

#include "quillora/reply.h"

class QTcpSocket;

namespace quillora::query {

// A second handle on the connection of a connected socket, or -1 where there
// is no descriptor to duplicate (some proxies) or no such state to ask.
int WatchConnection(const QTcpSocket& socket);
// How the watched connection ended; Closed when it cannot be told.
reply::ConnectionEnd HowEnded(int watch);
// Lets go of the handle and sets it to -1.
void StopWatching(int& watch);

} // namespace quillora::query
