// The built program as a person uses it: a real X server with a window
// manager, typing and clicking through xdotool, the result box read back
// through the clipboard, and the rate service played by a loopback HTTP proxy
// that the program reaches through http_proxy.

#include "quillora/window.h"
#include "support/desktop_session.h"
#include "support/values.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace quillora;

namespace {

// Answers every GET with a rate page: the first with one figure, the next
// with another, and records what it was asked.
class RatePageProxy final : public QObject {
public:
    RatePageProxy() {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        server_.listen(QHostAddress::LocalHost, 0);
    }

    quint16 Port() const { return server_.serverPort(); }
    const QList<QByteArray>& RequestLines() const { return lines_; }
    QList<QByteArray> figures{"14.52", "688.5"};

private:
    void Read(QTcpSocket* socket) {
        QByteArray& buffer = pending_[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        lines_ << buffer.left(buffer.indexOf("\r\n"));
        const QByteArray figure = figures.value(lines_.size() - 1, "0");
        const QByteArray body =
            "<html><script>var num2 = numFormat(" + figure + ");</script></html>";
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gbk\r\nContent-Length: " +
            QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
        pending_.remove(socket);
    }

    QTcpServer server_;
    QMap<QTcpSocket*, QByteArray> pending_;
    QList<QByteArray> lines_;
};

} // namespace

class EndToEndTest final : public QObject {
    Q_OBJECT

private:
    testsupport::DesktopSession desktop_;

    bool ResultBoxShows(const QString& window, const QString& expected) {
        QString shown;
        const bool ok = QTest::qWaitFor(
            [&] { return (shown = desktop_.ResultBoxText(window)) == expected; }, 15000);
        if (!ok)
            qWarning("result box shows: %s", qPrintable(shown));
        return ok;
    }

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(desktop_.Start(&error), qPrintable(error));
    }

    void queryTwiceAroundASwapThenClose() {
        RatePageProxy proxy;
        QVERIFY(proxy.Port() != 0);

        QProcess program;
        const QString window = desktop_.Launch(
            program, QStringLiteral(QUILLORA_EXECUTABLE),
            desktop_.ProgramEnvironment(QStringLiteral("http://127.0.0.1:%1").arg(proxy.Port())),
            QStringLiteral("Quillora"));
        QVERIFY(!window.isEmpty());
        // The focus starts in the amount box.
        desktop_.Tool(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        desktop_.Type(QStringLiteral("100"));

        desktop_.ClickControl(window, window::kQueryButton);
        QTRY_COMPARE_WITH_TIMEOUT(proxy.RequestLines().size(), 1, 15000);
        QVERIFY(ResultBoxShows(window, QStringLiteral("100人民币元 = 14.52美元")));

        desktop_.ClickControl(window, window::kSwapButton);
        desktop_.ClickControl(window, window::kQueryButton);
        QTRY_COMPARE_WITH_TIMEOUT(proxy.RequestLines().size(), 2, 15000);
        QVERIFY(ResultBoxShows(window, QStringLiteral("100美元 = 688.5人民币元")));

        // 人民币元 等于多少 美元, in GBK, percent-encoded.
        QCOMPARE(proxy.RequestLines().at(0),
                 testsupport::ProxyRequestLine(
                     "100%C8%CB%C3%F1%B1%D2%D4%AA%B5%C8%D3%DA%B6%E0%C9%D9%C3%C0%D4%AA"));
        QCOMPARE(proxy.RequestLines().at(1),
                 testsupport::ProxyRequestLine(
                     "100%C3%C0%D4%AA%B5%C8%D3%DA%B6%E0%C9%D9%C8%CB%C3%F1%B1%D2%D4%AA"));

        // What a user sees, kept in the build folder for anyone to look at.
        desktop_.Screenshot(
            window, QDir::current().absoluteFilePath(QStringLiteral("quillora-window.png")));

        // Close through the window manager, as the title bar's close button does.
        desktop_.Tool(QStringLiteral("wmctrl"), {QStringLiteral("-c"), QStringLiteral("Quillora")});
        QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 10000);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(EndToEndTest)
#include "tst_e2e.moc"
