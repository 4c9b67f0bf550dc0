// Basic, Digest and NTLMv2 answers against the worked examples published
// with each scheme, written out here as they are printed there: RFC 7617's
// Basic examples, RFC 7616's and RFC 2617's Digest examples, and NTLMv2's
// published worked example.

#include "quillora/auth_schemes.h"
#include "support/ntlm_example.h"

#include <QTest>
#include <QtEndian>

using namespace quillora;

namespace {

challenge::Challenge Digest(const QByteArray& field) {
    const auto parsed = challenge::Parse({field.toStdString()});
    if (!parsed || parsed->size() != 1) {
        qFatal("unreadable challenge in the test");
    }
    return parsed->front();
}

// A quoted parameter of a Digest answer, or a bare one.
QByteArray ParamOf(const QByteArray& answer, const QByteArray& name) {
    const auto parsed = challenge::Parse({answer.toStdString()});
    if (!parsed || parsed->size() != 1) {
        return "unreadable";
    }
    const std::string* value = parsed->front().Find(name.toStdString());
    return value ? QByteArray::fromStdString(*value) : QByteArray("absent");
}

const QByteArray& kChallengeMessage = testsupport::kNtlmExampleChallenge;

// One length-and-offset field of an NTLM message.
QByteArray FieldOf(const QByteArray& message, int at) {
    const auto u16 = [&message](int i) {
        return static_cast<quint8>(message[i]) | (static_cast<quint8>(message[i + 1]) << 8);
    };
    const int length = u16(at);
    const int offset = u16(at + 4) | (u16(at + 6) << 16);
    return message.mid(offset, length);
}

} // namespace

class TestAuthSchemes final : public QObject {
    Q_OBJECT

private slots:
    void basic_data();
    void basic();
    void digest_data();
    void digest();
    void digestRefuses_data();
    void digestRefuses();
    void ntlmV2Example();
    void ntlmNegotiate();
    void domainSplit_data();
    void domainSplit();
};

void TestAuthSchemes::basic_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("RFC 7617 section 2")
        << QStringLiteral("Aladdin") << QStringLiteral("open sesame")
        << QByteArray("Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    QTest::newRow("RFC 7617 section 2.1, UTF-8")
        << QStringLiteral("test") << QStringLiteral("123\u00a3")
        << QByteArray("Basic dGVzdDoxMjPCow==");
}

void TestAuthSchemes::basic() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, expected);
    QCOMPARE(proxyauth::BasicAnswer(user, password), expected);
}

void TestAuthSchemes::digest_data() {
    QTest::addColumn<QByteArray>("challenge");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("uri");
    QTest::addColumn<QByteArray>("cnonce");
    QTest::addColumn<QByteArray>("response");

    const QByteArray rfc7616 = "realm=\"http-auth@example.org\", qop=\"auth, auth-int\", "
                               "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
                               "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"";
    const QByteArray cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
    QTest::newRow("RFC 7616 section 3.9.1, SHA-256")
        << "Digest " + rfc7616 + ", algorithm=SHA-256" << QStringLiteral("Mufasa")
        << QStringLiteral("Circle of Life") << QByteArray("/dir/index.html") << cnonce
        << QByteArray("753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1");
    QTest::newRow("RFC 7616 section 3.9.1, MD5")
        << "Digest " + rfc7616 + ", algorithm=MD5" << QStringLiteral("Mufasa")
        << QStringLiteral("Circle of Life") << QByteArray("/dir/index.html") << cnonce
        << QByteArray("8ca523f5e9506fed4657c9700eebdbec");
    QTest::newRow("RFC 2617 section 3.5, no algorithm named")
        << QByteArray("Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                      "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                      "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"")
        << QStringLiteral("Mufasa") << QStringLiteral("Circle Of Life")
        << QByteArray("/dir/index.html") << QByteArray("0a4f113b")
        << QByteArray("6629fae49393a05397450978507c4ef1");
}

void TestAuthSchemes::digest() {
    QFETCH(QByteArray, challenge);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, uri);
    QFETCH(QByteArray, cnonce);
    QFETCH(QByteArray, response);
    const std::optional<QByteArray> answer =
        proxyauth::DigestAnswer(Digest(challenge), user, password, "GET", uri, cnonce);
    QVERIFY(answer);
    QCOMPARE(ParamOf(*answer, "response"), response);
    QCOMPARE(ParamOf(*answer, "username"), user.toUtf8());
    QCOMPARE(ParamOf(*answer, "uri"), uri);
    QCOMPARE(ParamOf(*answer, "qop"), QByteArray("auth"));
    QCOMPARE(ParamOf(*answer, "nc"), QByteArray("00000001"));
    QCOMPARE(ParamOf(*answer, "cnonce"), cnonce);
    QCOMPARE(ParamOf(*answer, "opaque"), ParamOf("Digest" + challenge.mid(6), "opaque"));
}

