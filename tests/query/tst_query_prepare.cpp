// The set-up the program does once its window is drawn, so that the first
// query costs no more than the later ones: it must reach nobody, and the
// first query after it must still be one request over one connection.

#include "quillora/hold.h"
#include "quillora/query.h"
#include "support/loopback_server.h"
#include "support/values.h"

#include <QTest>
#include <optional>

using namespace quillora;
using quillora::testsupport::kCny;
using quillora::testsupport::kUsd;

class TestQueryPrepare final : public QObject {
    Q_OBJECT

private slots:
    void init() { service_.emplace(); }
    void cleanup() { service_.reset(); }

    void preparingReachesNobodyAndTheFirstQueryIsOneRequest() {
        query::Prepare();
        query::Prepare();
        // A connection begun while preparing would be waiting for the server
        // by now; the query's own wait below would let the server take it.
        QCoreApplication::processEvents();
        QCOMPARE(service_->Server().Connections(), 0);

        const hold::InputHeld held;
        QCOMPARE(query::QueryRate("100", testsupport::View(kUsd), testsupport::View(kCny)),
                 testsupport::Gbk("100美元 = 688.5人民币元"));
        QCOMPARE(service_->Server().RequestLines(),
                 QList<QByteArray>{testsupport::RequestLine("100" + testsupport::kUsdToCny)});
        QCOMPARE(service_->Server().Connections(), 1);
    }

private:
    std::optional<testsupport::ServedRatePage> service_;
};

QTEST_GUILESS_MAIN(TestQueryPrepare)
#include "tst_query_prepare.moc"
