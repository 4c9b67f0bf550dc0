#include "support/loopback_server.h"

#include "support/values.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QtGlobal>
#include <memory>
#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace quillora::testsupport {
namespace {

// Used for every body up to 64 KiB.
constexpr qsizetype kChunkSize = 7;

// Each chunk's size is written in hex; e.g. a 12-byte "hello world!" becomes "7\r\nhello
// w\r\n5\r\norld!\r\n0\r\n\r\n".
QByteArray Chunked(const QByteArray& body) {
    // Small chunks make markers straddle chunk boundaries; a body of megabytes
    // in 7-byte chunks would only cost the test time, so it goes in large ones.
    const qsizetype chunkSize = body.size() > 64 * 1024 ? 64 * 1024 : kChunkSize;
    QByteArray out;
    for (qsizetype at = 0; at < body.size(); at += chunkSize) {
        const QByteArray chunk = body.mid(at, chunkSize);
        out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// Closes with RST instead of FIN.
void Reset(QTcpSocket* socket) {
    // Linger on with a zero timeout makes the close drop unsent data and send a reset; abort then
    // closes the descriptor.
    const linger hard{1, 0};
#ifdef Q_OS_WIN
    ::setsockopt(static_cast<SOCKET>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                 reinterpret_cast<const char*>(&hard), sizeof hard);
#else
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                 sizeof hard);
#endif
    socket->abort();
}

// Runs `then` once everything written so far has left Qt's buffer.
template <typename Then> void WhenWritten(QTcpSocket* socket, Then then) {
    // When bytes remain, `then` runs on the bytesWritten signal that leaves the buffer empty.
    socket->flush();
    if (socket->bytesToWrite() == 0) {
        then();
        return;
    }
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, then] {
        if (socket->bytesToWrite() == 0) {
            then();
        }
    });
}

} // namespace

LoopbackServer::LoopbackServer() {
    // Clears proxy settings and exempts the loopback names, so clients in this process and its
    // children connect to the server directly.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        qunsetenv(name);
    }
    qputenv("no_proxy", "127.0.0.1,localhost");
    connect(&server_, &QTcpServer::newConnection, this, &LoopbackServer::Accept);
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
        qFatal("loopback server: cannot listen: %s", qPrintable(server_.errorString()));
    }
}

LoopbackServer::~LoopbackServer() {
    // The sockets die with server_, after the maps their slots use.
    for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>()) {
        // Removes the slots that touch pending_, so the abort's disconnected signal no longer
        // reaches this object.
        socket->disconnect(this);
        socket->abort();
    }
    server_.close();
}

QByteArray LoopbackServer::Url(const QByteArray& path) const {
    return "http://127.0.0.1:" + QByteArray::number(Port()) + path;
}

QByteArray LoopbackServer::ServicePrefix() const {
    return Url(testsupport::ServicePathAndQuery());
}

void LoopbackServer::Serve(const QByteArray& path, const CannedReply& reply) {
    replies_[path] = reply;
}