void TestAuthSchemes::digestRefuses_data() {
    QTest::addColumn<QByteArray>("challenge");
    QTest::newRow("no nonce") << QByteArray("Digest realm=\"p\"");
    QTest::newRow("no realm") << QByteArray("Digest nonce=\"n\"");
    QTest::newRow("an unknown hash")
        << QByteArray("Digest realm=\"p\", nonce=\"n\", algorithm=SHA-512-256x");
    QTest::newRow("only auth-int")
        << QByteArray("Digest realm=\"p\", nonce=\"n\", qop=\"auth-int\"");
}

void TestAuthSchemes::digestRefuses() {
    QFETCH(QByteArray, challenge);
    QVERIFY(!proxyauth::DigestAnswer(Digest(challenge), QStringLiteral("u"), QStringLiteral("p"),
                                     "GET", "/", "c"));
}

// The example's user "User" of domain "Domain" with password "Password",
// client challenge aa..aa and time zero.
void TestAuthSchemes::ntlmV2Example() {
    const proxyauth::NtlmUser user{QStringLiteral("Domain"), QStringLiteral("User")};
    QCOMPARE(proxyauth::NtlmV2Key(user, QStringLiteral("Password")).toHex(),
             QByteArray("0c868a403bfd7a93a3001ef22ef02e3f"));

    const auto challenge = challenge::ParseNtlmChallenge(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(kChallengeMessage.constData()),
        static_cast<std::size_t>(kChallengeMessage.size())));
    QVERIFY(challenge);
    const QByteArray answer = proxyauth::NtlmAuthenticate(
        *challenge, user, QStringLiteral("Password"), QByteArray(8, '\xaa'), 0);
    QVERIFY(answer.startsWith("NTLM "));
    const QByteArray message = QByteArray::fromBase64(answer.mid(5));
    QCOMPARE(message.left(12), QByteArray("NTLMSSP\0\3\0\0\0", 12));
    QCOMPARE(FieldOf(message, 12).toHex(),
             QByteArray("86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa"));
    const QByteArray nt = FieldOf(message, 20);
    QCOMPARE(nt.left(16).toHex(), QByteArray("68cd0ab851e51c96aabc927bebef6a1c"));
    QCOMPARE(nt.mid(16).toHex(),
             QByteArray("01010000000000000000000000000000aaaaaaaaaaaaaaaa00000000"
                        "02000c0044006f006d00610069006e00"
                        "01000c00530065007200760065007200"
                        "0000000000000000"));
    QCOMPARE(FieldOf(message, 28), QByteArray("D\0o\0m\0a\0i\0n\0", 12));
    QCOMPARE(FieldOf(message, 36), QByteArray("U\0s\0e\0r\0", 8));
}

void TestAuthSchemes::ntlmNegotiate() {
    const QByteArray answer = proxyauth::NtlmNegotiate();
    QVERIFY(answer.startsWith("NTLM "));
    const QByteArray message = QByteArray::fromBase64(answer.mid(5));
    QCOMPARE(message.size(), 32);
    QCOMPARE(message.left(12), QByteArray("NTLMSSP\0\1\0\0\0", 12));
    const quint32 flags = qFromLittleEndian<quint32>(message.constData() + 12);
    // Unicode, NTLM, extended session security: what an NTLMv2 server needs.
    QCOMPARE(flags & 0x00080201u, 0x00080201u);
}

void TestAuthSchemes::domainSplit_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("user");
    QTest::newRow("domain and user")
        << QStringLiteral("CORP\\jo") << QStringLiteral("CORP") << QStringLiteral("jo");
    QTest::newRow("user alone") << QStringLiteral("jo") << QString() << QStringLiteral("jo");
    QTest::newRow("the first backslash splits")
        << QStringLiteral("A\\b\\c") << QStringLiteral("A") << QStringLiteral("b\\c");
}

void TestAuthSchemes::domainSplit() {
    QFETCH(QString, name);
    QFETCH(QString, domain);
    QFETCH(QString, user);
    const proxyauth::NtlmUser split = proxyauth::SplitDomain(name);
    QCOMPARE(split.domain, domain);
    QCOMPARE(split.user, user);
}

QTEST_APPLESS_MAIN(TestAuthSchemes)
#include "tst_auth_schemes.moc"
