// The login of one press, driven the way the fetch drives it: a header asked
// for each request to a proxy, each 407 told, each closed connection told.
// Each row is a press: its requests in order, what each must carry, and how
// the proxy answers. What it guards: the bound on handshakes per press
// whatever the redirects, the fallback to the next scheme offered, where
// credentials may go (which proxy, which connection) and that a credential
// holding a control character never goes anywhere.

#include "quillora/login.h"
#include "support/ntlm_example.h"

#include <QList>
#include <QTest>

using namespace quillora;

namespace {

// One request of the press and the proxy's answer to it.
struct Step {
    int proxy = 0; // 0 or 1: two proxies with the same credentials
    int connection = 1;
    QByteArray method;
    // What its Proxy-Authorization must hold: "" none at all, "!" the press
    // ends before it is sent, else a part the value must contain.
    QByteArray carries;
    // The proxy's Proxy-Authenticate values; none: the request went through.
    QList<QByteArray> challenge;
    // The proxy closes the connection after its answer.
    bool close = false;
};

Step Get(int connection, const QByteArray& carries, const QList<QByteArray>& challenge = {},
         bool close = false) {
    return {0, connection, "GET", carries, challenge, close};
}

Step Tunnel(int connection, const QByteArray& carries, const QList<QByteArray>& challenge = {}) {
    return {0, connection, "CONNECT", carries, challenge, false};
}

Step To(int proxy, Step step) {
    step.proxy = proxy;
    return step;
}

const QByteArray kNtlm = "NTLM";
const QByteArray kNtlmChallenge = "NTLM " + testsupport::kNtlmExampleChallenge.toBase64();
const QByteArray kBasic = "Basic realm=\"p\"";
const QByteArray kDigest = "Digest realm=\"p\", nonce=\"n1\", qop=\"auth\"";
// NTLM's NEGOTIATE and AUTHENTICATE messages, as their base64 starts.
const QByteArray kType1 = "NTLM TlRMTVNTUAABAAAA";
const QByteArray kType3 = "NTLM TlRMTVNTUAADAAAA";
// "user:pass" in base64.
const QByteArray kUserPass = "Basic dXNlcjpwYXNz";

} // namespace

Q_DECLARE_METATYPE(Step)

class TestLogin final : public QObject {
    Q_OBJECT

private slots:
    void press_data();
    void press();
    void controlCharactersAreNeverSent_data();
    void controlCharactersAreNeverSent();
};

