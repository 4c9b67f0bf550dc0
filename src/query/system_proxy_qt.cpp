#include "system_proxy.h"

#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>

namespace quillora::query {

// The toolkit reads the environment, the desktop's settings and PAC.
QList<QNetworkProxy> SystemProxies(const QUrl& url) {
    return QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
}

// Nothing to load or free: the toolkit keeps its own state.
void StartSystemProxies() {}

void EndSystemProxies() {}

} // namespace quillora::query
