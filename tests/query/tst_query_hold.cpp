// The rate query waits with the event loop running, which is safe only while
// the window holds the user's input back: without that hold it refuses to
// wait, and sends nothing.

#include "quillora/hold.h"
#include "quillora/query.h"
#include "support/loopback_server.h"
#include "support/values.h"

#include <QTest>
#include <optional>

using namespace quillora;
using quillora::testsupport::kCny;
using quillora::testsupport::kUsd;

class TestQueryHold final : public QObject {
    Q_OBJECT

private slots:
    void init() { service_.emplace(); }
    void cleanup() { service_.reset(); }

    void withoutTheHoldNothingIsSent() {
        QVERIFY(!hold::IsInputHeld());
        const text::Text refused = query::FetchRatePage(
            "100", testsupport::View(kUsd), testsupport::View(kCny), query::CurrentRateService());
        QVERIFY(refused.empty());
        QCOMPARE(query::QueryRate("100", testsupport::View(kUsd), testsupport::View(kCny)),
                 testsupport::Gbk("处理错误."));

        // The same questions once the input is held: one request each, and
        // nothing left over from the refused ones.
        const hold::InputHeld held;
        QCOMPARE(query::QueryRate("100", testsupport::View(kUsd), testsupport::View(kCny)),
                 testsupport::Gbk("100美元 = 688.5人民币元"));
        QCOMPARE(service_->Server().RequestLines(),
                 QList<QByteArray>{testsupport::RequestLine("100" + testsupport::kUsdToCny)});
        QCOMPARE(service_->Server().Connections(), 1);
    }

    void holdsNestAndEndWithTheLast() {
        QVERIFY(!hold::IsInputHeld());
        {
            const hold::InputHeld outer;
            {
                const hold::InputHeld inner;
                QVERIFY(hold::IsInputHeld());
            }
            QVERIFY(hold::IsInputHeld());
            QCOMPARE(query::QueryRate("100", testsupport::View(kUsd), testsupport::View(kCny)),
                     testsupport::Gbk("100美元 = 688.5人民币元"));
        }
        QVERIFY(!hold::IsInputHeld());
        QVERIFY(query::FetchRatePage("100", testsupport::View(kUsd), testsupport::View(kCny),
                                     query::CurrentRateService())
                    .empty());
        QCOMPARE(service_->Server().RequestLines().size(), 1);
    }

private:
    std::optional<testsupport::ServedRatePage> service_;
};

QTEST_GUILESS_MAIN(TestQueryHold)
#include "tst_query_hold.moc"
