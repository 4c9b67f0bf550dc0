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

// Parses one challenge header and stops the whole run with qFatal when the parse fails or yields
// anything but exactly one challenge, because a broken fixture is a fault in the test rather than
// a failing case.
challenge::Challenge Digest(const QByteArray& field) {
    const auto parsed = challenge::Parse({field.toStdString()});
    if (!parsed || parsed->size() != 1) {
        qFatal("unreadable challenge in the test");
    }
    return parsed->front();
}

// A quoted parameter of a Digest answer, or a bare one.
QByteArray ParamOf(const QByteArray& answer, const QByteArray& name) {
    // An answer is read back with the same parser as a challenge; the strings "unreadable" and
    // "absent" stand in for a failed parse and a missing parameter, so QCOMPARE prints which of
    // the two went wrong.
    const auto parsed = challenge::Parse({answer.toStdString()});
    if (!parsed || parsed->size() != 1) {
        return "unreadable";
    }
    // Find gives a null pointer for a missing parameter, which becomes "absent"; the digest rows
    // rely on that word to show that the old form sends no nc, qop or cnonce.
    const std::string* value = parsed->front().Find(name.toStdString());
    return value ? QByteArray::fromStdString(*value) : QByteArray("absent");
}

// A reference to the shared challenge bytes of the NTLMv2 example, which ntlmV2Example parses
// before building its answer.
const QByteArray& kChallengeMessage = testsupport::kNtlmExampleChallenge;

// One length-and-offset field of an NTLM message.
QByteArray FieldOf(const QByteArray& message, int at) {
    // Reads two bytes as a little-endian number; going through quint8 keeps a byte above 0x7f from
    // sign-extending into the high bits, so bytes 0x18 0x00 give 24.
    const auto u16 = [&message](int i) {
        return static_cast<quint8>(message[i]) | (static_cast<quint8>(message[i + 1]) << 8);
    };
    // A field descriptor holds a two-byte length, a two-byte maximum length that is skipped here,
    // and a four-byte offset built from two halves; the test reads descriptors at 12, 20, 28 and
    // 36, where an NTLM authenticate message keeps its LM response, NT response, domain and user.
    const int length = u16(at);
    const int offset = u16(at + 4) | (u16(at + 6) << 16);
    return message.mid(offset, length);
}

} // namespace

