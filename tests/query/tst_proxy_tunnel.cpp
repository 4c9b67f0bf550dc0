// https through a proxy: the fetch asks for the tunnel itself (CONNECT),
// answers the proxy's demands for credentials through the press's one
// login, and starts TLS with the server only once the proxy has granted
// it. Played by a scripted proxy on loopback that relays a granted tunnel to
// the tests' TLS server, and by hostile scripts that must end within the
// press's bound: at most two handshakes, at most 8 requests at the proxy.

#include "quillora/hold.h"
#include "support/scripted_proxy.h"
#include "support/tls_server.h"
#include "support/values.h"

#include <QSslConfiguration>
#include <QTest>

using namespace quillora;
using quillora::testsupport::Challenge;
using quillora::testsupport::kFigure;
using quillora::testsupport::kNtlmChallenge;
using quillora::testsupport::QueryThroughProxies;
using quillora::testsupport::RatePage;
using quillora::testsupport::ScriptedProxy;
using quillora::testsupport::TlsServer;
using quillora::testsupport::Turn;

namespace {

const QByteArray kBasic = "Basic realm=\"p\"";
const QByteArray kDigest = "Digest realm=\"p\", nonce=\"n\", qop=\"auth\"";
const QByteArray kNtlm = "NTLM";
// "user:pass" in base64, and NTLM's first and last messages as their base64
// starts.
const QByteArray kUserPass = "Basic dXNlcjpwYXNz";
const QByteArray kType1 = "NTLM TlRMTVNTUAABAAAA";
const QByteArray kType3 = "NTLM TlRMTVNTUAADAAAA";

// Placeholders in a row's script, filled in once the servers have ports.
constexpr quint16 kToTls = 1;
const QByteArray kTlsUrl = "{tls}";

Turn Redirect(const QByteArray& location) {
    return {"HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n"};
}

QByteArray FirstLine(const QByteArray& head) {
    return head.left(head.indexOf("\r\n"));
}

} // namespace

class TestProxyTunnel final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void tunnel_data();
    void tunnel();
    void noCredentialsWithControlCharacters_data();
    void noCredentialsWithControlCharacters();

private:
    const hold::InputHeld held_;
    QSslConfiguration saved_;
};

void TestProxyTunnel::initTestCase() {
    // This process trusts the test CA alone.
    saved_ = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved_;
    trusting.setCaCertificates({TlsServer::TestCa()});
    QSslConfiguration::setDefaultConfiguration(trusting);
}

void TestProxyTunnel::cleanupTestCase() {
    QSslConfiguration::setDefaultConfiguration(saved_);
}

