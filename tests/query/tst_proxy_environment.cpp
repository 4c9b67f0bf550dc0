// The proxy and its credentials as the program takes them on Linux: from
// http_proxy, read by the toolkit. Not in the Windows build, whose proxy
// setting is the Internet settings' (tests/windows).

#include "quillora/hold.h"
#include "support/scripted_proxy.h"

#include <QTemporaryDir>
#include <QTest>

using namespace quillora;
using quillora::testsupport::Challenge;
using quillora::testsupport::kFigure;
using quillora::testsupport::QueryThroughProxies;
using quillora::testsupport::RatePage;
using quillora::testsupport::ScriptedProxy;
using quillora::testsupport::Turn;

class TestProxyEnvironment final : public QObject {
    Q_OBJECT

private slots:
    void credentialsFromTheEnvironment();
    void negotiateWithoutATicket_data();
    void negotiateWithoutATicket();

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

    const QByteArray page = QueryThroughProxies({});
    qunsetenv("http_proxy");

    QCOMPARE(page, testsupport::RatePage(kFigure));
    QCOMPARE(proxy.Authorizations(),
             (QList<QByteArray>{"", "Basic " + QByteArray("DOM\\jo:p@ss:w").toBase64()}));
}

void TestProxyEnvironment::negotiateWithoutATicket_data() {
    QTest::addColumn<QList<Turn>>("script");
    QTest::addColumn<QList<QByteArray>>("answers");
    QTest::newRow("negotiate or basic: basic")
        << QList<Turn>{Challenge({"Negotiate", "Basic realm=\"p\""}), RatePage()}
        << QList<QByteArray>{"", "Basic " + QByteArray("jo:pw").toBase64()};
    QTest::newRow("negotiate alone: nothing to answer with")
        << QList<Turn>{Challenge({"Negotiate"})} << QList<QByteArray>{""};
}

// Negotiate needs the user's Kerberos ticket; without one, the next scheme
// the proxy offers is answered. Kerberos is kept to a configuration of the
// test's own that asks no resolver anything, and an empty ticket cache.
void TestProxyEnvironment::negotiateWithoutATicket() {
    QFETCH(QList<Turn>, script);
    QFETCH(QList<QByteArray>, answers);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile config(dir.filePath(QStringLiteral("krb5.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("[libdefaults]\n default_realm = QUILLORA.TEST\n dns_lookup_kdc = false\n"
                 " dns_lookup_realm = false\n rdns = false\n dns_canonicalize_hostname = false\n");
    config.close();
    qputenv("KRB5_CONFIG", config.fileName().toLocal8Bit());
    qputenv("KRB5CCNAME", "FILE:" + dir.filePath(QStringLiteral("no-tickets")).toLocal8Bit());

    ScriptedProxy proxy;
    proxy.script = script;
    const QByteArray page =
        QueryThroughProxies({"http://jo:pw@127.0.0.1:" + std::to_string(proxy.Port())});
    qunsetenv("KRB5_CONFIG");
    qunsetenv("KRB5CCNAME");

    QCOMPARE(page, answers.size() > 1 ? testsupport::RatePage(kFigure) : QByteArray());
    QCOMPARE(proxy.Authorizations(), answers);
}

QTEST_GUILESS_MAIN(TestProxyEnvironment)
#include "tst_proxy_environment.moc"