// Each slot ending in _data fills a table of named rows, and QtTest then runs the slot of the same
// name once per row, which reads its values with QFETCH.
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
    // The expected value holds the scheme and its space as well as the base64 text, so the scheme
    // prefix is checked too.
    QTest::newRow("RFC 7617 section 2")
        << QStringLiteral("Aladdin") << QStringLiteral("open sesame")
        << QByteArray("Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    // The password's pound sign is outside ASCII, so this row fixes which encoding the credentials
    // take before base64.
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
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("uri");
    QTest::addColumn<QByteArray>("cnonce");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("response");
    // How the user goes out: the parameter's name and its value.
    QTest::addColumn<QByteArray>("userParam");
    QTest::addColumn<QByteArray>("userValue");
    // "absent" for the old form, which has no qop, nc or cnonce.
    QTest::addColumn<QByteArray>("nc");

    // This challenge has no scheme word and no algorithm, so each row can add "Digest " and its
    // own algorithm; the RFC 2617 challenge has the scheme but no algorithm, so it takes the
    // default path.
    const QByteArray rfc7616 = "realm=\"http-auth@example.org\", qop=\"auth, auth-int\", "
                               "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
                               "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"";
    // The client nonce is passed in, not drawn at random, so the expected response hashes stay
    // fixed.
    const QByteArray cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
    const QByteArray rfc2617 = "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                               "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                               "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
    const QString mufasa = QStringLiteral("Mufasa");
    QTest::newRow("RFC 7616 section 3.9.1, SHA-256")
        << "Digest " + rfc7616 + ", algorithm=SHA-256" << mufasa << QStringLiteral("Circle of Life")
        << QByteArray("GET") << QByteArray("/dir/index.html") << cnonce << 1
        << QByteArray("753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1")
        << QByteArray("username") << QByteArray("Mufasa") << QByteArray("00000001");
    QTest::newRow("RFC 7616 section 3.9.1, MD5")
        << "Digest " + rfc7616 + ", algorithm=MD5" << mufasa << QStringLiteral("Circle of Life")
        << QByteArray("GET") << QByteArray("/dir/index.html") << cnonce << 1
        << QByteArray("8ca523f5e9506fed4657c9700eebdbec") << QByteArray("username")
        << QByteArray("Mufasa") << QByteArray("00000001");
    QTest::newRow("RFC 2617 section 3.5, no algorithm named")
        << rfc2617 << mufasa << QStringLiteral("Circle Of Life") << QByteArray("GET")
        << QByteArray("/dir/index.html") << QByteArray("0a4f113b") << 1
        << QByteArray("6629fae49393a05397450978507c4ef1") << QByteArray("username")
        << QByteArray("Mufasa") << QByteArray("00000001");
    // No qop is offered, so the cnonce "unused" must not reach the answer; its nc of "absent"
    // switches the checks on qop and cnonce in digest() as well.
    QTest::newRow("RFC 2069 section 2.4, the old form without qop")
        << QByteArray("Digest realm=\"testrealm@host.com\", "
                      "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"")
        << mufasa << QStringLiteral("CircleOfLife") << QByteArray("GET")
        << QByteArray("/dir/index.html") << QByteArray("unused") << 1
        << QByteArray("1949323746fe6a43ef61f9606e7febea") << QByteArray("username")
        << QByteArray("Mufasa") << QByteArray("absent");
    // The rows below were computed with Python's hashlib, outside this code.
    QTest::newRow("MD5-sess") << rfc2617 + ", algorithm=MD5-sess" << mufasa
                              << QStringLiteral("Circle Of Life") << QByteArray("GET")
                              << QByteArray("/dir/index.html") << QByteArray("0a4f113b") << 1
                              << QByteArray("8e3825c57e897f5a0dec6c2d4e5059d0")
                              << QByteArray("username") << QByteArray("Mufasa")
                              << QByteArray("00000001");
    // A count of 2 must go out as the eight hex digits 00000002, and it changes the response
    // because the count enters the hash.
    QTest::newRow("SHA-256-sess, second request on the nonce")
        << "Digest " + rfc7616 + ", algorithm=SHA-256-sess" << mufasa
        << QStringLiteral("Circle of Life") << QByteArray("GET") << QByteArray("/dir/index.html")
        << cnonce << 2
        << QByteArray("6bb0010aa4bdf46422a798c509ea32e256f27bd37de5cc3bdf8ed51e1d77d650")
        << QByteArray("username") << QByteArray("Mufasa") << QByteArray("00000002");
    // Its response equals the plain SHA-256 row's; only the value sent as the user name differs.
    QTest::newRow("userhash: the name goes as its hash, the response is unchanged")
        << "Digest " + rfc7616 + ", algorithm=SHA-256, userhash=true" << mufasa
        << QStringLiteral("Circle of Life") << QByteArray("GET") << QByteArray("/dir/index.html")
        << cnonce << 1
        << QByteArray("753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1")
        << QByteArray("username")
        << QByteArray("a947aad205e80e429958a387394944c6b496301e79f89d35a4cc23b6ee12b5b6")
        << QByteArray("00000001");
    // RFC 7616 section 3.9.2's user, as its username* is printed there.
    QTest::newRow("a name outside ASCII as username*")
        << "Digest " + rfc7616 + ", algorithm=SHA-256" << QStringLiteral("J\u00e4s\u00f8n Doe")
        << QStringLiteral("Secret, or not?") << QByteArray("GET") << QByteArray("/dir/index.html")
        << cnonce << 1
        << QByteArray("41224c60bf7ffc4f193be027f89bdad03b2fabdf34b437bc0e8a724c5d9cff1c")
        << QByteArray("username*") << QByteArray("UTF-8''J%C3%A4s%C3%B8n%20Doe")
        << QByteArray("00000001");
    // The name holds a quote, a backslash and a fake realm parameter; reading it back whole proves
    // the answer escapes it, so a parser cannot split it into a second parameter.
    QTest::newRow("quotes and backslashes in the name stay inside it")
        << rfc2617 << QStringLiteral("Mu\"fa\\sa, realm=\"x") << QStringLiteral("Circle Of Life")
        << QByteArray("GET") << QByteArray("/dir/index.html") << QByteArray("0a4f113b") << 1
        << QByteArray("d60aa11c3d2c4c91041c6400161be6e1") << QByteArray("username")
        << QByteArray("Mu\"fa\\sa, realm=\"x") << QByteArray("00000001");
    // The uri here is in the host-and-port form a CONNECT request uses instead of a path.
    QTest::newRow("a tunnel's CONNECT")
        << rfc2617 << mufasa << QStringLiteral("Circle Of Life") << QByteArray("CONNECT")
        << QByteArray("rate.example:443") << QByteArray("0a4f113b") << 1
        << QByteArray("64c3621ba3c68bd9c66c98ba0c971f73") << QByteArray("username")
        << QByteArray("Mufasa") << QByteArray("00000001");
}

void TestAuthSchemes::digest() {
    QFETCH(QByteArray, challenge);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, uri);
    QFETCH(QByteArray, cnonce);
    QFETCH(int, count);
    QFETCH(QByteArray, response);
    QFETCH(QByteArray, userParam);
    QFETCH(QByteArray, userValue);
    QFETCH(QByteArray, nc);
    // A nullopt here means DigestAnswer refused the challenge or the credentials, as digestRefuses
    // expects for its rows.
    const std::optional<QByteArray> answer = proxyauth::DigestAnswer(
        Digest(challenge), user, password, method, uri, cnonce, static_cast<std::uint32_t>(count));
    QVERIFY(answer);
    QCOMPARE(ParamOf(*answer, "response"), response);
    QCOMPARE(ParamOf(*answer, userParam), userValue);
    // Exactly one of username and username* may appear, whichever the row does not name.
    QCOMPARE(ParamOf(*answer, userParam == "username" ? "username*" : "username"),
             QByteArray("absent"));
    QCOMPARE(ParamOf(*answer, "uri"), uri);
    QCOMPARE(ParamOf(*answer, "nc"), nc);
    // The answer must pick "auth" even though most challenges offer "auth, auth-int", and qop
    // appears just when nc does.
    QCOMPARE(ParamOf(*answer, "qop"), nc == "absent" ? QByteArray("absent") : QByteArray("auth"));
    QCOMPARE(ParamOf(*answer, "cnonce"), nc == "absent" ? QByteArray("absent") : cnonce);
    // The challenge's first six bytes are swapped for "Digest" before it is read back, so both
    // sides are parsed the same way; the opaque value must come back unchanged, or be absent on
    // both sides for the RFC 2069 row.
    QCOMPARE(ParamOf(*answer, "opaque"), ParamOf("Digest" + challenge.mid(6), "opaque"));
}

