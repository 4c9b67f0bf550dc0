#pragma once

// The system's proxies for a URL, in the platform's order.

#include <QList>
#include <QNetworkProxy>
#include <QUrl>

namespace quillora::query {

QList<QNetworkProxy> SystemProxies(const QUrl& url);

} // namespace quillora::query
