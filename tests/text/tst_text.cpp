/*
 * Tests the byte-string helpers in quillora::text against tables of hand-picked cases and against
 * a plain character walk. Texts are byte views in a double-byte encoding where a lead byte takes
 * the byte after it. An ASCII byte that is the trail of such a character must never count as a
 * match, a delimiter or a deleted character. Positions are 1-based, and -1 means not found. The
 * random test draws texts from a fixed-seed generator, so every run sees the same inputs, and a
 * failure prints them in hex so they can be replayed.
 */
#include "quillora/text.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QTest>
#include <random>

using namespace quillora::text;

namespace {

// Copies the viewed bytes into a QByteArray so QCOMPARE can print both sides. The size is passed
// explicitly, so zero bytes inside the text are kept.
QByteArray Bytes(TextView text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Views the array without copying, so the view lives only as long as the QByteArray. In the tests
// that array is a QFETCH local, which outlives every call made with the view.
TextView View(const QByteArray& bytes) {
    return TextView(bytes.constData(), size_t(bytes.size()));
}

// TextArray indices run from 1 to Count inclusive. Collecting them in order gives a list that can
// be compared with the expected pieces.
QByteArrayList Members(const TextArray& array) {
    QByteArrayList members;
    for (std::int64_t i = 1; i <= array.Count(); ++i) {
        members.append(Bytes(array.At(i)));
    }
    return members;
}

// Two GBK characters whose trail byte is an ASCII delimiter.
// 亅: trail byte "|"
const QByteArray kTrailBar("\x81\x7c");
// 乗: trail byte "\"
const QByteArray kTrailBackslash("\x81\x5c");

// The search as a plain character-by-character walk: the model the fast
// search has to agree with.
std::int64_t WalkingFind(TextView text, TextView sought, std::int64_t start) {
    // A start of 0 or below searches from the first byte, as the find rows require.
    if (start < 1) {
        start = 1;
    }
    // A start past the last byte gives -1 even for an empty sought, as the "empty sought past end"
    // row expects. A start equal to the size is still searched, so "abc" from 3 finds "c" at 3.
    if (std::uint64_t(start) > text.size()) {
        return -1;
    }
    // Only character starts are tried. at stays 0-based, and the result adds 1 to it.
    for (std::size_t at = std::size_t(start - 1); at < text.size();) {
        // starts_with fails when sought runs past the end, and an empty sought matches at once.
        if (text.substr(at).starts_with(sought)) {
            return std::int64_t(at) + 1;
        }
        // A lead byte consumes the next byte, so a trail byte is never tried as a match start.
        // Take \x81 \x7c | with sought "|": at 0 there is no match, the walk jumps to 2, matches
        // there and returns 3.
        if (IsLeadByte(static_cast<unsigned char>(text[at]))) {
            // A lead byte as the last byte was still compared above, so sought \x81 matches there.
            // Nothing can follow it, so the walk ends.
            if (at + 1 >= text.size()) {
                return -1;
            }
            at += 2;
        } else {
            at += 1;
        }
    }
    return -1;
}

// Splitting and deleting by the same walk.
QByteArrayList WalkingSplit(TextView text, char delimiter) {
    QByteArrayList pieces;
    QByteArray piece;
    for (std::size_t at = 0; at < text.size();) {
        // The width is 2 for a lead byte with a byte after it. A lead byte at the very end stands
        // alone with width 1.
        const std::size_t width =
            IsLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
        // Only a single-byte character can end a piece. For example, x|, then \x81 \x7c, then |y,
        // gives the pieces x, \x81 \x7c and y.
        if (width == 1 && text[at] == delimiter) {
            pieces.append(piece);
            piece.clear();
        } else {
            piece.append(text.data() + at, qsizetype(width));
        }
        at += width;
    }
    // Only the empty piece after a trailing delimiter is dropped; empty pieces before it are kept.
    // So "a,b," gives a and b, ",a" gives an empty piece and a, and "," alone gives one empty
    // piece.
    if (!piece.isEmpty()) {
        pieces.append(piece);
    }
    return pieces;
}

// Keeps every double-byte character whole and drops only single-byte characters equal to ch, so a
// trail byte equal to ch survives.
QByteArray WalkingDelete(TextView text, char ch) {
    QByteArray kept;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t width =
            IsLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
        if (width == 2 || text[at] != ch) {
            kept.append(text.data() + at, qsizetype(width));
        }
        at += width;
    }
    return kept;
}

// Random texts made of runs of high bytes (as in Chinese text, up to a few
// hundred bytes long) broken by a few ASCII bytes that are also valid trail
// bytes, so that every candidate a raw byte search finds may or may not begin
// a character.
std::string RandomText(std::mt19937& random, int maxRun) {
    // As the odd and even run rows show, whether a low byte after high bytes is a trail depends on
    // where the pairing started. A scan that jumps ahead has to work that out again.
    static const char high[] = {'\x81', '\xb4', '\xfe'};
    static const char low[] = {'|', '\\', ';', 'a'};
    std::string text;
    // Zero to four segments, so the empty text also occurs. Each run has 0 to maxRun high bytes,
    // and each segment ends with 0 to 2 low bytes.
    const int segments = int(random() % 5);
    for (int segment = 0; segment < segments; ++segment) {
        const int run = int(random() % (maxRun + 1));
        for (int i = 0; i < run; ++i) {
            text += high[random() % sizeof high];
        }
        const int lows = int(random() % 3);
        for (int i = 0; i < lows; ++i) {
            text += low[random() % sizeof low];
        }
    }
    return text;
}

// A sought string has 1 to 3 bytes drawn from the same bytes as the texts. Its first byte also
// serves as the split delimiter and the deleted character.
std::string RandomSought(std::mt19937& random) {
    static const char alphabet[] = {'|', '\\', ';', 'a', '\x81', '\xb4', '\xfe'};
    std::string sought;
    const int length = 1 + int(random() % 3);
    for (int i = 0; i < length; ++i) {
        sought += alphabet[random() % sizeof alphabet];
    }
    return sought;
}

// Prints bytes as hex in failure messages, since the random texts are mostly unprintable.
QString Hex(TextView bytes) {
    return QString::fromLatin1(Bytes(bytes).toHex());
}

} // namespace