// Each row must make DigestAnswer return nothing at all, whether the challenge cannot be answered
// or the credentials hold characters that must not be sent.
void TestAuthSchemes::digestRefuses_data() {
    QTest::addColumn<QByteArray>("challenge");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    const QString u = QStringLiteral("u");
    const QString p = QStringLiteral("p");
    QTest::newRow("no nonce") << QByteArray("Digest realm=\"p\"") << u << p;
    QTest::newRow("no realm") << QByteArray("Digest nonce=\"n\"") << u << p;
    QTest::newRow("an unknown hash")
        << QByteArray("Digest realm=\"p\", nonce=\"n\", algorithm=SHA-512-256x") << u << p;
    QTest::newRow("only auth-int")
        << QByteArray("Digest realm=\"p\", nonce=\"n\", qop=\"auth-int\"") << u << p;
    // A -sess hash needs a client nonce, and without qop the answer has no place to carry one.
    QTest::newRow("-sess without qop, so no cnonce to make it with")
        << QByteArray("Digest realm=\"p\", nonce=\"n\", algorithm=MD5-sess") << u << p;
    // Credentials are data: none of these may reach the wire.
    const QByteArray plain = "Digest realm=\"p\", nonce=\"n\", qop=\"auth\"";
    QTest::newRow("CR LF in the name") << plain << QStringLiteral("u\r\nX-Injected: yes") << p;
    QTest::newRow("LF alone in the name") << plain << QStringLiteral("u\nX: y") << p;
    // The length of 3 keeps the NUL inside the name instead of ending the string there.
    QTest::newRow("NUL in the name") << plain << QString::fromUtf16(u"u\u0000v", 3) << p;
    QTest::newRow("a tab in the name") << plain << QStringLiteral("u\tv") << p;
    QTest::newRow("DEL in the name") << plain << QStringLiteral("u\x7fv") << p;
    QTest::newRow("a C1 control in the name") << plain << QStringLiteral("u\u0085v") << p;
    QTest::newRow("CR in the password") << plain << u << QStringLiteral("p\rq");
    // The name would go out only as its hash, yet it must still be refused.
    QTest::newRow("userhash does not launder a control character")
        << plain + ", userhash=true" << QStringLiteral("u\r\nv") << p;
}

