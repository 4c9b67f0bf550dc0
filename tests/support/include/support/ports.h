#pragma once

#include <QHostAddress>
#include <QtGlobal>

namespace quillora::testsupport {

// A port on a loopback `address` nobody listens on now, or 0 when none could be had: for a
// proxy or server that must refuse the connection, and for a program that
// cannot be told port 0 and report the one it got (the caller retries with
// another should the port be taken in between).
quint16 UnusedPort(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));

} // namespace quillora::testsupport
