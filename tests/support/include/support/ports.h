#pragma once

#include <QtGlobal>

namespace quillora::testsupport {

// A loopback port nobody listens on now, or 0 when none could be had: for a
// proxy or server that must refuse the connection, and for a program that
// cannot be told port 0 and report the one it got (the caller retries with
// another should the port be taken in between).
quint16 UnusedPort();

} // namespace quillora::testsupport