// Each slot with a _data partner runs once per row of its table. join runs once.
class TestText : public QObject {
    Q_OBJECT

private slots:
    void find_data();
    void find();
    void scansAgreeWithCharacterWalk_data();
    void scansAgreeWithCharacterWalk();
    void slice_data();
    void slice();
    void split_data();
    void split();
    void deleteCharacter_data();
    void deleteCharacter();
    void join();
    void equal_data();
    void equal();
    void fromByteSet_data();
    void fromByteSet();
};

void TestText::find_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("sought");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("expected");

    // A match is reported as the 1-based position of its first byte: "|" is the fourth byte of
    // "abc|def".
    QTest::newRow("ascii") << QByteArray("abc|def") << QByteArray("|") << qint64(1) << qint64(4);
    QTest::newRow("start 0 means first byte")
        << QByteArray("abc|def") << QByteArray("|") << qint64(0) << qint64(4);
    QTest::newRow("negative start means first byte")
        << QByteArray("|bc") << QByteArray("|") << qint64(-5) << qint64(1);
    QTest::newRow("start inside, position counts from text start")
        << QByteArray("a|b|c") << QByteArray("|") << qint64(3) << qint64(4);
    QTest::newRow("start on the match")
        << QByteArray("a|b|c") << QByteArray("|") << qint64(2) << qint64(2);
    QTest::newRow("start on last byte")
        << QByteArray("abc") << QByteArray("c") << qint64(3) << qint64(3);
    QTest::newRow("start past last byte")
        << QByteArray("abc") << QByteArray("c") << qint64(4) << qint64(-1);
    QTest::newRow("start far past last byte")
        << QByteArray("abc") << QByteArray("a") << qint64(1000) << qint64(-1);
    QTest::newRow("empty text") << QByteArray() << QByteArray("a") << qint64(1) << qint64(-1);
    QTest::newRow("sought longer than text")
        << QByteArray("ab") << QByteArray("abc") << qint64(1) << qint64(-1);
    QTest::newRow("case matters") << QByteArray("NUM2 = numformat(")
                                  << QByteArray("num2 = numFormat(") << qint64(1) << qint64(-1);
    QTest::newRow("first of two") << QByteArray("x);y);") << QByteArray(");") << qint64(1)
                                  << qint64(2);
    // An empty sought matches at the start itself, as long as the start lies within the text.
    QTest::newRow("empty sought matches at start")
        << QByteArray("abc") << QByteArray() << qint64(2) << qint64(2);
    QTest::newRow("empty sought past end")
        << QByteArray("abc") << QByteArray() << qint64(4) << qint64(-1);

    // Each row below puts an ASCII byte right after a lead byte. Only the standalone occurrence
    // may be reported.
    QTest::newRow("bar as trail byte is skipped")
        << (kTrailBar + "|") << QByteArray("|") << qint64(1) << qint64(3);
    QTest::newRow("bar only as trail byte")
        << (QByteArray("ab") + kTrailBar) << QByteArray("|") << qint64(1) << qint64(-1);
    // C and the colon take bytes 1 and 2 and the two-byte character takes 3 and 4, so the
    // standalone backslash is byte 5.
    QTest::newRow("backslash as trail byte is skipped")
        << (QByteArray("C:") + kTrailBackslash + "\\x") << QByteArray("\\") << qint64(1)
        << qint64(5);
    // A multi-byte sought that begins with the trail byte is skipped as well, so "|;" is found at
    // 3.
    QTest::newRow("trail byte then marker")
        << (kTrailBar + "|;") << QByteArray("|;") << qint64(1) << qint64(3);
    // Three high bytes: the first two pair up, the third takes the "|".
    QTest::newRow("odd run of high bytes")
        << QByteArray("\x81\x81\x81|") << QByteArray("|") << qint64(1) << qint64(-1);
    // Two high bytes form one character, so the "|" after them stands alone at byte 3.
    QTest::newRow("even run of high bytes")
        << QByteArray("\x81\x81|") << QByteArray("|") << qint64(1) << qint64(3);
    // The lead byte takes the marker's first letter, so the marker is not seen.
    QTest::newRow("lead byte swallows marker start")
        << QByteArray("\xb4num2 = numFormat(1);") << QByteArray("num2 = numFormat(") << qint64(1)
        << qint64(-1);
    // \xb4 \xa6 is one character, so num2 begins at byte 3.
    QTest::newRow("double-byte character before marker")
        << QByteArray("\xb4\xa6num2") << QByteArray("num2") << qint64(1) << qint64(3);
    // 美元: "\xc0\xd4" straddles the two characters.
    QTest::newRow("no match across characters")
        << QByteArray("\xc3\xc0\xd4\xaa") << QByteArray("\xc0\xd4") << qint64(1) << qint64(-1);
    // 美元人民币元, seeking 人民币元
    QTest::newRow("chinese sought")
        << QByteArray("\xc3\xc0\xd4\xaa\xc8\xcb\xc3\xf1\xb1\xd2\xd4\xaa")
        << QByteArray("\xc8\xcb\xc3\xf1\xb1\xd2\xd4\xaa") << qint64(1) << qint64(5);
    // The final lead byte is compared but cannot match x, and nothing follows it, so the result is
    // -1.
    QTest::newRow("lead byte as last byte ends search")
        << QByteArray("ab\x81") << QByteArray("x") << qint64(1) << qint64(-1);
    QTest::newRow("lead byte as last byte still compared")
        << QByteArray("ab\x81") << QByteArray("\x81") << qint64(1) << qint64(3);
    // Characters are counted from the start given, so a start on a trail
    // byte makes that byte begin a character.
    QTest::newRow("start on a trail byte")
        << (kTrailBar + "|") << QByteArray("|") << qint64(2) << qint64(2);
    // Counting from byte 2, \x81 is a lead byte again and pairs with the bar after it. The match
    // is therefore the last "|", at 4.
    QTest::newRow("start after trail byte")
        << (QByteArray("|") + kTrailBar + "|") << QByteArray("|") << qint64(2) << qint64(4);
}

