#pragma once

// A proxy on 127.0.0.1 (port 0) for the tests of proxy authentication: it
// answers each request it gets with the next turn of a script and records
// every request's head and the connection it came on. Runs in the caller's
// thread: the query's own wait loop keeps it serving.

#include "support/ntlm_example.h"
#include "support/values.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <string>
#include <vector>

namespace quillora::testsupport {

// One answer of the proxy: its bytes, and whether the connection ends after
// or, for a CONNECT it grants, the loopback port it relays to from then on.
struct Turn {
    QByteArray bytes;
    bool close = false;
    quint16 tunnelTo = 0;
};

// A CONNECT granted, relayed to 127.0.0.1:`port`.
inline Turn Tunnel(quint16 port) {
    return {"HTTP/1.1 200 Connection established\r\n\r\n", false, port};
}

// A 407 with these Proxy-Authenticate lines and an empty body.
inline Turn Challenge(const QList<QByteArray>& challenges, const QByteArray& extra = {},
                      bool close = false) {
    QByteArray head = "HTTP/1.1 407 Proxy Authentication Required\r\n";
    for (const QByteArray& challenge : challenges) {
        head += "Proxy-Authenticate: " + challenge + "\r\n";
    }
    if (close) {
        head += "Connection: close\r\n";
    }
    if (extra.isEmpty()) {
        head += "Content-Length: 0\r\n\r\n";
    } else {
        head += extra;
    }
    return {head, close};
}

inline const QByteArray kFigure = "7.1";

inline Turn RatePage() {
    const QByteArray body = testsupport::RatePage(kFigure);
    return {"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
            body};
}

// NTLM's published example challenge, as a proxy sends it.
inline const QByteArray kNtlmChallenge = "NTLM " + kNtlmExampleChallenge.toBase64();

class ScriptedProxy final : public QObject {
public:
    ScriptedProxy() {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                const int number = ++connections;
                connect(socket, &QTcpSocket::readyRead, this,
                        [this, socket, number] { Read(socket, number); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    quint16 Port() const { return server_.serverPort(); }

    // The answers, in the order requests come; past its end, the last one
    // again.
    QList<Turn> script;
    // Each request's head, and the connection it came on (from 1).
    QList<QByteArray> heads;
    QList<int> onConnection;
    int connections = 0;

    // Each request's Proxy-Authorization value, empty when it had none.
    QList<QByteArray> Authorizations() const {
        QList<QByteArray> out;
        for (const QByteArray& head : heads) {
            QByteArray value;
            for (const QByteArray& line : head.split('\n')) {
                if (line.toLower().startsWith("proxy-authorization:")) {
                    value = line.mid(20).trimmed();
                }
            }
            out.append(value);
        }
        return out;
    }

private:
    void Read(QTcpSocket* socket, int number) {
        QByteArray& pending = pending_[socket];
        pending += socket->readAll();
        qsizetype end = 0;
        while ((end = pending.indexOf("\r\n\r\n")) >= 0) {
            heads.append(pending.left(end));
            onConnection.append(number);
            pending.remove(0, end + 4);
            const Turn turn = script.at(std::min(heads.size(), script.size()) - 1);
            socket->write(turn.bytes);
            if (turn.close) {
                socket->disconnectFromHost();
                return;
            }
            if (turn.tunnelTo != 0) {
                Relay(socket, turn.tunnelTo, pending);
                return;
            }
        }
    }

    // From now on the connection is the server's: bytes both ways, and a
    // close on either side closes the other.
    void Relay(QTcpSocket* socket, quint16 port, const QByteArray& early) {
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        auto* server = new QTcpSocket(socket);
        server->connectToHost(QHostAddress::LocalHost, port);
        server->write(early); // kept until connected
        connect(socket, &QTcpSocket::readyRead, server,
                [socket, server] { server->write(socket->readAll()); });
        connect(server, &QTcpSocket::readyRead, socket,
                [socket, server] { socket->write(server->readAll()); });
        connect(server, &QTcpSocket::disconnected, socket, &QTcpSocket::disconnectFromHost);
        connect(socket, &QTcpSocket::disconnected, server, &QTcpSocket::disconnectFromHost);
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> pending_;
};

// The service's prefix in the queries through a scripted proxy: a host that
// is never looked up, since every request goes to a proxy.
inline const QByteArray kProxiedPrefix = "http://rate.invalid/huilv/s?wd=";

// The query of "1" from "a" to "b" through these proxies (none: the
// system's), with time limits that leave room for Windows' NTLM under Wine;
// the page, or empty on failure. Ends the run if the query outlasts its
// limits.
QByteArray QueryThroughProxies(const std::vector<std::string>& proxies,
                               const QByteArray& prefix = kProxiedPrefix);

} // namespace quillora::testsupport

Q_DECLARE_METATYPE(quillora::testsupport::Turn)
