/*
 * A loopback HTTP server for tests that records each request's first line and arrival time, then
 * answers after a planned delay with a small HTML page carrying a figure. Read collects a socket's
 * bytes until the request head ends. It then chooses the plan entry at that request's index,
 * falling back to the plan's last entry, or to a default Answer when the plan is empty. Respond
 * sends the page, stamps answered_ and closes the connection. Drain pumps the event loop until
 * nothing waits.
 */
#include "support/rate_proxy.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace quillora::testsupport {

// Started first, so arrival and answer stamps are milliseconds since construction.
RateProxy::RateProxy() {
    clock_.start();
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            // Parenting to the proxy lets Drain find every socket through findChildren.
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // Port 0 lets the system choose a free port, which Url reads back through Port.
    server_.listen(QHostAddress::LocalHost, 0);
}

QString RateProxy::Url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(Port());
}

void RateProxy::Read(QTcpSocket* socket) {
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    if (!buffer.contains("\r\n\r\n"))
        return;
    // lines_, arrived_ and answered_ grow together, so index addresses all three. Example: with a
    // two-entry plan, the third request (index 2) gets plan.last().
    const int index = static_cast<int>(lines_.size());
    lines_ << buffer.left(buffer.indexOf("\r\n"));
    arrived_ << clock_.elapsed();
    // Stays -1 until Respond runs, and stays -1 for good when the answer is never.
    answered_ << -1;
    pending_.remove(socket);
    const Answer answer = plan.isEmpty() ? Answer{} : plan.value(index, plan.last());
    emit requestReceived();
    if (answer.never)
        return;
    // The socket may disconnect and be deleted before the timer fires; the QPointer is then null
    // and no reply is sent.
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(answer.delayMs, this, [this, guarded, index] {
        if (guarded)
            Respond(guarded, index);
    });
}

void RateProxy::Respond(QTcpSocket* socket, int index) {
    // Recomputes from index the same answer Read chose.
    const Answer answer = plan.isEmpty() ? Answer{} : plan.value(index, plan.last());
    const QByteArray body =
        "<html><script>var num2 = numFormat(" + answer.figure + ");</script></html>";
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gbk\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->flush();
    answered_[index] = clock_.elapsed();
    socket->disconnectFromHost();
}

void RateProxy::Drain() {
    // Until a pass finds nothing new: pending connections accepted, bytes
    // read.
    for (int pass = 0; pass < 100; ++pass) {
        QCoreApplication::processEvents();
        bool waiting = server_.hasPendingConnections();
        for (QTcpSocket* socket : findChildren<QTcpSocket*>())
            waiting = waiting || socket->bytesAvailable() > 0 || socket->waitForReadyRead(0);
        if (!waiting)
            return;
    }
}

} // namespace quillora::testsupport
