#pragma once

// HTTPS on 127.0.0.1 (port 0) with one of the committed test certificates
// (tls/README.md). Each request gets the canned answer for its path, sent as
// it is, and the connection closes. Runs in the caller's thread, like
// LoopbackServer.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QSslServer>

class QSslSocket;

namespace quillora::testsupport {

class TlsServer final : public QObject {
public:
    enum class Certificate {
        SignedByTestCa, // trusted once the test trusts TestCa(); sent with TestCa()
        SelfSigned,     // trusted by nobody
    };

    explicit TlsServer(Certificate certificate);
    ~TlsServer() override;
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    // "https://127.0.0.1:<port>" followed by `path`.
    QByteArray Url(const QByteArray& path) const;
    // How the server ends the connection after an answer.
    enum class Ending {
        TlsClose, // closes the TLS session (close_notify), then the connection
        TcpOnly,  // closes the connection alone, as a cut-off would look
    };

    // Whole answers (status line, header, body) by the path before "?";
    // other paths get 404.
    void Serve(const QByteArray& path, const QByteArray& answer, Ending ending = Ending::TlsClose);
    // Request lines in the order they arrived over a finished handshake.
    const QList<QByteArray>& RequestLines() const { return requestLines_; }

    static QSslCertificate TestCa();

private:
    void Read(QSslSocket* socket);

    QSslServer server_;
    struct Answer {
        QByteArray bytes;
        Ending ending = Ending::TlsClose;
    };
    QMap<QByteArray, Answer> answers_;
    QMap<QSslSocket*, QByteArray> pending_;
    QList<QByteArray> requestLines_;
};

} // namespace quillora::testsupport
