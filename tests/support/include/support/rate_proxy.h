#pragma once

// The rate service as an HTTP proxy on 127.0.0.1 (port 0), for the built
// program reached through http_proxy: it records every request line with the
// time it arrived and answers each request as its plan says (a rate page at
// once, after a delay, or never), noting when each answer went out.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

namespace quillora::testsupport {

class RateProxy final : public QObject {
    Q_OBJECT
public:
    struct Answer {
        QByteArray figure = "688.5";
        int delayMs = 0;    // how long the answer is held after the request
        bool never = false; // takes the request and never answers
    };

    RateProxy();

    quint16 Port() const { return server_.serverPort(); }
    // "http://127.0.0.1:<port>"
    QString Url() const;

    // The answer to the n-th request (0-based); later requests get the last
    // one, or an immediate page when the plan is empty.
    QList<Answer> plan;

    const QList<QByteArray>& RequestLines() const { return lines_; }
    // Milliseconds since the proxy started: when each request arrived and
    // when each answer went out (-1 while it has not).
    const QList<qint64>& ArrivedAt() const { return arrived_; }
    const QList<qint64>& AnsweredAt() const { return answered_; }

    // Serves what is already on its way (connections and bytes the kernel
    // holds), so a request sent before a process ended is counted.
    void Drain();

signals:
    void requestReceived();

private:
    void Read(QTcpSocket* socket);
    void Respond(QTcpSocket* socket, int index);

    QTcpServer server_;
    QElapsedTimer clock_;
    QMap<QTcpSocket*, QByteArray> pending_;
    QList<QByteArray> lines_;
    QList<qint64> arrived_;
    QList<qint64> answered_;
};

} // namespace quillora::testsupport
