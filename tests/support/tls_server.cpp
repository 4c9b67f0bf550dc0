#include "support/tls_server.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

namespace quillora::testsupport {
namespace {

QByteArray TlsFile(const QString& name) {
    QFile file(QStringLiteral(QUILLORA_TLS_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing TLS fixture %s", qPrintable(name));
    }
    return file.readAll();
}

} // namespace

TlsServer::TlsServer(Certificate certificate) {
    const QString base = certificate == Certificate::SignedByTestCa ? QStringLiteral("server")
                                                                    : QStringLiteral("self_signed");
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> chain{QSslCertificate(TlsFile(base + QStringLiteral(".pem")))};
    // The CA goes with the certificate, as a server may send it: a client
    // that cannot search its own list of CAs for the issuer (Schannel under
    // Wine, which cannot import a list of certificates without a key) still
    // gets the whole chain, and still has to find its root in that list.
    if (certificate == Certificate::SignedByTestCa) {
        chain.append(TestCa());
    }
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(QSslKey(TlsFile(base + QStringLiteral(".key")), QSsl::Ec));
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(config);
    connect(&server_, &QSslServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* next = server_.nextPendingConnection()) {
            auto* socket = static_cast<QSslSocket*>(next);
            pending_.insert(socket, {});
            connect(socket, &QSslSocket::readyRead, this, [this, socket] { Read(socket); });
            connect(socket, &QSslSocket::disconnected, this, [this, socket] {
                pending_.remove(socket);
                socket->deleteLater();
            });
            Read(socket);
        }
    });
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
        qFatal("TLS server: cannot listen: %s", qPrintable(server_.errorString()));
    }
}

TlsServer::~TlsServer() {
    for (QSslSocket* socket : server_.findChildren<QSslSocket*>()) {
        socket->disconnect(this);
        socket->abort();
    }
    server_.close();
}

QByteArray TlsServer::Url(const QByteArray& path) const {
    return "https://127.0.0.1:" + QByteArray::number(server_.serverPort()) + path;
}

void TlsServer::Serve(const QByteArray& path, const QByteArray& answer, Ending ending) {
    answers_[path] = Answer{answer, ending};
}

QSslCertificate TlsServer::TestCa() {
    return QSslCertificate(TlsFile(QStringLiteral("ca.pem")));
}

void TlsServer::Read(QSslSocket* socket) {
    auto found = pending_.find(socket);
    if (found == pending_.end()) {
        return;
    }
    found.value() += socket->readAll();
    const qsizetype end = found.value().indexOf("\r\n\r\n");
    if (end < 0) {
        return;
    }
    const QByteArray head = found.value().left(end);
    pending_.erase(found);
    const QByteArray requestLine = head.left(head.indexOf("\r\n"));
    requestLines_.append(requestLine);
    const QByteArray target = requestLine.split(' ').value(1);
    const QByteArray path =
        target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    const Answer answer = answers_.value(
        path, {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"});
    socket->write(answer.bytes);
    if (answer.ending == Ending::TlsClose) {
        socket->disconnectFromHost();
        return;
    }
    // Once everything is on the wire, the connection goes without the TLS
    // session's own close.
    connect(socket, &QSslSocket::encryptedBytesWritten, socket, [socket] {
        if (socket->encryptedBytesToWrite() == 0 && socket->bytesToWrite() == 0) {
            socket->abort();
        }
    });
}

} // namespace quillora::testsupport
