// The built-in catalogue as bytes, and how any catalogue is read into the
// names the currency lists show.

#include "quillora/catalogue.h"
#include "support/values.h"

#include <QByteArrayList>
#include <QTest>

using namespace quillora;
using testsupport::Bytes;
using testsupport::GbkBytes;

namespace {

QByteArrayList Names(text::TextView catalogue) {
    const text::TextArray names = catalogue::FullNames(catalogue);
    QByteArrayList members;
    for (std::int64_t i = 1; i <= names.Count(); ++i) {
        members << Bytes(names.At(i));
    }
    return members;
}

} // namespace

class TestCatalogue final : public QObject {
    Q_OBJECT

private slots:
    void isGbkOfTheExpectedSize();
    void builtInNamesInCatalogueOrder();
    void entriesKeepTheirShortNamesAndCodes();
    void parsingRules_data();
    void parsingRules();
};

void TestCatalogue::isGbkOfTheExpectedSize() {
    const text::TextView catalogue = catalogue::CurrencyCatalogue();
    // 859 only holds when every Chinese character became two GBK bytes; UTF-8
    // left behind would be half as long again.
    QCOMPARE(catalogue.size(), std::size_t{859});
    QCOMPARE(text::DeleteCharacter(catalogue, '"').size(), std::size_t{777});
    QCOMPARE(catalogue.front(), '"');
    QCOMPARE(catalogue.back(), '"');
}

void TestCatalogue::builtInNamesInCatalogueOrder() {
    const QByteArrayList names = Names(catalogue::CurrencyCatalogue());
    QCOMPARE(names.size(), 41);
    QCOMPARE(names.at(0), GbkBytes("人民币元"));
    QCOMPARE(names.at(1), GbkBytes("美元"));
    QCOMPARE(names.at(13), GbkBytes("欧元"));
    QCOMPARE(names.at(38), GbkBytes("强势玻利瓦尔"));
    QCOMPARE(names.at(40), GbkBytes("南非兰特"));
    // Full names only, never the short name or the code, and no two alike.
    QVERIFY(!names.contains(GbkBytes("人民币")));
    QVERIFY(!names.contains("CNY"));
    for (const QByteArray& name : names) {
        QCOMPARE(names.count(name), 1);
    }
}

void TestCatalogue::entriesKeepTheirShortNamesAndCodes() {
    const text::TextArray entries =
        text::Split(text::DeleteCharacter(catalogue::CurrencyCatalogue(), '"'), ",");
    QCOMPARE(entries.Count(), std::int64_t{41});
    QCOMPARE(Bytes(entries.At(1)), GbkBytes("人民币|CNY|人民币元"));
    // The code is carried as it always was, not corrected.
    QCOMPARE(Bytes(entries.At(24)), GbkBytes("韩元|KER|韩元"));
    for (std::int64_t i = 1; i <= entries.Count(); ++i) {
        const text::TextArray fields = text::Split(entries.At(i), "|");
        QVERIFY2(fields.Count() == 3, qPrintable(QStringLiteral("entry %1").arg(i)));
        QCOMPARE(fields.At(2).size(), std::size_t{3});
    }
}

void TestCatalogue::parsingRules_data() {
    QTest::addColumn<QByteArray>("catalogue");
    QTest::addColumn<QByteArrayList>("names");

    const QByteArrayList cf{"c", "f"};
    QTest::newRow("fewer than three fields is skipped")
        << QByteArray(R"("a|b|c","d|e","g","","d|e|f")") << cf;
    QTest::newRow("more than three fields shows the third")
        << QByteArray(R"("a|b|c|x|y","d|e|f|")") << cf;
    QTest::newRow("empty second field still counts") << QByteArray(R"("a||c","d||f")") << cf;
    QTest::newRow("empty third field still counts")
        << QByteArray(R"("a|b||x","d|e|f")") << QByteArrayList{"", "f"};
    QTest::newRow("ending in | after the second field is skipped")
        << QByteArray(R"("a|b|c","x|y|","d|e|f")") << cf;
    QTest::newRow("adjacent commas are skipped") << QByteArray(R"("a|b|c",,,"d|e|f")") << cf;
    QTest::newRow("leading comma adds nothing") << QByteArray(R"(,"a|b|c","d|e|f")") << cf;
    QTest::newRow("trailing comma adds nothing") << QByteArray(R"("a|b|c","d|e|f",)") << cf;
    QTest::newRow("double quote inside a name is dropped")
        << QByteArray(R"("a|b|c"c"c","d|e|f")") << QByteArrayList{"ccc", "f"};
    // The quotes are gone before the first split, so they protect nothing.
    QTest::newRow("comma inside quotes still separates") << QByteArray(R"("a|b|c,d|e|f")") << cf;
    QTest::newRow("no quotes at all") << QByteArray("a|b|c,d|e|f") << cf;
    // 亅 is 0x81 0x7c in GBK: its trail byte is "|" and must not split it.
    QTest::newRow("trail byte equal to | does not split")
        << QByteArray("\"a|b|\x81\x7c\",\"d|e|f\"") << QByteArrayList{"\x81\x7c", "f"};
    QTest::newRow("duplicate names are both kept")
        << QByteArray(R"("a|b|c","d|e|c")") << QByteArrayList{"c", "c"};
    QTest::newRow("nothing with three fields") << QByteArray(R"("a|b","c",,)") << QByteArrayList{};
    QTest::newRow("empty catalogue") << QByteArray() << QByteArrayList{};
}

void TestCatalogue::parsingRules() {
    QFETCH(QByteArray, catalogue);
    QFETCH(QByteArrayList, names);
    QCOMPARE(Names(testsupport::View(catalogue)), names);
}

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