void TestText::find() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, sought);
    QFETCH(qint64, start);
    QFETCH(qint64, expected);

    QCOMPARE(Find(View(text), View(sought), start), expected);
}

// The scans jump ahead with a raw byte search and work out character
// boundaries afterwards, looking back over long runs of high bytes in blocks;
// they must agree with a plain walk through the characters.
void TestText::scansAgreeWithCharacterWalk_data() {
    QTest::addColumn<int>("maxRun");
    QTest::addColumn<int>("rounds");

    // Short runs with many rounds cover many small layouts. Long runs reach hundreds of high bytes
    // in a row, so fewer rounds are run.
    QTest::newRow("short runs") << 4 << 30000;
    QTest::newRow("long runs") << 400 << 3000;
}

void TestText::scansAgreeWithCharacterWalk() {
    QFETCH(int, maxRun);
    QFETCH(int, rounds);

    // With a fixed seed, the sequence of texts is the same on every run.
    std::mt19937 random(20240611);
    for (int round = 0; round < rounds; ++round) {
        const std::string text = RandomText(random, maxRun);
        const std::string sought = RandomSought(random);
        // random() % (size + 4) gives 0 to size + 3, so starts range from -1 to size + 2. That
        // covers starts below 1, the last byte and starts past the end.
        const std::int64_t start = std::int64_t(random() % (text.size() + 4)) - 1;
        const std::int64_t found = Find(text, sought, start);
        const std::int64_t expected = WalkingFind(text, sought, start);
        if (found != expected) {
            QFAIL(qPrintable(QStringLiteral("Find(%1, %2, %3) gave %4, expected %5")
                                 .arg(Hex(text), Hex(sought))
                                 .arg(start)
                                 .arg(found)
                                 .arg(expected)));
        }
        // Delimiters and deleted characters are single-byte characters.
        const char ch = sought.front();
        // Split and DeleteCharacter are compared only for single-byte delimiters, the only case
        // the walking models handle. Find was already checked for this round.
        if (IsLeadByte(static_cast<unsigned char>(ch))) {
            continue;
        }
        // The delimiter is a one-byte view of the local ch, which lives through the call.
        if (Members(Split(text, TextView(&ch, 1))) != WalkingSplit(text, ch)) {
            QFAIL(qPrintable(QStringLiteral("Split(%1, %2) differs").arg(Hex(text), Hex(sought))));
        }
        if (Bytes(DeleteCharacter(text, ch)) != WalkingDelete(text, ch)) {
            QFAIL(qPrintable(
                QStringLiteral("DeleteCharacter(%1, %2) differs").arg(Hex(text), Hex(sought))));
        }
    }
}

