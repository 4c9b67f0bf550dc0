// The query through a proxy that asks for credentials, played by a scripted
// proxy on loopback that answers each request it gets in turn and records
// what came: the schemes offered and answered, how many requests on how
// many connections, and that a hostile proxy cannot keep the query going.
// The schemes' arithmetic is checked against published examples elsewhere;
// real proxies are met by the end-to-end tests.

#include "quillora/hold.h"
#include "quillora/proxy_setting.h"
#include "quillora/query.h"
#include "support/ports.h"
#include "support/scripted_proxy.h"
#include "support/values.h"

#include <QTest>

using namespace quillora;
using quillora::testsupport::Challenge;
using quillora::testsupport::kFigure;
using quillora::testsupport::kNtlmChallenge;
using quillora::testsupport::kProxiedPrefix;
using quillora::testsupport::QueryThroughProxies;
using quillora::testsupport::RatePage;
using quillora::testsupport::ScriptedProxy;
using quillora::testsupport::Turn;
using quillora::testsupport::UnusedPort;

class TestProxyAuth final : public QObject {
    Q_OBJECT

private slots:
    void answersTheProxy_data();
    void answersTheProxy();
    void hostileProxyEndsTheQuery_data();
    void hostileProxyEndsTheQuery();
    void passesOverDeadProxies_data();
    void passesOverDeadProxies();
    void windowsSettingByScheme_data();
    void windowsSettingByScheme();

private:
    const hold::InputHeld held_;
};

void TestProxyAuth::answersTheProxy_data() {
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QList<Turn>>("script");
    // Each request's Proxy-Authorization, up to its first space and a
    // prefix of what follows; empty when it must carry none.
    QTest::addColumn<QList<QByteArray>>("answers");
    QTest::addColumn<int>("connections");

    const QByteArray user = "user:pass@";
    QTest::newRow("basic") << user << QList<Turn>{Challenge({"Basic realm=\"proxy\""}), RatePage()}
                           << QList<QByteArray>{"", "Basic dXNlcjpwYXNz"} << 1;
    // Percent-escapes in the setting are undone; the user name goes out as
    // UTF-8.
    QTest::newRow("basic, escaped user")
        << QByteArray("DOM%5Cj%C3%B6rg:p%40ss@")
        << QList<Turn>{Challenge({"Basic realm=\"proxy\""}), RatePage()}
        << QList<QByteArray>{"", "Basic " + QByteArray("DOM\\j\xc3\xb6rg:p@ss").toBase64()} << 1;
    QTest::newRow("basic, the proxy closes after its 407")
        << user << QList<Turn>{Challenge({"Basic realm=\"proxy\""}, {}, true), RatePage()}
        << QList<QByteArray>{"", "Basic dXNlcjpwYXNz"} << 2;
    QTest::newRow("digest, SHA-256 over MD5")
        << user
        << QList<Turn>{Challenge({"Digest realm=\"p\", nonce=\"n1\", qop=\"auth\", algorithm=MD5",
                                  "Digest realm=\"p\", nonce=\"n2\", qop=\"auth\", "
                                  "algorithm=SHA-256"}),
                       RatePage()}
        << QList<QByteArray>{"", "Digest username=\"user\", realm=\"p\", nonce=\"n2\", "
                                 "uri=\"" +
                                     kProxiedPrefix}
        << 1;
    QTest::newRow("digest, nonce gone stale once")
        << user
        << QList<Turn>{Challenge({"Digest realm=\"p\", nonce=\"n1\", qop=\"auth\""}),
                       Challenge({"Digest realm=\"p\", nonce=\"n2\", qop=\"auth\", stale=true"}),
                       RatePage()}
        << QList<QByteArray>{"", "Digest username=\"user\", realm=\"p\", nonce=\"n1\"",
                             "Digest username=\"user\", realm=\"p\", nonce=\"n2\""}
        << 1;
    QTest::newRow("ntlm") << user
                          << QList<Turn>{Challenge({"NTLM"}), Challenge({kNtlmChallenge}),
                                         RatePage()}
                          << QList<QByteArray>{"", "NTLM TlRMTVNTUAABAAAA", "NTLM TlRMTVNTUAADAAAA"}
                          << 1;
    // Several offers in one field and in several: the strongest that can
    // be answered wins. Negotiate cannot be here (no ticket).
    // The handshake starts on a new connection when the proxy has closed
    // the first one before it began.
    QTest::newRow("ntlm, the proxy closes after its first 407")
        << user
        << QList<Turn>{Challenge({"NTLM"}, {}, true), Challenge({kNtlmChallenge}), RatePage()}
        << QList<QByteArray>{"", "NTLM TlRMTVNTUAABAAAA", "NTLM TlRMTVNTUAADAAAA"} << 2;
    QTest::newRow("strongest: ntlm over digest and basic")
        << user
        << QList<Turn>{Challenge({"Basic realm=\"p\", Digest realm=\"p\", nonce=\"n\"", "NTLM"}),
                       Challenge({kNtlmChallenge}), RatePage()}
        << QList<QByteArray>{"", "NTLM TlRMTVNTUAABAAAA", "NTLM TlRMTVNTUAADAAAA"} << 1;
    QTest::newRow("strongest: digest over basic")
        << user
        << QList<Turn>{Challenge({"Basic realm=\"p\"", "Digest realm=\"p\", nonce=\"n\""}),
                       RatePage()}
        << QList<QByteArray>{"", "Digest username=\"user\""} << 1;
    // The 407's own body is read by its framing, however large, and the
    // next request follows on the same connection.
    const QByteArray big(1 << 20, 'x');
    QTest::newRow("a 407 with a large body")
        << user
        << QList<Turn>{Challenge({"Basic realm=\"p\""},
                                 "Content-Length: " + QByteArray::number(big.size()) + "\r\n\r\n" +
                                     big),
                       RatePage()}
        << QList<QByteArray>{"", "Basic dXNlcjpwYXNz"} << 1;
    QTest::newRow("a 407 with a chunked body")
        << user
        << QList<Turn>{Challenge({"NTLM"},
                                 "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"),
                       Challenge({kNtlmChallenge},
                                 "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"),
                       RatePage()}
        << QList<QByteArray>{"", "NTLM TlRMTVNTUAABAAAA", "NTLM TlRMTVNTUAADAAAA"} << 1;
    QTest::newRow("no demand, no credentials")
        << user << QList<Turn>{RatePage()} << QList<QByteArray>{""} << 1;
}