void LoopbackServer::Accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections_;
        // An empty pending entry marks a connection that is waiting for a request head.
        pending_.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ReadRequest(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            pending_.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackServer::ReadRequest(QTcpSocket* socket) {
    // Read even for a finished connection, so its bytes do not pile up unread.
    const QByteArray data = socket->readAll();
    auto found = pending_.find(socket);
    if (found == pending_.end()) {
        return; // answered, and the connection is not kept for more
    }
    found.value() += data;
    qsizetype end = -1;
    // Several pipelined requests in one read are answered in turn. The entry is erased before
    // answering and put back with the bytes after the head only when Answer keeps the connection;
    // otherwise the loop ends and those bytes are dropped.
    while (found != pending_.end() && (end = found.value().indexOf("\r\n\r\n")) >= 0) {
        const QByteArray head = found.value().left(end);
        const QByteArray rest = found.value().mid(end + 4);
        pending_.erase(found);
        found = pending_.end();

        const qsizetype lineEnd = head.indexOf("\r\n");
        // A head without a line break is the request line alone.
        const QByteArray requestLine = lineEnd < 0 ? head : head.left(lineEnd);
        requestLines_.append(requestLine);
        requestHeaders_.append(lineEnd < 0 ? QByteArray() : head.mid(lineEnd + 2));

        const QList<QByteArray> parts = requestLine.split(' ');
        // For "GET /page?x=1 HTTP/1.1" the target is "/page?x=1" and the path looked up is
        // "/page".
        const QByteArray target = parts.size() > 1 ? parts.at(1) : QByteArray();
        const QByteArray path =
            target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
        CannedReply notFound;
        notFound.status = "404 Not Found";
        notFound.body = "no such page";
        if (Answer(socket, replies_.value(path, notFound))) {
            found = pending_.insert(socket, rest);
        }
        // Emitted after the answer has been written.
        emit requestReceived(requestLine);
    }
}

bool LoopbackServer::Answer(QTcpSocket* socket, const CannedReply& reply) {
    using Fault = CannedReply::Fault;
    using Framing = CannedReply::Framing;
    // Silent writes nothing and leaves the connection open with no pending entry, so the client
    // waits for an answer that never comes.
    if (reply.fault == Fault::Silent) {
        return false;
    }
    if (reply.fault == Fault::HangUp) {
        socket->disconnectFromHost();
        return false;
    }
    if (reply.fault == Fault::Raw) {
        socket->write(reply.body);
        socket->disconnectFromHost();
        return false;
    }
    // Drip sends the body alone, without a head, one byte every 50 ms, and never closes; the timer
    // belongs to the socket and dies with it.
    if (reply.fault == Fault::Drip) {
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, body = reply.body, sent] {
            if (*sent < body.size()) {
                socket->write(body.mid((*sent)++, 1));
            }
        });
        timer->start(50);
        return false;
    }
    // The delayed reply is sent again later with no delay and a forced close, so the connection
    // ends after it; false now, since no further request is read on it.
    if (reply.delayMs > 0) {
        CannedReply later = reply;
        later.delayMs = 0;
        later.close = true;
        QTimer::singleShot(reply.delayMs, socket, [this, socket, later] { Answer(socket, later); });
        return false;
    }
    // A well-framed answer keeps the connection for the next request, as a
    // real server would; closing at once races the client reading the answer.
    const bool keepAlive =
        reply.fault == Fault::None && reply.framing != Framing::UntilClose && !reply.close;
    QByteArray head = "HTTP/1.1 " + reply.status + "\r\n";
    for (const QByteArray& header : reply.headers) {
        head += header + "\r\n";
    }
    QByteArray body = reply.body;
    switch (reply.framing) {
    case Framing::Length:
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        break;
    case Framing::Chunked:
        head += "Transfer-Encoding: chunked\r\n";
        body = Chunked(reply.body);
        break;
    case Framing::UntilClose:
        break;
    }
    // Every reply that does not keep the connection says so with Connection: close.
    head += keepAlive ? "\r\n" : "Connection: close\r\n\r\n";
    socket->write(head);

    switch (reply.fault) {
    case Fault::None:
        socket->write(body);
        if (!keepAlive) {
            socket->disconnectFromHost();
        }
        break;
    case Fault::StallMidBody:
        // Faulted bodies send the first half by integer division, e.g. 5 bytes of 11.
        socket->write(body.left(body.size() / 2));
        break;
    case Fault::CutMidBody:
        socket->write(body.left(body.size() / 2));
        socket->disconnectFromHost();
        break;
    case Fault::ResetMidBody:
        socket->write(body.left(body.size() / 2));
        // The reset waits until that half has left Qt's buffer; an abort at once would discard it.
        WhenWritten(socket, [socket] { Reset(socket); });
        break;
    case Fault::Trickle: {
        auto* timer = new QTimer(socket);
        // After the head, one "x" every 50 ms, so the body never ends.
        connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
        timer->start(50);
        break;
    }
    case Fault::Silent:
    case Fault::HangUp:
    case Fault::Raw:
    case Fault::Drip:
        break;
    }
    return keepAlive;
}

QByteArray DataFile(const char* name) {
    // QUILLORA_TEST_DATA_DIR comes from the build; a missing file stops the run.
    QFile file(QStringLiteral(QUILLORA_TEST_DATA_DIR "/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing test data file %s", name);
    }
    return file.readAll();
}

query::RateService ServiceOn(const LoopbackServer& server) {
    query::RateService service;
    service.prefix = server.ServicePrefix().toStdString();
    // Short limits, so a stalled or dripping reply fails within 1.5 s.
    service.inactivityTimeout = std::chrono::milliseconds(300);
    service.deadline = std::chrono::milliseconds(1500);
    return service;
}

// Serves the page from reply_figure.html at the service path and points the query layer at this
// server.
ServedRatePage::ServedRatePage() {
    CannedReply page;
    page.body = DataFile("reply_figure.html");
    server_.Serve(ServicePagePath(), page);
    query::SetRateService(ServiceOn(server_));
}

ServedRatePage::~ServedRatePage() {
    // Puts back a default-constructed service, so later tests do not reach a server that is gone.
    query::SetRateService(query::RateService{});
}

} // namespace quillora::testsupport
