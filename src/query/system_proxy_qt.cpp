#include "system_proxy.h"

#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>

namespace quillora::query {

// The toolkit reads the environment, the desktop's settings and PAC.
QList<QNetworkProxy> SystemProxies(const QUrl& url) {
    return QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
}

} // namespace quillora::query