void TestProxyAuth::answersTheProxy() {
    QFETCH(QByteArray, user);
    QFETCH(QList<Turn>, script);
    QFETCH(QList<QByteArray>, answers);
    QFETCH(int, connections);
    ScriptedProxy proxy;
    proxy.script = script;

    const QByteArray page = QueryThroughProxies(
        {"http://" + user.toStdString() + "127.0.0.1:" + std::to_string(proxy.Port())});

    QCOMPARE(page, testsupport::RatePage(kFigure));
    const QList<QByteArray> sent = proxy.Authorizations();
    QCOMPARE(sent.size(), answers.size());
    for (qsizetype i = 0; i < sent.size(); ++i) {
        QVERIFY2(answers[i].isEmpty() ? sent[i].isEmpty() : sent[i].startsWith(answers[i]),
                 sent[i].constData());
    }
    QCOMPARE(proxy.connections, connections);
    // Kept open for a handshake that may need it.
    QVERIFY(proxy.heads.first().contains("\r\nProxy-Connection: keep-alive"));
}

void TestProxyAuth::hostileProxyEndsTheQuery_data() {
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QList<Turn>>("script");
    QTest::addColumn<int>("requests");

    const QByteArray user = "user:pass@";
    // Wrong credentials: the same demand again.
    QTest::newRow("basic refused") << user << QList<Turn>{Challenge({"Basic realm=\"p\""})} << 2;
    QTest::newRow("digest refused")
        << user << QList<Turn>{Challenge({"Digest realm=\"p\", nonce=\"n\", qop=\"auth\""})} << 2;
    QTest::newRow("ntlm refused") << user
                                  << QList<Turn>{Challenge({"NTLM"}), Challenge({kNtlmChallenge}),
                                                 Challenge({"NTLM"})}
                                  << 3;
    QTest::newRow("nothing to answer with")
        << QByteArray()
        << QList<Turn>{Challenge({"Basic realm=\"p\"", "Digest realm=\"p\", nonce=\"n\""})} << 1;
    QTest::newRow("only schemes nobody speaks")
        << user << QList<Turn>{Challenge({"Bearer realm=\"p\"", "Mutual x=1"})} << 1;
    QTest::newRow("stale for ever")
        << user
        << QList<Turn>{Challenge({"Digest realm=\"p\", nonce=\"n\", qop=\"auth\", stale=true"})}
        << 3;
    QTest::newRow("endless ntlm challenges")
        << user << QList<Turn>{Challenge({"NTLM"}), Challenge({kNtlmChallenge})} << 3;
    QTest::newRow("scheme switched mid-handshake")
        << user << QList<Turn>{Challenge({"NTLM"}), Challenge({"Basic realm=\"p\""})} << 2;
    QTest::newRow("ntlm token that is no base64")
        << user << QList<Turn>{Challenge({"NTLM"}), Challenge({"NTLM !!!!"})} << 2;
    QTest::newRow("ntlm token that is no challenge")
        << user << QList<Turn>{Challenge({"NTLM"}), Challenge({"NTLM " + QByteArray(300, 'A')})}
        << 2;
    QTest::newRow("huge ntlm token")
        << user
        << QList<Turn>{Challenge({"NTLM"}),
                       Challenge({"NTLM " + QByteArray(100000, 'x').toBase64()})}
        << 2;
    QTest::newRow("unreadable challenge")
        << user << QList<Turn>{Challenge({"Basic realm=\"never closed"})} << 1;
    // A new connection after the first demand, but the handshake itself
    // cannot move to another one.
    QTest::newRow("ntlm: the proxy closes after every 407")
        << user << QList<Turn>{Challenge({"NTLM"}, {}, true), Challenge({kNtlmChallenge}, {}, true)}
        << 2;
    QTest::newRow("ntlm: the proxy closes mid-handshake")
        << user << QList<Turn>{Challenge({"NTLM"}), Challenge({kNtlmChallenge}, {}, true)} << 2;
    QTest::newRow("a 407 cut off mid-body")
        << user
        << QList<Turn>{Challenge({"Basic realm=\"p\""}, "Content-Length: 100\r\n\r\nab", true)}
        << 1;
}