void TestAuthSchemes::digestRefuses() {
    QFETCH(QByteArray, challenge);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QVERIFY(!proxyauth::DigestAnswer(Digest(challenge), user, password, "GET", "/", "c", 1));
}

// The example's user "User" of domain "Domain" with password "Password",
// client challenge aa..aa and time zero.
void TestAuthSchemes::ntlmV2Example() {
    // NtlmUser is built domain first, then user.
    const proxyauth::NtlmUser user{QStringLiteral("Domain"), QStringLiteral("User")};
    // The expected value is the example's NTLMv2 key, derived from the password, user and domain
    // alone, before any challenge.
    QCOMPARE(proxyauth::NtlmV2Key(user, QStringLiteral("Password")).toHex(),
             QByteArray("0c868a403bfd7a93a3001ef22ef02e3f"));

    // The span only views the bytes of kChallengeMessage, which must outlive it.
    const auto challenge = challenge::ParseNtlmChallenge(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(kChallengeMessage.constData()),
        static_cast<std::size_t>(kChallengeMessage.size())));
    QVERIFY(challenge);
    // An eight-byte client challenge of 0xaa and a timestamp of zero make the message
    // deterministic, so it can be compared byte for byte.
    const QByteArray answer = proxyauth::NtlmAuthenticate(
        *challenge, user, QStringLiteral("Password"), QByteArray(8, '\xaa'), 0);
    QVERIFY(answer.startsWith("NTLM "));
    // Drops the five bytes of "NTLM " before decoding.
    const QByteArray message = QByteArray::fromBase64(answer.mid(5));
    // The signature is followed by message type 3, little-endian.
    QCOMPARE(message.left(12), QByteArray("NTLMSSP\0\3\0\0\0", 12));
    // The LMv2 response is a 16-byte proof followed by the eight-byte client challenge.
    QCOMPARE(FieldOf(message, 12).toHex(),
             QByteArray("86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa"));
    // The first 16 bytes are the NT proof; the rest is the blob, which holds the zero timestamp,
    // the client challenge and the target information copied from the challenge message.
    const QByteArray nt = FieldOf(message, 20);
    QCOMPARE(nt.left(16).toHex(), QByteArray("68cd0ab851e51c96aabc927bebef6a1c"));
    QCOMPARE(nt.mid(16).toHex(),
             QByteArray("01010000000000000000000000000000aaaaaaaaaaaaaaaa00000000"
                        "02000c0044006f006d00610069006e00"
                        "01000c00530065007200760065007200"
                        "0000000000000000"));
    // The names go out in UTF-16LE, and the explicit lengths keep the embedded NULs in the
    // literals.
    QCOMPARE(FieldOf(message, 28), QByteArray("D\0o\0m\0a\0i\0n\0", 12));
    QCOMPARE(FieldOf(message, 36), QByteArray("U\0s\0e\0r\0", 8));
}

void TestAuthSchemes::ntlmNegotiate() {
    const QByteArray answer = proxyauth::NtlmNegotiate();
    QVERIFY(answer.startsWith("NTLM "));
    const QByteArray message = QByteArray::fromBase64(answer.mid(5));
    // A negotiate message carries no payload, only its fixed 32-byte header.
    QCOMPARE(message.size(), 32);
    QCOMPARE(message.left(12), QByteArray("NTLMSSP\0\1\0\0\0", 12));
    // The flags follow the signature and type, at offset 12.
    const quint32 flags = qFromLittleEndian<quint32>(message.constData() + 12);
    // Unicode, NTLM, extended session security: what an NTLMv2 server needs.
    QCOMPARE(flags & 0x00080201u, 0x00080201u);
}

// A name is split at its first backslash only; without a backslash the whole name is the user and
// the domain is empty.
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

// No QCoreApplication is created, since none of these checks needs an event loop.
QTEST_APPLESS_MAIN(TestAuthSchemes)
#include "tst_auth_schemes.moc"