void TestProxyTunnel::tunnel_data() {
    // The query starts at http (through the proxy, then redirected) or
    // straight at https.
    QTest::addColumn<bool>("startsSecure");
    QTest::addColumn<QList<Turn>>("script");
    QTest::addColumn<bool>("answered");
    // Each request's Proxy-Authorization: a part it must start with, or
    // empty when it must carry none.
    QTest::addColumn<QList<QByteArray>>("carried");
    QTest::addColumn<int>("connections");

    const Turn toTls = testsupport::Tunnel(kToTls);
    QTest::newRow("a tunnel, no login")
        << true << QList<Turn>{toTls} << true << QList<QByteArray>{""} << 1;
    QTest::newRow("basic on the tunnel") << true << QList<Turn>{Challenge({kBasic}), toTls} << true
                                         << QList<QByteArray>{"", kUserPass} << 1;
    QTest::newRow("digest on the tunnel")
        << true << QList<Turn>{Challenge({kDigest}), toTls} << true
        << QList<QByteArray>{"", "Digest username=\"user\""} << 1;
    QTest::newRow("ntlm on the tunnel")
        << true << QList<Turn>{Challenge({kNtlm}), Challenge({kNtlmChallenge}), toTls} << true
        << QList<QByteArray>{"", kType1, kType3} << 1;
    QTest::newRow("the proxy closes after its 407 to CONNECT")
        << true << QList<Turn>{Challenge({kBasic}, {}, true), toTls} << true
        << QList<QByteArray>{"", kUserPass} << 2;
    // The GET's Basic goes ahead on the tunnel: one handshake in all.
    QTest::newRow("http to https: basic once for both")
        << false << QList<Turn>{Challenge({kBasic}), Redirect(kTlsUrl), toTls} << true
        << QList<QByteArray>{"", kUserPass, kUserPass} << 2;
    // NTLM binds a connection: the tunnel's is a new one, and a second
    // handshake.
    QTest::newRow("http to https: ntlm for each")
        << false << QList<Turn>{Challenge({kNtlm}), Challenge({kNtlmChallenge}), Redirect(kTlsUrl),
                                Challenge({kNtlm}), Challenge({kNtlmChallenge}), toTls}
        << true << QList<QByteArray>{"", kType1, kType3, "", kType1, kType3} << 2;

    // Hostile or refusing proxies: the press ends, within its bound.
    QTest::newRow("a 407 on every CONNECT, basic")
        << true << QList<Turn>{Challenge({kBasic})} << false << QList<QByteArray>{"", kUserPass}
        << 1;
    QTest::newRow("a 407 on every CONNECT, every scheme offered")
        << true << QList<Turn>{Challenge({kNtlm, kDigest, kBasic})} << false
        << QList<QByteArray>{"", kType1} << 1;
    QTest::newRow("a 407 on every CONNECT, ntlm refused: digest, then the bound")
        << true
        << QList<Turn>{Challenge({kNtlm, kDigest}), Challenge({kNtlmChallenge}),
                       Challenge({kNtlm, kDigest})}
        << false << QList<QByteArray>{"", kType1, kType3, "Digest username=\"user\""} << 1;
    QTest::newRow("scheme switched on the tunnel")
        << true << QList<Turn>{Challenge({kNtlm}), Challenge({kBasic})} << false
        << QList<QByteArray>{"", kType1} << 1;
    // Each hop a new path and a fresh demand: two handshakes, then the end.
    QTest::newRow("a redirect chain with a fresh 407 per hop")
        << false << QList<Turn>{Challenge({kNtlm}), Challenge({kNtlmChallenge}), Redirect("/a"),
                                Challenge({kNtlm}), Challenge({kNtlmChallenge}), Redirect("/b"),
                                Challenge({kNtlm}), Challenge({kNtlmChallenge}), Redirect("/c")}
        << false << QList<QByteArray>{"", kType1, kType3, "", kType1, kType3, ""} << 3;
    QTest::newRow("basic: a fresh 407 after each redirect")
        << false << QList<Turn>{Challenge({kBasic}), Redirect("/a"), Challenge({kBasic})} << false
        << QList<QByteArray>{"", kUserPass, kUserPass} << 2;
    QTest::newRow("CONNECT refused")
        << true << QList<Turn>{{"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"}} << false
        << QList<QByteArray>{""} << 1;
    QTest::newRow("CONNECT redirected")
        << true << QList<Turn>{Redirect("http://elsewhere.invalid/")} << false
        << QList<QByteArray>{""} << 1;
    QTest::newRow("CONNECT granted, then the proxy hangs up")
        << true << QList<Turn>{{"HTTP/1.1 200 Connection established\r\n\r\n", true}} << false
        << QList<QByteArray>{""} << 1;
    QTest::newRow("CONNECT answered 200 with a cut-off head")
        << true << QList<Turn>{{"HTTP/1.1 200 Connection established\r\nVia: x", true}} << false
        << QList<QByteArray>{""} << 1;
    // A proxy that answers in the server's place, in plain text.
    QTest::newRow("a 200 with a page of its own")
        << true << QList<Turn>{RatePage()} << false << QList<QByteArray>{""} << 1;
}