void TestLogin::press_data() {
    QTest::addColumn<QList<Step>>("steps");

    QTest::newRow("no demand, no credentials") << QList<Step>{Get(1, ""), Tunnel(2, "")};
    QTest::newRow("basic, then sent ahead on the tunnel")
        << QList<Step>{Get(1, "", {kBasic}), Get(1, kUserPass), Tunnel(2, kUserPass)};
    QTest::newRow("digest sent ahead counts the nonce on, for the tunnel's target")
        << QList<Step>{Get(1, "", {kDigest}), Get(1, "nc=00000001"), Tunnel(2, "nc=00000002"),
                       Tunnel(2, "uri=\"rate.example:443\"")};
    QTest::newRow("ntlm on each connection, never sent ahead") << QList<Step>{
        Get(1, "", {kNtlm}),    Get(1, kType1, {kNtlmChallenge}),    Get(1, kType3),
        Tunnel(2, "", {kNtlm}), Tunnel(2, kType1, {kNtlmChallenge}), Tunnel(2, kType3)};
    // Two handshakes, then a fresh demand on the third hop ends the press.
    QTest::newRow("a fresh 407 per redirect hop") << QList<Step>{Get(1, "", {kNtlm}),
                                                                 Get(1, kType1, {kNtlmChallenge}),
                                                                 Get(1, kType3),
                                                                 Get(2, "", {kNtlm}),
                                                                 Get(2, kType1, {kNtlmChallenge}),
                                                                 Get(2, kType3),
                                                                 Get(3, "", {kNtlm}),
                                                                 Get(3, "!")};
    QTest::newRow("basic refused when sent ahead, on the next hop") << QList<Step>{
        Get(1, "", {kBasic}), Get(1, kUserPass), Get(2, kUserPass, {kBasic}), Get(2, "!")};
    QTest::newRow("ntlm refused: digest, the next one offered")
        << QList<Step>{Get(1, "", {kNtlm, kDigest}), Get(1, kType1, {kNtlmChallenge}),
                       Get(1, kType3, {kNtlm, kDigest}), Get(1, "Digest username=\"user\""),
                       Tunnel(2, "Digest username=\"user\"")};
    QTest::newRow("digest refused, basic refused: the bound")
        << QList<Step>{Get(1, "", {kDigest, kBasic}), Get(1, "Digest", {kDigest, kBasic}),
                       Get(1, kUserPass, {kDigest, kBasic}), Get(1, "!")};
    QTest::newRow("a refused scheme is not tried again in the press")
        << QList<Step>{Get(1, "", {kBasic, kDigest}), Get(1, "Digest", {kBasic, kDigest}),
                       Get(1, kUserPass), Tunnel(2, kUserPass, {kBasic, kDigest}), Tunnel(2, "!")};
    QTest::newRow("basic sent ahead and refused: digest instead")
        << QList<Step>{Get(1, "", {kBasic}), Get(1, kUserPass),
                       Tunnel(2, kUserPass, {kDigest, kBasic}), Tunnel(2, "Digest")};
    QTest::newRow("nothing ahead to another proxy")
        << QList<Step>{Get(1, "", {kBasic}), Get(1, kUserPass), To(1, Tunnel(2, "", {kBasic})),
                       To(1, Tunnel(2, kUserPass))};
    QTest::newRow("an answer is never repeated to another proxy")
        << QList<Step>{Get(1, "", {kBasic}), To(1, Get(2, "!"))};
    QTest::newRow("ntlm: the proxy closes before the handshake began")
        << QList<Step>{Get(1, "", {kNtlm}, true), Get(2, kType1, {kNtlmChallenge}), Get(2, kType3)};
    QTest::newRow("ntlm: the handshake's connection closed")
        << QList<Step>{Get(1, "", {kNtlm}), Get(1, kType1, {kNtlmChallenge}, true), Get(2, "!")};
    QTest::newRow("ntlm: the handshake moved to another connection")
        << QList<Step>{Get(1, "", {kNtlm}), Get(1, kType1, {kNtlmChallenge}), Get(2, "!")};
    QTest::newRow("basic: the proxy closes after its 407")
        << QList<Step>{Get(1, "", {kBasic}, true), Get(2, kUserPass)};
    QTest::newRow("scheme switched mid-handshake")
        << QList<Step>{Get(1, "", {kNtlm}), Get(1, kType1, {kBasic}), Get(1, "!")};
    QTest::newRow("endless ntlm challenges")
        << QList<Step>{Get(1, "", {kNtlm}), Get(1, kType1, {kNtlmChallenge}),
                       Get(1, kType3, {kNtlmChallenge}), Get(1, "!")};
    QTest::newRow("digest: a stale nonce once, then refused") << QList<Step>{
        Get(1, "", {kDigest}),
        Get(1, "nonce=\"n1\"", {"Digest realm=\"p\", nonce=\"n2\", stale=true"}),
        Get(1, "nonce=\"n2\"", {"Digest realm=\"p\", nonce=\"n3\", stale=true"}), Get(1, "!")};
    QTest::newRow("digest: stale once per press, not once per hop") << QList<Step>{
        Get(1, "", {kDigest}),
        Get(1, "nonce=\"n1\"", {"Digest realm=\"p\", nonce=\"n2\", stale=true"}),
        Get(1, "nonce=\"n2\""),
        Get(2, "nonce=\"n2\"", {"Digest realm=\"p\", nonce=\"n3\", stale=true"}), Get(2, "!")};
    QTest::newRow("an unreadable challenge")
        << QList<Step>{Get(1, "", {"Basic realm=\"never closed"}), Get(1, "!")};
    QTest::newRow("only schemes nobody speaks")
        << QList<Step>{Get(1, "", {"Bearer realm=\"p\"", "Mutual x=1"}), Get(1, "!")};
}

