// What a proxy's Proxy-Authenticate fields and an NTLM challenge message
// say, read from well-formed, odd and hostile bytes.

#include "quillora/challenge.h"
#include "quillora/ntlm_message.h"
#include "support/ntlm_example.h"

#include <QTest>

using namespace quillora;

namespace {

// The challenges written out one per line as "scheme|token68|name=value|…",
// or "unreadable": a form a test can state literally.
QByteArray Describe(const std::optional<std::vector<challenge::Challenge>>& parsed) {
    // A failed parse gives the literal "unreadable", which stays distinct from a parse that
    // succeeds with no challenges: that case returns an empty array, as the "an empty field" row
    // expects.
    if (!parsed) {
        return "unreadable";
    }
    QByteArray out;
    // Each challenge becomes one line of scheme, '|', token68 and then "|name=value" per
    // parameter, so "Digest REALM=x" reads "digest||realm=x": the doubled bar is the empty
    // token68, and the lowercase scheme and name are as Parse returned them.
    for (const challenge::Challenge& challenge : *parsed) {
        out += QByteArray::fromStdString(challenge.scheme) + '|' +
               QByteArray::fromStdString(challenge.token68);
        for (const challenge::Param& param : challenge.params) {
            out += '|' + QByteArray::fromStdString(param.name) + '=' +
                   QByteArray::fromStdString(param.value);
        }
        out += '\n';
    }
    return out;
}

// Copies the fields in order into the std::string vector challenge::Parse takes, one string per
// Proxy-Authenticate field.
std::vector<std::string> Fields(const QList<QByteArray>& fields) {
    std::vector<std::string> out;
    for (const QByteArray& field : fields) {
        out.push_back(field.toStdString());
    }
    return out;
}

// NTLM's published example challenge.
const QByteArray& kExample = testsupport::kNtlmExampleChallenge;

// The span only views the QByteArray's bytes as unsigned; it is valid while message lives, and the
// parse returns before the caller's array goes away.
std::optional<challenge::NtlmChallenge> ParseNtlm(const QByteArray& message) {
    return challenge::ParseNtlmChallenge(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(message.constData()),
                                      static_cast<std::size_t>(message.size())));
}

} // namespace

class TestChallenge final : public QObject {
    Q_OBJECT

private slots:
    void grammar_data();
    void grammar();
    void bounds();
    void listHas();
    void ntlmExample();
    void ntlmMessage_data();
    void ntlmMessage();
};

// Rows pair the fields given to Parse with the Describe text of the result; readable rows come
// first, then rows Parse must reject as a whole.
void TestChallenge::grammar_data() {
    QTest::addColumn<QList<QByteArray>>("fields");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("a scheme alone") << QList<QByteArray>{"NTLM"} << QByteArray("ntlm|\n");
    QTest::newRow("token68 with padding")
        << QList<QByteArray>{"Negotiate YIIB+/9a=="} << QByteArray("negotiate|YIIB+/9a==\n");
    QTest::newRow("parameters, quoted and not, names in any case")
        << QList<QByteArray>{"Digest REALM=\"a b\", Nonce=xyz ,qop=\"auth,auth-int\""}
        << QByteArray("digest||realm=a b|nonce=xyz|qop=auth,auth-int\n");
    QTest::newRow("quoted-pairs undone") << QList<QByteArray>{R"(Basic realm="say \"hi\" \\ bye")"}
                                         << QByteArray("basic||realm=say \"hi\" \\ bye\n");
    QTest::newRow("a comma inside quotes is no separator")
        << QList<QByteArray>{"Basic realm=\"a, Digest b=c\""}
        << QByteArray("basic||realm=a, Digest b=c\n");
    QTest::newRow("several challenges in one field")
        << QList<QByteArray>{"Negotiate, NTLM, Digest realm=\"p\", nonce=\"n\", Basic realm=\"p\""}
        << QByteArray("negotiate|\nntlm|\ndigest||realm=p|nonce=n\nbasic||realm=p\n");
    QTest::newRow("a token68 followed by another challenge")
        << QList<QByteArray>{"NTLM TlRMTVNT==, Basic realm=x"}
        << QByteArray("ntlm|TlRMTVNT==\nbasic||realm=x\n");
    QTest::newRow("several fields")
        << QList<QByteArray>{"Basic realm=\"p\"", "NTLM"} << QByteArray("basic||realm=p\nntlm|\n");
    QTest::newRow("empty list elements and white space")
        << QList<QByteArray>{" , ,Basic  realm = \"p\" ,, , NTLM ,"}
        << QByteArray("basic||realm=p\nntlm|\n");
    QTest::newRow("an empty field") << QList<QByteArray>{""} << QByteArray();
    QTest::newRow("an empty quoted value")
        << QList<QByteArray>{"Basic realm=\"\""} << QByteArray("basic||realm=\n");
    QTest::newRow("eight-bit text in quotes") << QList<QByteArray>{"Basic realm=\"caf\xc3\xa9\""}
                                              << QByteArray("basic||realm=caf\xc3\xa9\n");

    // From here on, each row must give nothing at all, not a partial list of the challenges read
    // before the fault.
    QTest::newRow("unterminated quote")
        << QList<QByteArray>{"Basic realm=\"p"} << QByteArray("unreadable");
    QTest::newRow("a quoted-pair at the very end")
        << QList<QByteArray>{"Basic realm=\"p\\"} << QByteArray("unreadable");
    QTest::newRow("a control character in quotes")
        << QList<QByteArray>{QByteArray("Basic realm=\"a\x01z\"")} << QByteArray("unreadable");
    QTest::newRow("a parameter without a value")
        << QList<QByteArray>{"Digest realm=, nonce=\"n\""} << QByteArray("unreadable");
    QTest::newRow("a parameter twice")
        << QList<QByteArray>{"Digest realm=a, REALM=b"} << QByteArray("unreadable");
    QTest::newRow("no scheme before the parameters")
        << QList<QByteArray>{"=abc"} << QByteArray("unreadable");
    QTest::newRow("a scheme glued to a quote")
        << QList<QByteArray>{"Basic\"realm\""} << QByteArray("unreadable");
    QTest::newRow("text after a quoted value")
        << QList<QByteArray>{"Basic realm=\"p\"x"} << QByteArray("unreadable");
    // The first field is fine by itself, yet the set is still unreadable, so a bad field is not
    // simply dropped.
    QTest::newRow("one bad field spoils the set")
        << QList<QByteArray>{"Basic realm=\"p\"", "Digest \"x"} << QByteArray("unreadable");
}

