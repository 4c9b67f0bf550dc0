#include "support/scripted_proxy.h"

#include "quillora/query.h"

#include <QTimer>

namespace quillora::testsupport {

QByteArray QueryThroughProxies(const std::vector<std::string>& proxies, const QByteArray& prefix) {
    query::RateService service;
    // Never looked up: every request goes to a loopback proxy.
    service.prefix = prefix.toStdString();
    // Room for Windows' NTLM, which under Wine starts a helper program.
    service.inactivityTimeout = std::chrono::milliseconds(4000);
    service.deadline = std::chrono::milliseconds(8000);
    service.proxies = proxies;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout,
                     [] { qFatal("the query did not return in time"); });
    watchdog.start(10000);
    return QByteArray::fromStdString(query::FetchRatePage("1", "a", "b", service));
}

} // namespace quillora::testsupport