void TestProxyAuth::hostileProxyEndsTheQuery() {
    QFETCH(QByteArray, user);
    QFETCH(QList<Turn>, script);
    QFETCH(int, requests);
    ScriptedProxy proxy;
    proxy.script = script;

    QCOMPARE(QueryThroughProxies(
                 {"http://" + user.toStdString() + "127.0.0.1:" + std::to_string(proxy.Port())}),
             QByteArray());
    QCOMPARE(proxy.heads.size(), requests);
    // Credentials only in a scheme the proxy offered.
    const QList<QByteArray> sent = proxy.Authorizations();
    for (qsizetype i = 0; i < sent.size(); ++i) {
        QVERIFY2(!sent[i].startsWith("Basic") || i > 0, sent[i].constData());
    }
}

void TestProxyAuth::passesOverDeadProxies_data() {
    QTest::addColumn<int>("deadBefore");
    QTest::addColumn<bool>("live");
    QTest::newRow("one dead, then a live one") << 1 << true;
    QTest::newRow("two dead, then a live one") << 2 << true;
    QTest::newRow("only dead ones") << 2 << false;
}

void TestProxyAuth::passesOverDeadProxies() {
    QFETCH(int, deadBefore);
    QFETCH(bool, live);
    ScriptedProxy proxy;
    proxy.script = {RatePage()};
    std::vector<std::string> proxies;
    for (int i = 0; i < deadBefore; ++i) {
        proxies.push_back("http://127.0.0.1:" + std::to_string(UnusedPort()));
    }
    if (live) {
        proxies.push_back("http://127.0.0.1:" + std::to_string(proxy.Port()));
    }

    QCOMPARE(QueryThroughProxies(proxies), live ? testsupport::RatePage(kFigure) : QByteArray());
    QCOMPARE(proxy.heads.size(), live ? 1 : 0);
}

void TestProxyAuth::windowsSettingByScheme_data() {
    QTest::addColumn<QString>("servers");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("direct");
    QTest::newRow("https only, for http")
        << QStringLiteral("https=p:3128") << QStringLiteral("http") << true;
    QTest::newRow("https only, for https")
        << QStringLiteral("https=p:3128") << QStringLiteral("https") << false;
    QTest::newRow("others only, spaces and semicolons")
        << QStringLiteral(" https=p:1 ;; ftp=q:2 socks=r:3 ") << QStringLiteral("http") << true;
    QTest::newRow("an entry for http, any case")
        << QStringLiteral("https=p:1;HTTP=q:2") << QStringLiteral("http") << false;
    QTest::newRow("one proxy for every scheme")
        << QStringLiteral("p:3128") << QStringLiteral("http") << false;
    QTest::newRow("an untagged entry among tagged ones")
        << QStringLiteral("https=p:1;q:2") << QStringLiteral("http") << false;
    QTest::newRow("nothing set") << QString() << QStringLiteral("http") << false;
}

void TestProxyAuth::windowsSettingByScheme() {
    QFETCH(QString, servers);
    QFETCH(QString, scheme);
    QFETCH(bool, direct);
    QCOMPARE(query::LeavesDirect(servers, scheme), direct);
}

QTEST_GUILESS_MAIN(TestProxyAuth)
#include "tst_proxy_auth.moc"