// Parse sees the whole list of fields at once, as a proxy's several header fields would be read
// together.
void TestChallenge::grammar() {
    QFETCH(QList<QByteArray>, fields);
    QFETCH(QByteArray, expected);
    QCOMPARE(Describe(challenge::Parse(Fields(fields))), expected);
}

// Each bound is met exactly: at it the field reads, one past it it does not.
void TestChallenge::bounds() {
    const auto parses = [](const QByteArray& field) {
        return challenge::Parse(Fields({field})).has_value();
    };
    // Builds a field of count bare challenges; count 16 gives "A" followed by 15 ", A".
    const auto challenges = [](qsizetype count) {
        QByteArray field = "A";
        for (qsizetype i = 1; i < count; ++i) {
            field += ", A";
        }
        return field;
    };
    QVERIFY(parses(challenges(16)));
    QVERIFY(!parses(challenges(17)));
    // Counted over all fields together.
    QVERIFY(!challenge::Parse(Fields({challenges(10), challenges(7)})).has_value());

    // params(32) gives one Digest challenge with parameters p0 to p31, 32 in all.
    const auto params = [](qsizetype count) {
        QByteArray field = "Digest p0=x";
        for (qsizetype i = 1; i < count; ++i) {
            field += ", p" + QByteArray::number(i) + "=x";
        }
        return field;
    };
    QVERIFY(parses(params(32)));
    QVERIFY(!parses(params(33)));

    // The first pair bounds a scheme at 64 characters, the second a parameter name at 64.
    QVERIFY(parses(QByteArray(64, 'S')));
    QVERIFY(!parses(QByteArray(65, 'S')));
    QVERIFY(parses("Basic " + QByteArray(64, 'n') + "=x"));
    QVERIFY(!parses("Basic " + QByteArray(65, 'n') + "=x"));

    // The 64 KiB bound is met for a token68, for a quoted value counted without its quotes, and
    // for a bare token value alike.
    const qsizetype kValue = 64 * 1024;
    QVERIFY(parses("NTLM " + QByteArray(kValue, 'A')));
    QVERIFY(!parses("NTLM " + QByteArray(kValue + 1, 'A')));
    QVERIFY(parses("Basic realm=\"" + QByteArray(kValue, 'r') + '"'));
    QVERIFY(!parses("Basic realm=\"" + QByteArray(kValue + 1, 'r') + '"'));
    QVERIFY(parses("Basic realm=" + QByteArray(kValue, 'r')));
    QVERIFY(!parses("Basic realm=" + QByteArray(kValue + 1, 'r')));
}

void TestChallenge::listHas() {
    // ListHas matches whole comma-separated elements regardless of case: "AUTH" counts as auth,
    // but "auth-int" alone does not.
    QVERIFY(challenge::ListHas("auth-int, AUTH", "auth"));
    QVERIFY(challenge::ListHas("auth", "auth"));
    QVERIFY(!challenge::ListHas("auth-int", "auth"));
    QVERIFY(!challenge::ListHas("", "auth"));
}

