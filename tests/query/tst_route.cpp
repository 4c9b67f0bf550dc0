// Which way the query takes, through the real fetch against servers on
// loopback: the proxies in the order the setting gives them, direct only
// where the setting itself says direct, and never around a proxy that could
// not be used. A server standing in for the rate service counts every
// connection that went straight to it; it must see none unless the list
// said direct.

#include "quillora/hold.h"
#include "quillora/query.h"
#include "support/loopback_server.h"
#include "support/scripted_proxy.h"
#include "support/values.h"

#include <QTcpServer>
#include <QTest>
#include <QTimer>

using namespace quillora;
using quillora::testsupport::CannedReply;
using quillora::testsupport::LoopbackServer;
using quillora::testsupport::ScriptedProxy;
using quillora::testsupport::Turn;

namespace {

// A port that nobody listens on.
quint16 DeadPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

std::string ProxyAt(quint16 port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

} // namespace

class TestRoute final : public QObject {
    Q_OBJECT

private slots:
    void init() {
        direct_ = std::make_unique<LoopbackServer>();
        CannedReply page;
        page.body = testsupport::RatePage("1.25");
        direct_->Serve(testsupport::ServicePagePath(), page);
        proxy_ = std::make_unique<ScriptedProxy>();
        proxy_->script = {testsupport::RatePage()};
        second_ = std::make_unique<ScriptedProxy>();
        second_->script = {testsupport::RatePage()};
    }

    // The list as the setting gives it: "dead" (a proxy nobody listens for),
    // "live" (one that answers with the page), "direct", and an entry of a
    // kind the program cannot use. Which server gave the page, or none.
    void followsTheList_data() {
        QTest::addColumn<QByteArrayList>("list");
        QTest::addColumn<QString>("servedBy"); // "proxy", "direct" or "" for a failure

        const QString proxy = QStringLiteral("proxy");
        const QString direct = QStringLiteral("direct");
        const QString none;
        QTest::newRow("dead") << QByteArrayList{"dead"} << none;
        QTest::newRow("dead, dead") << QByteArrayList{"dead", "dead"} << none;
        QTest::newRow("dead, live") << QByteArrayList{"dead", "live"} << proxy;
        QTest::newRow("dead, dead, live") << QByteArrayList{"dead", "dead", "live"} << proxy;
        QTest::newRow("live, direct") << QByteArrayList{"live", "direct"} << proxy;
        QTest::newRow("direct") << QByteArrayList{"direct"} << direct;
        // A PAC file's "PROXY dead; DIRECT": the setting itself says direct
        // once the proxy is out of reach.
        QTest::newRow("dead, direct") << QByteArrayList{"dead", "direct"} << direct;
        QTest::newRow("direct, live") << QByteArrayList{"direct", "live"} << direct;
        QTest::newRow("unusable") << QByteArrayList{"socks4"} << none;
        QTest::newRow("unusable, live") << QByteArrayList{"socks4", "live"} << proxy;
    }

    void followsTheList() {
        QFETCH(QByteArrayList, list);
        QFETCH(QString, servedBy);
        std::vector<std::string> proxies;
        for (const QByteArray& entry : list) {
            if (entry == "dead")
                proxies.push_back(ProxyAt(DeadPort()));
            else if (entry == "live")
                proxies.push_back(ProxyAt(proxy_->Port()));
            else if (entry == "direct")
                proxies.emplace_back("direct");
            else
                proxies.push_back("socks4://127.0.0.1:" + std::to_string(proxy_->Port()));
        }

        const QByteArray page = Query(direct_->ServicePrefix().toStdString(), proxies);

        const QByteArray expected =
            servedBy == QLatin1String("proxy")    ? testsupport::RatePage(testsupport::kFigure)
            : servedBy == QLatin1String("direct") ? testsupport::RatePage("1.25")
                                                  : QByteArray();
        QCOMPARE(page, expected);
        QCOMPARE(proxy_->heads.size(), servedBy == QLatin1String("proxy") ? 1 : 0);
        QCOMPARE(direct_->Connections(), servedBy == QLatin1String("direct") ? 1 : 0);
    }

    // Over https the proxy carries a tunnel. A proxy that was reached and
    // then refused the tunnel, or whose tunnel failed the TLS handshake,
    // ends the query: neither the next proxy nor the direct entry after it
    // sees a connection.
    void tunnelFailureEndsTheQuery_data() {
        QTest::addColumn<Turn>("answer"); // the first proxy's answer to CONNECT

        QTest::newRow("forbidden") << Turn{"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"};
        QTest::newRow("service unavailable")
            << Turn{"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"};
        QTest::newRow("not found") << Turn{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
        QTest::newRow("closed without a word") << Turn{"", true};
        QTest::newRow("tunnel open, TLS fails") << Turn{
            "HTTP/1.1 200 Connection established\r\n\r\nHTTP/1.1 200 OK\r\n\r\nplain", true};
    }

    void tunnelFailureEndsTheQuery() {
        QFETCH(Turn, answer);
        proxy_->script = {answer};
        const std::string prefix = "https://127.0.0.1:" + std::to_string(direct_->Port()) +
                                   testsupport::ServicePathAndQuery().toStdString();

        for (const char* after : {"live", "direct"}) {
            const std::string next =
                QByteArray(after) == "live" ? ProxyAt(second_->Port()) : std::string("direct");
            QCOMPARE(Query(prefix, {ProxyAt(proxy_->Port()), next}), QByteArray());
        }
        // (The toolkit's tunnel may ask twice over; only ever for a tunnel.)
        QVERIFY(!proxy_->heads.isEmpty());
        for (const QByteArray& head : proxy_->heads)
            QVERIFY2(head.startsWith("CONNECT 127.0.0.1:"), head.constData());
        QCOMPARE(second_->connections, 0);
        QCOMPARE(direct_->Connections(), 0);
    }

private:
    // The query at `prefix` through `proxies`: the body, or empty on
    // failure. Ends the run if it takes longer than the limits allow.
    static QByteArray Query(const std::string& prefix, const std::vector<std::string>& proxies) {
        query::RateService service;
        service.prefix = prefix;
        service.inactivityTimeout = std::chrono::milliseconds(3000);
        service.deadline = std::chrono::milliseconds(6000);
        service.proxies = proxies;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { qFatal("the query did not return in time"); });
        watchdog.start(8000);
        return QByteArray::fromStdString(query::FetchRatePage("1", "a", "b", service));
    }

    const hold::InputHeld held_;
    std::unique_ptr<LoopbackServer> direct_;
    std::unique_ptr<ScriptedProxy> proxy_;
    std::unique_ptr<ScriptedProxy> second_;
};

QTEST_GUILESS_MAIN(TestRoute)
#include "tst_route.moc"
