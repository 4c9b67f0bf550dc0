// The program's own texts: every GBK literal says what its readable form
// says, converted through the code page both ways, and a phrase left out of
// the list the check walks fails by its name too.

#include "quillora/codepage.h"
#include "quillora/wording.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QtTest>
#include <string>

using namespace quillora;

namespace {

QByteArray Bytes(std::string_view bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

class WordingTest final : public QObject {
    Q_OBJECT

private slots:
    void gbkSaysWhatItsReadableFormSays_data() {
        QTest::addColumn<QByteArray>("gbk");
        QTest::addColumn<QString>("readable");
        for (const wording::NamedPhrase& named : wording::EveryPhrase()) {
            QTest::newRow(std::string(named.name).c_str())
                << Bytes(named.phrase.gbk) << QString::fromUtf8(Bytes(named.phrase.readable));
        }
        int entry = 0;
        for (const wording::Phrase& currency : wording::CurrencyEntries()) {
            const QString readable = QString::fromUtf8(Bytes(currency.readable));
            QTest::addRow("currency %d %s", ++entry, qPrintable(readable))
                << Bytes(currency.gbk) << readable;
        }
    }

    void gbkSaysWhatItsReadableFormSays() {
        QFETCH(QByteArray, gbk);
        QFETCH(QString, readable);
        QVERIFY(!readable.isEmpty());
        QCOMPARE(codepage::ToUnicode(text::TextView(gbk.constData(), std::size_t(gbk.size()))),
                 readable);
        // And no other bytes would have said it: GBK has one way to write
        // each character.
        QCOMPARE(Bytes(codepage::FromUtf8(readable.toStdString())), gbk);
    }

    void everyPhraseDeclaredIsChecked() {
        QFile header(QStringLiteral(QUILLORA_WORDING_HEADER));
        QVERIFY(header.open(QIODevice::ReadOnly));
        const QString source = QString::fromUtf8(header.readAll());
        static const QRegularExpression declared(
            QStringLiteral("inline constexpr Phrase (k\\w+)\\s*\\{"));
        QStringList declaredNames;
        for (const QRegularExpressionMatch& match : declared.globalMatch(source))
            declaredNames << match.captured(1);
        QVERIFY(declaredNames.size() > 10);

        QStringList checked;
        for (const wording::NamedPhrase& named : wording::EveryPhrase())
            checked << QString::fromUtf8(Bytes(named.name));
        for (const QString& name : declaredNames)
            QVERIFY2(checked.contains(name), qPrintable(name + QStringLiteral(" is not checked")));
        QCOMPARE(checked.size(), declaredNames.size());
    }
};

QTEST_GUILESS_MAIN(WordingTest)
#include "tst_wording.moc"