void TestChallenge::ntlmExample() {
    // The example's target information has no pair of id 7, so its timestamp must be empty.
    const std::optional<challenge::NtlmChallenge> parsed = ParseNtlm(kExample);
    QVERIFY(parsed);
    QCOMPARE(parsed->flags, 0xe28a8233u);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(parsed->serverChallenge.data()), 8),
             QByteArray::fromHex("0123456789abcdef"));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(parsed->targetInfo.data()),
                        static_cast<qsizetype>(parsed->targetInfo.size())),
             QByteArray::fromHex("02000c0044006f006d00610069006e000100"
                                 "0c005300650072007600650072000000"
                                 "0000"));
    QVERIFY(!parsed->timestamp);
}

void TestChallenge::ntlmMessage_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<quint64>("timestamp"); // 0: none

    // The target information with a timestamp in front of the end pair.
    QByteArray timed = kExample;
    // Drops the four-byte end-of-list pair, then appends a pair of id 7 and length 8, its eight
    // bytes, and a fresh end pair.
    timed.chop(4);
    timed += QByteArray::fromHex("07000800") + QByteArray::fromHex("0102030405060708") +
             QByteArray::fromHex("00000000");
    // The example's target information is 36 (0x24) bytes, and the new pair adds 12: a four-byte
    // header and eight bytes of time. Both the length and the maximum length at 40 and 42 are
    // updated.
    timed[40] = static_cast<char>(0x24 + 12); // target info length
    timed[42] = static_cast<char>(0x24 + 12);
    // The eight appended bytes are read little-endian, so 01 02 … 08 becomes 0x0807060504030201.
    QTest::newRow("with the server's time") << timed << true << Q_UINT64_C(0x0807060504030201);

    QTest::newRow("the example") << kExample << true << quint64(0);
    QTest::newRow("empty") << QByteArray() << false << quint64(0);
    // With 47 bytes, the last byte of the target-info offset field at 44 to 47 is missing.
    QTest::newRow("cut before the fixed part ends") << kExample.left(47) << false << quint64(0);
    QByteArray wrongType = kExample;
    // The message type at offset 8 is 2 in a challenge; 3 here must be refused even though the
    // rest is intact.
    wrongType[8] = 3;
    QTest::newRow("not a challenge") << wrongType << false << quint64(0);
    QByteArray badSignature = kExample;
    badSignature[0] = 'M';
    QTest::newRow("wrong signature") << badSignature << false << quint64(0);
    QByteArray infoPastEnd = kExample;
    // With the offset one byte further, the 36 bytes of target information would end one byte past
    // the message.
    infoPastEnd[44] = static_cast<char>(0x45); // target info offset one further
    QTest::newRow("target info past the end") << infoPastEnd << false << quint64(0);
    QByteArray nameOffsetHuge = kExample;
    nameOffsetHuge[19] = static_cast<char>(0xff); // offset 0xff000038
    QTest::newRow("target name offset far past the end") << nameOffsetHuge << false << quint64(0);
    // The header still claims 36 bytes of target information, but only 32 remain.
    QTest::newRow("target info without its end pair")
        << kExample.left(kExample.size() - 4) << false << quint64(0);
    QByteArray pairTooLong = kExample;
    pairTooLong[70] = static_cast<char>(0x40); // first pair's length past the list
    QTest::newRow("a pair longer than the list") << pairTooLong << false << quint64(0);
    QByteArray shortTime = timed;
    // This index is the low byte of the timestamp pair's length in timed, since that pair starts
    // where the end pair was; a length of 4 must be refused rather than read as a short time.
    shortTime[kExample.size() - 4 + 2] = 4;
    QTest::newRow("a timestamp of four bytes") << shortTime << false << quint64(0);
    // Appends 16 KiB of zeros, so the message exceeds 16 KiB while its fields still point at valid
    // data.
    QTest::newRow("larger than any real challenge")
        << kExample + QByteArray(16 * 1024, '\0') << false << quint64(0);
}

void TestChallenge::ntlmMessage() {
    QFETCH(QByteArray, message);
    QFETCH(bool, readable);
    QFETCH(quint64, timestamp);
    const std::optional<challenge::NtlmChallenge> parsed = ParseNtlm(message);
    // Only a readable message has a timestamp to check; value_or(0) turns "none" into the column's
    // 0.
    QCOMPARE(parsed.has_value(), readable);
    if (parsed) {
        QCOMPARE(parsed->timestamp.value_or(0), timestamp);
    }
}

// No application object is created, since the tests use no events or widgets.
QTEST_APPLESS_MAIN(TestChallenge)
#include "tst_challenge.moc"