void TestText::slice_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray text("abcdef");
    QTest::newRow("whole") << text << qint64(1) << qint64(6) << text;
    QTest::newRow("middle") << text << qint64(2) << qint64(3) << QByteArray("bcd");
    // The count is clipped at the end: from byte 5, a count of 10 yields the two bytes left.
    QTest::newRow("count past end") << text << qint64(5) << qint64(10) << QByteArray("ef");
    // 2^62 is far beyond the text, yet the row expects the whole text back.
    QTest::newRow("huge count") << text << qint64(1) << (qint64(1) << 62) << text;
    QTest::newRow("last byte") << text << qint64(6) << qint64(1) << QByteArray("f");
    // Unlike Find, Slice gives an empty result for a start of 0 or below, rather than starting at
    // the first byte.
    QTest::newRow("start 0") << text << qint64(0) << qint64(2) << QByteArray();
    QTest::newRow("start negative") << text << qint64(-3) << qint64(5) << QByteArray();
    QTest::newRow("start past end") << text << qint64(7) << qint64(1) << QByteArray();
    QTest::newRow("count 0") << text << qint64(1) << qint64(0) << QByteArray();
    QTest::newRow("count negative") << text << qint64(2) << qint64(-4) << QByteArray();
    QTest::newRow("empty text") << QByteArray() << qint64(1) << qint64(1) << QByteArray();
    // Slices count bytes and may cut a character in two: 美元 from byte 2.
    QTest::newRow("bytes, not characters")
        << QByteArray("\xc3\xc0\xd4\xaa") << qint64(2) << qint64(2) << QByteArray("\xc0\xd4");
}

void TestText::slice() {
    QFETCH(QByteArray, text);
    QFETCH(qint64, start);
    QFETCH(qint64, count);
    QFETCH(QByteArray, expected);

    QCOMPARE(Bytes(Slice(View(text), start, count)), expected);
}

