#pragma once

// The rate service for the built program, on 127.0.0.1 (port 0 unless told
// otherwise; 80 where it stands in for the service's own host): the program
// reaches it through http_proxy, so it takes requests in either form. It
// records every request line with the time it arrived and answers each
// request as its plan says (the rate page at once, after a delay, or never),
// noting when each answer's last byte went out. End-to-end tests run it
// in-process; the query benchmark runs it as a program of its own
// (rate_server_main.cpp).
//
// Bounds: a request head over 16 KiB closes its connection, and so does any
// connection past the 32nd open at once.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

namespace quillora::testsupport {

class RatePageServer final : public QObject {
    Q_OBJECT
public:
    struct Answer {
        QByteArray figure = "688.5";
        int delayMs = 0;    // how long the answer is held after the request
        bool never = false; // takes the request and never answers
        // When set ("https://host:port"), a 301 to a copy of the page there:
        // the same path and query on that origin.
        QByteArray movedTo = {};
    };

    // `address`: 127.0.0.1 unless told otherwise (a proxy on ::1).
    explicit RatePageServer(quint16 port = 0,
                            const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));

    quint16 Port() const { return server_.serverPort(); }
    // "http://127.0.0.1:<port>"
    QString Url() const;

    // The answer to the n-th request (0-based); later requests get the last
    // one, or an immediate page when the plan is empty.
    QList<Answer> plan;
    // After an immediate answer, keep the connection for the next request
    // instead of closing it.
    bool keepAlive = false;

    const QList<QByteArray>& RequestLines() const { return lines_; }
    // Milliseconds since the server started: when each request arrived and
    // when each answer's last byte had gone out (-1 while it has not).
    const QList<qint64>& ArrivedAt() const { return arrived_; }
    const QList<qint64>& AnsweredAt() const { return answered_; }
    qint64 Elapsed() const { return clock_.elapsed(); }

    // Serves what is already on its way (connections and bytes the kernel
    // holds), so a request sent before a process ended is counted.
    void Drain();

signals:
    // Emitted as soon as a request's head is in, before it is answered.
    void requestReceived(const QByteArray& requestLine);

private:
    void Read(QTcpSocket* socket);
    void Respond(QTcpSocket* socket, int index, bool last);

    QTcpServer server_;
    QElapsedTimer clock_;
    QMap<QTcpSocket*, QByteArray> pending_;
    QList<QByteArray> lines_;
    QList<qint64> arrived_;
    QList<qint64> answered_;
};

} // namespace quillora::testsupport
