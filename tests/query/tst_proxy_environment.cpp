// The proxy and its credentials as the program takes them on Linux: from
// http_proxy, read by the toolkit. Not in the Windows build, whose proxy
// setting is the Internet settings' (tests/windows).

#include "quillora/hold.h"
#include "quillora/query.h"
#include "scripted_proxy.h"

#include <QTest>

using namespace quillora;
using quillora::testing::Challenge;
using quillora::testing::kFigure;
using quillora::testing::RatePage;
using quillora::testing::ScriptedProxy;

class TestProxyEnvironment final : public QObject {
    Q_OBJECT

private slots:
    void credentialsFromTheEnvironment();

private:
    const hold::InputHeld held_;
};

// As the program runs: the proxy and its credentials from http_proxy, read
// by the toolkit, escapes undone and a domain kept with the user.
void TestProxyEnvironment::credentialsFromTheEnvironment() {
    ScriptedProxy proxy;
    proxy.script = {Challenge({"Basic realm=\"p\""}), RatePage()};
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "HTTP_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
        qunsetenv(name);
    }
    qputenv("http_proxy",
            "http://DOM%5Cjo:p%40ss%3Aw@127.0.0.1:" + QByteArray::number(proxy.Port()) + "/");

    query::RateService service;
    // Never looked up: the request goes to the loopback proxy.
    service.prefix = "http://rate.invalid/huilv/s?wd=";
    service.inactivityTimeout = std::chrono::milliseconds(1000);
    service.deadline = std::chrono::milliseconds(3000);
    const QByteArray page = QByteArray::fromStdString(query::FetchRatePage("1", "a", "b", service));
    qunsetenv("http_proxy");

    QCOMPARE(page, testsupport::RatePage(kFigure));
    QCOMPARE(proxy.Authorizations(),
             (QList<QByteArray>{"", "Basic " + QByteArray("DOM\\jo:p@ss:w").toBase64()}));
}

QTEST_GUILESS_MAIN(TestProxyEnvironment)
#include "tst_proxy_environment.moc"