void TestText::split_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("delimiter");
    QTest::addColumn<QByteArrayList>("expected");

    // Empty text gives no pieces at all, not one empty piece.
    QTest::newRow("empty text") << QByteArray() << QByteArray(",") << QByteArrayList();
    QTest::newRow("no delimiter") << QByteArray("abc") << QByteArray(",") << QByteArrayList{"abc"};
    QTest::newRow("plain") << QByteArray("a,b,c") << QByteArray(",")
                           << QByteArrayList{"a", "b", "c"};
    QTest::newRow("ends with delimiter")
        << QByteArray("a,b,") << QByteArray(",") << QByteArrayList{"a", "b"};
    QTest::newRow("leading delimiter")
        << QByteArray(",a") << QByteArray(",") << QByteArrayList{"", "a"};
    QTest::newRow("adjacent delimiters")
        << QByteArray("a,,b") << QByteArray(",") << QByteArrayList{"a", "", "b"};
    // The empty piece before the lone delimiter is kept; the one after it is dropped.
    QTest::newRow("delimiter only") << QByteArray(",") << QByteArray(",") << QByteArrayList{""};
    QTest::newRow("two delimiters only")
        << QByteArray(",,") << QByteArray(",") << QByteArrayList{"", ""};
    QTest::newRow("empty middle field")
        << QByteArray("a||c") << QByteArray("|") << QByteArrayList{"a", "", "c"};
    QTest::newRow("two fields, trailing bar")
        << QByteArray("a|b|") << QByteArray("|") << QByteArrayList{"a", "b"};
    // 人民币|CNY|人民币元
    QTest::newRow("catalogue entry")
        << QByteArray("\xc8\xcb\xc3\xf1\xb1\xd2|CNY|\xc8\xcb\xc3\xf1\xb1\xd2\xd4\xaa")
        << QByteArray("|")
        << QByteArrayList{"\xc8\xcb\xc3\xf1\xb1\xd2", "CNY", "\xc8\xcb\xc3\xf1\xb1\xd2\xd4\xaa"};
    QTest::newRow("bar as trail byte stays in piece")
        << (QByteArray("x|") + kTrailBar + "|y") << QByteArray("|")
        << QByteArrayList{"x", kTrailBar, "y"};
    QTest::newRow("backslash as trail byte stays in piece")
        << (QByteArray("C:\\") + kTrailBackslash + "\\q.exe") << QByteArray("\\")
        << QByteArrayList{"C:", kTrailBackslash, "q.exe"};
    // A lead byte with nothing after it forms a piece of its own.
    QTest::newRow("lead byte last")
        << QByteArray("a|\x81") << QByteArray("|") << QByteArrayList{"a", "\x81"};
    // The lead byte pairs with the final "|", so only the first bar splits.
    QTest::newRow("lead byte takes the last delimiter")
        << QByteArray("a|\x81|") << QByteArray("|") << QByteArrayList{"a", "\x81|"};
    // Delimiters can be several bytes long. A trailing one drops the empty last piece, just as a
    // one-byte delimiter does.
    QTest::newRow("multi-byte delimiter")
        << QByteArray("1 = 2 = ") << QByteArray(" = ") << QByteArrayList{"1", "2"};
    // An empty delimiter never matches, so the whole text stays one piece.
    QTest::newRow("empty delimiter separates nothing")
        << QByteArray("ab") << QByteArray() << QByteArrayList{"ab"};
}

void TestText::split() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, delimiter);
    QFETCH(QByteArrayList, expected);

    const TextArray pieces = Split(View(text), View(delimiter));
    // Count is checked against the expected size, and the members are read through At up to that
    // Count.
    QCOMPARE(pieces.Count(), qint64(expected.size()));
    QCOMPARE(Members(pieces), expected);
}