void TestProxyTunnel::tunnel() {
    QFETCH(bool, startsSecure);
    QFETCH(QList<Turn>, script);
    QFETCH(bool, answered);
    QFETCH(QList<QByteArray>, carried);
    QFETCH(int, connections);

    TlsServer tls(TlsServer::Certificate::SignedByTestCa);
    tls.Serve(testsupport::ServicePagePath(), RatePage().bytes);
    const QByteArray tlsPrefix = tls.Url(testsupport::ServicePathAndQuery());
    const auto tlsPort = static_cast<quint16>(QUrl(QString::fromLatin1(tlsPrefix)).port());
    for (Turn& turn : script) {
        if (turn.tunnelTo == kToTls) {
            turn.tunnelTo = tlsPort;
        }
        turn.bytes.replace(kTlsUrl, tlsPrefix + "1");
    }
    ScriptedProxy proxy;
    proxy.script = script;

    const QByteArray page =
        QueryThroughProxies({"http://user:pass@127.0.0.1:" + std::to_string(proxy.Port())},
                            startsSecure ? tlsPrefix : testsupport::kProxiedPrefix);

    QCOMPARE(page, answered ? testsupport::RatePage(kFigure) : QByteArray());
    QCOMPARE(tls.RequestLines().size(), answered ? 1 : 0);
    const QList<QByteArray> sent = proxy.Authorizations();
    QCOMPARE(sent.size(), carried.size());
    QVERIFY(sent.size() <= 8);
    for (qsizetype i = 0; i < sent.size(); ++i) {
        QVERIFY2(carried[i].isEmpty() ? sent[i].isEmpty() : sent[i].startsWith(carried[i]),
                 sent[i].constData());
    }
    QCOMPARE(proxy.connections, connections);
    // The tunnel is asked for as the server's name and port, with a Host
    // field saying the same.
    const QByteArray authority =
        "127.0.0.1:" + QByteArray::number(QUrl(QString::fromLatin1(tlsPrefix)).port());
    for (const QByteArray& head : proxy.heads) {
        if (head.startsWith("CONNECT")) {
            QCOMPARE(FirstLine(head), "CONNECT " + authority + " HTTP/1.1");
            QVERIFY2(head.contains("\r\nHost: " + authority + "\r\n"), head.constData());
        }
    }
}

void TestProxyTunnel::noCredentialsWithControlCharacters_data() {
    QTest::addColumn<QByteArray>("userInfo");
    QTest::addColumn<QByteArray>("challenge");
    QTest::addColumn<bool>("startsSecure");
    const QByteArray schemes[] = {kBasic, kDigest, kNtlm};
    const char* names[] = {"basic", "digest", "ntlm"};
    for (int i = 0; i < 3; ++i) {
        for (const bool secure : {false, true}) {
            const char* on = secure ? "CONNECT" : "GET";
            QTest::addRow("%s on %s, CR LF in the user", names[i], on)
                << QByteArray("u%0D%0AX-Injected:%20yes:pass@") << schemes[i] << secure;
            QTest::addRow("%s on %s, NUL in the user", names[i], on)
                << QByteArray("u%00v:pass@") << schemes[i] << secure;
            QTest::addRow("%s on %s, LF in the password", names[i], on)
                << QByteArray("user:p%0Aq@") << schemes[i] << secure;
        }
    }
}

void TestProxyTunnel::noCredentialsWithControlCharacters() {
    QFETCH(QByteArray, userInfo);
    QFETCH(QByteArray, challenge);
    QFETCH(bool, startsSecure);
    ScriptedProxy proxy;
    proxy.script = {Challenge({challenge})};

    QCOMPARE(QueryThroughProxies(
                 {"http://" + userInfo.toStdString() + "127.0.0.1:" + std::to_string(proxy.Port())},
                 startsSecure ? "https://rate.invalid/huilv/s?wd=" : testsupport::kProxiedPrefix),
             QByteArray());
    // The demand came, and nothing answered it.
    QCOMPARE(proxy.heads.size(), 1);
    QCOMPARE(proxy.Authorizations(), QList<QByteArray>{QByteArray()});
    QVERIFY(!proxy.heads.first().contains("X-Injected"));
}

QTEST_GUILESS_MAIN(TestProxyTunnel)
#include "tst_proxy_tunnel.moc"