void TestLogin::press() {
    QFETCH(QList<Step>, steps);
    const proxyauth::Proxy proxies[] = {
        {QStringLiteral("proxy.one"), 3128, {QStringLiteral("user"), QStringLiteral("pass")}},
        {QStringLiteral("proxy.two"), 8080, {QStringLiteral("user"), QStringLiteral("pass")}},
    };
    proxyauth::Login login;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const QByteArray target = step.method == "CONNECT"
                                      ? QByteArray("rate.example:443")
                                      : QByteArray("http://rate.example/huilv/s?wd=1");
        const std::optional<QByteArray> header =
            login.Header({proxies[step.proxy], step.connection, step.method, target});
        const QByteArray where = "request " + QByteArray::number(i + 1);
        if (step.carries == "!") {
            QVERIFY2(!header, (where + " went out with " + header.value_or("nothing")).constData());
            QCOMPARE(i, steps.size() - 1);
            return;
        }
        QVERIFY2(header, (where + ": the press ended").constData());
        if (step.carries.isEmpty()) {
            QVERIFY2(header->isEmpty(), (where + " carried " + *header).constData());
        } else {
            QVERIFY2(header->contains(step.carries), (where + " carried " + *header).constData());
        }
        if (!step.challenge.isEmpty()) {
            std::vector<std::string> fields;
            for (const QByteArray& field : step.challenge) {
                fields.push_back(field.toStdString());
            }
            // The press may end here only where the script ends it.
            if (!login.Challenged(fields)) {
                QVERIFY2(i + 1 < steps.size() && steps[i + 1].carries == "!",
                         (where + ": the press ended at its 407").constData());
            }
        }
        if (step.close) {
            login.Closed(step.connection);
        }
    }
}

void TestLogin::controlCharactersAreNeverSent_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("challenge");
    const QByteArray schemes[] = {kBasic, kDigest, kNtlm};
    const QString names[] = {QStringLiteral("basic"), QStringLiteral("digest"),
                             QStringLiteral("ntlm")};
    for (int i = 0; i < 3; ++i) {
        QTest::addRow("%s, CR LF in the name", qPrintable(names[i]))
            << QStringLiteral("u\r\nX-Injected: yes") << QStringLiteral("p") << schemes[i];
        QTest::addRow("%s, NUL in the name", qPrintable(names[i]))
            << QString::fromUtf16(u"u\u0000v", 3) << QStringLiteral("p") << schemes[i];
        QTest::addRow("%s, LF in the password", qPrintable(names[i]))
            << QStringLiteral("u") << QStringLiteral("p\nq") << schemes[i];
        QTest::addRow("%s, ESC in the name", qPrintable(names[i]))
            << QStringLiteral("u\x1b[2Jv") << QStringLiteral("p") << schemes[i];
    }
    QTest::newRow("basic, a colon in the name")
        << QStringLiteral("us:er") << QStringLiteral("p") << kBasic;
    QTest::newRow("every scheme offered at once")
        << QStringLiteral("u\rv") << QStringLiteral("p") << kNtlm + ", " + kDigest + ", " + kBasic;
}

// Where the platform answers NTLM or Negotiate itself (Windows, as the
// logged-on user) its own opening may go out; what never goes out is Basic,
// Digest, or any message holding the given name. The press ends either way.
void TestLogin::controlCharactersAreNeverSent() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, challenge);
    proxyauth::Login login;
    const proxyauth::Proxy proxy{QStringLiteral("proxy.one"), 3128, {user, password}};
    const proxyauth::Request request{proxy, 1, "GET", "http://rate.example/"};
    QCOMPARE(login.Header(request), std::optional<QByteArray>(QByteArray()));
    const QByteArray utf16(reinterpret_cast<const char*>(user.utf16()), user.size() * 2);
    bool goesOn = login.Challenged({challenge.toStdString()});
    for (int turn = 0; goesOn && turn < proxyauth::Login::kHandshakes * 2; ++turn) {
        const std::optional<QByteArray> header = login.Header(request);
        QVERIFY(header);
        const QByteArray token = QByteArray::fromBase64(header->mid(header->indexOf(' ') + 1));
        QVERIFY2(!header->startsWith("Basic") && !header->startsWith("Digest") &&
                     !token.contains(user.toUtf8()) && !token.contains(utf16),
                 header->constData());
        goesOn = login.Challenged({kNtlmChallenge.toStdString()});
    }
    QVERIFY(!goesOn);
    QVERIFY(!login.Header(request));
}

int main(int argc, char** argv) {
    // No Kerberos ticket and no system configuration: Negotiate is never
    // offered a way to answer here.
    qputenv("KRB5CCNAME", "FILE:/nonexistent/quillora-no-ticket");
    qputenv("KRB5_CONFIG", "/dev/null");
    TestLogin test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_login.moc"
