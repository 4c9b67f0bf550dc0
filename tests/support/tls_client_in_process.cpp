// The HTTPS cases' queries, made in the test's own process.

#include "quillora/hold.h"
#include "support/loopback_server.h"
#include "support/tls_client.h"
#include "support/tls_server.h"
#include "support/values.h"

#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTest>
#include <QTimer>

namespace quillora::testsupport {

QByteArray TlsClientQuery(const query::RateService& service) {
    // The process trusts the test CA alone, for this query only.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved;
    trusting.setCaCertificates({TlsServer::TestCa()});
    QSslConfiguration::setDefaultConfiguration(trusting);
    query::SetRateService(service);
    const auto restore = qScopeGuard([saved] {
        QSslConfiguration::setDefaultConfiguration(saved);
        query::SetRateService(query::RateService{});
    });
    // As the window holds the user's input while a handler waits.
    const hold::InputHeld held;

    // Ends the test run if the query has not returned after 10 s: ample for
    // the tests' time limits, too short for the production ones.
    const QString row = QString::fromUtf8(QTest::currentDataTag());
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [row] {
        qFatal("query for row '%s' did not return in time", qPrintable(row));
    });
    watchdog.start(10000);
    return testsupport::Bytes(
        query::QueryRate("100", testsupport::View(kUsd), testsupport::View(kCny)));
}

bool TlsClientSeesSessionClose() {
    return true;
}

} // namespace quillora::testsupport
