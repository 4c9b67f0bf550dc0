/*
 * Serves GET requests over plain TCP, answering each with a rate page or a 301 redirect. The
 * answer is chosen by the request's index in `plan`: past the plan's end the last entry repeats,
 * and an empty plan gives a default Answer. Each complete request head is recorded by its first
 * line and arrival time, and answered_ gets the time its answer's last byte was handed on. A
 * connection is kept for further requests only while keepAlive is set and the answers are
 * immediate. Drain runs the event loop until no connection or input is waiting.
 */
#include "support/rate_page_server.h"

#include "support/values.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace quillora::testsupport {
namespace {

// The most bytes an unfinished request head may occupy before the connection is aborted.
constexpr qsizetype kLongestHead = 16 * 1024;
// A new connection is aborted on accept while this many are still taking requests.
constexpr int kMostConnections = 32;

} // namespace

RatePageServer::RatePageServer(quint16 port, const QHostAddress& address) {
    clock_.start();
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            // Making the server the parent means unclosed sockets are deleted with it, and Drain
            // can find them with findChildren.
            socket->setParent(this);
            if (pending_.size() >= kMostConnections) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            // pending_ holds each socket's unparsed bytes; a socket absent from it takes no more
            // requests.
            pending_.insert(socket, {});
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                pending_.remove(socket);
                socket->deleteLater();
            });
        }
    });
    server_.listen(address, port);
}

QString RatePageServer::Url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(Port());
}

void RatePageServer::Read(QTcpSocket* socket) {
    const auto found = pending_.find(socket);
    if (found == pending_.end()) {
        socket->readAll(); // answered and closing: whatever else it sends is dropped
        return;
    }
    QByteArray& buffer = found.value();
    buffer += socket->readAll();
    // GETs carry no body: each head is a whole request.
    qsizetype end = -1;
    while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
        const QByteArray head = buffer.left(end);
        buffer.remove(0, end + 4);
        const int index = static_cast<int>(lines_.size());
        // For example, the head "GET /p HTTP/1.1\r\nHost: x" records "GET /p HTTP/1.1".
        lines_ << head.left(head.indexOf("\r\n") < 0 ? head.size() : head.indexOf("\r\n"));
        arrived_ << clock_.elapsed();
        answered_ << -1;
        const Answer answer = plan.isEmpty() ? Answer{} : plan.value(index, plan.last());
        // The connection ends with this answer when keep-alive is off, or when the answer is
        // delayed or never sent.
        const bool last = !keepAlive || answer.never || answer.delayMs > 0;
        emit requestReceived(lines_.last());
        // The socket is removed before answering so that Read discards anything more it sends.
        if (last)
            pending_.remove(socket);
        if (answer.never)
            return;
        if (answer.delayMs > 0) {
            QPointer<QTcpSocket> guarded(socket);
            // The QPointer turns null if the socket is deleted after disconnecting, so a late
            // timer writes nothing.
            QTimer::singleShot(answer.delayMs, this, [this, guarded, index] {
                if (guarded)
                    Respond(guarded, index, true);
            });
            return;
        }
        Respond(socket, index, last);
        if (last)
            return;
    }
    // Only bytes with no complete head remain here.
    if (buffer.size() > kLongestHead) {
        pending_.remove(socket);
        socket->abort();
    }
}

void RatePageServer::Respond(QTcpSocket* socket, int index, bool last) {
    const Answer answer = plan.isEmpty() ? Answer{} : plan.value(index, plan.last());
    const QByteArray connection =
        last ? "\r\nConnection: close\r\n\r\n" : "\r\nConnection: keep-alive\r\n\r\n";
    if (!answer.movedTo.isEmpty()) {
        // The request target's path and query, whichever form it came in.
        const QList<QByteArray> parts = lines_[index].split(' ');
        QByteArray target = parts.value(1);
        if (!target.startsWith('/')) {
            const qsizetype path = target.indexOf('/', target.indexOf("://") + 3);
            target = path < 0 ? QByteArray("/") : target.mid(path);
        }
        socket->write("HTTP/1.1 301 Moved Permanently\r\nLocation: " + answer.movedTo + target +
                      "\r\nContent-Length: 0" + connection);
    } else {
        const QByteArray body = RatePage(answer.figure);
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gbk\r\nContent-Length: " +
            QByteArray::number(body.size()) + connection + body);
    }
    // Answered once the last byte has left for the kernel, which for a long
    // page may take a few turns of the loop.
    const auto sent = [this, socket, index, last] {
        if (answered_[index] >= 0 || socket->bytesToWrite() > 0)
            return;
        answered_[index] = clock_.elapsed();
        if (last)
            socket->disconnectFromHost();
    };
    connect(socket, &QTcpSocket::bytesWritten, this, sent);
    socket->flush();
    sent();
}

void RatePageServer::Drain() {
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