void TestText::deleteCharacter_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<char>("ch");
    QTest::addColumn<QByteArray>("expected");

    // Only the double-quote byte is removed; bars and commas stay.
    QTest::newRow("quotes") << QByteArray("\"a|b\",\"c\"") << '"' << QByteArray("a|b,c");
    QTest::newRow("empty") << QByteArray() << '"' << QByteArray();
    QTest::newRow("only quotes") << QByteArray("\"\"\"") << '"' << QByteArray();
    QTest::newRow("none present") << QByteArray("abc") << '"' << QByteArray("abc");
    QTest::newRow("bar as trail byte kept")
        << (QByteArray("|") + kTrailBar + "|") << '|' << kTrailBar;
    // Both trail backslashes survive; only the standalone one between them goes.
    QTest::newRow("backslash as trail byte kept") << (kTrailBackslash + "\\" + kTrailBackslash)
                                                  << '\\' << (kTrailBackslash + kTrailBackslash);
    QTest::newRow("lead byte last") << QByteArray("|a|\x81") << '|' << QByteArray("a\x81");
    // The quote is the trail of \x81, so nothing is deleted.
    QTest::newRow("lead byte takes a quote") << QByteArray("\x81\"") << '"' << QByteArray("\x81\"");
}

void TestText::deleteCharacter() {
    QFETCH(QByteArray, text);
    QFETCH(char, ch);
    QFETCH(QByteArray, expected);

    QCOMPARE(Bytes(DeleteCharacter(View(text), ch)), expected);
}

void TestText::join() {
    // Parts are joined with no separator, so no parts and all-empty parts both give the empty
    // text.
    QCOMPARE(Bytes(Join({})), QByteArray());
    QCOMPARE(Bytes(Join({"", "", ""})), QByteArray());
    // 100美元 = 688.5人民币元
    QCOMPARE(Bytes(Join(
                 {"100", "\xc3\xc0\xd4\xaa", " = ", "688.5", "\xc8\xcb\xc3\xf1\xb1\xd2\xd4\xaa"})),
             QByteArray("100\xc3\xc0\xd4\xaa = 688.5\xc8\xcb\xc3\xf1\xb1\xd2\xd4\xaa"));
    QCOMPARE(Bytes(Join({"", "\xc3\xc0\xd4\xaa", " = ", ""})), QByteArray("\xc3\xc0\xd4\xaa = "));
}

void TestText::equal_data() {
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("expected");

    QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
    QTest::newRow("empty and non-empty") << QByteArray() << QByteArray("a") << false;
    // The empty Text equals only the empty Text, not one of a zero byte.
    QTest::newRow("empty and a zero byte") << QByteArray() << QByteArray(1, '\0') << false;
    QTest::newRow("same character") << QByteArray("\xb4\xa6") << QByteArray("\xb4\xa6") << true;
    QTest::newRow("a prefix") << QByteArray("ab") << QByteArray("abc") << false;
    QTest::newRow("first byte differs") << QByteArray("b") << QByteArray("abc") << false;
    QTest::newRow("trail byte differs")
        << QByteArray("\xb4\xa6") << QByteArray("\xb4\xa7") << false;
    // 0x80 and 0x00 differ only in the high bit.
    QTest::newRow("high bit differs") << QByteArray("\x80") << QByteArray(1, '\0') << false;
    QTest::newRow("case matters") << QByteArray("A") << QByteArray("a") << false;
    // Every byte counts, those after a zero byte too.
    QTest::newRow("same past a zero byte")
        << QByteArray("a\0b", 3) << QByteArray("a\0b", 3) << true;
    QTest::newRow("differs past a zero byte")
        << QByteArray("a\0b", 3) << QByteArray("a\0c", 3) << false;
}

void TestText::equal() {
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, expected);

    QCOMPARE(Equal(View(a), View(b)), expected);
    // Each row is checked both ways round, so Equal has to give the same answer for either order.
    QCOMPARE(Equal(View(b), View(a)), expected);
}

void TestText::fromByteSet_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("all kept") << QByteArray("a\x81\x7cz") << QByteArray("a\x81\x7cz");
    // The result stops before the first zero byte, and the bytes after it are dropped even though
    // they are not zero.
    QTest::newRow("stops at zero") << QByteArray("ab\0cd", 5) << QByteArray("ab");
    QTest::newRow("zero first") << QByteArray("\0cd", 3) << QByteArray();
}

void TestText::fromByteSet() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);

    // The set is built from the row's bytes in order, including any zero byte.
    const ByteSet set(bytes.begin(), bytes.end());
    QCOMPARE(Bytes(FromByteSet(set)), expected);
}

QTEST_APPLESS_MAIN(TestText)
#include "tst_text.moc"
