#include "system_proxy.h"

#include <QByteArray>
#include <QString>
#include <mutex>
#include <proxy.h>

// The proxy library itself rather than the toolkit's wrapper around it. The
// wrapper adds a direct entry after every answer, so a dead proxy was walked
// around; and it reads the setting on a thread of its own whose thread-local
// state is torn down after the library has been unloaded, which ended every
// program that had used a PAC file in a crash. Here the library tells
// "direct" apart, and its factory lives from the first reading to the end of
// the program, freed only once the thread that used it has ended.

namespace quillora::query {
namespace {

std::mutex factoryMutex;
pxProxyFactory* factory = nullptr;

// Made on first use; the readings all run on the route's lookup thread.
pxProxyFactory* Factory() {
    if (factory == nullptr) {
        factory = px_proxy_factory_new();
    }
    return factory;
}

// One entry of the library's answer ("direct://", "http://host:port",
// "socks5://host:port", ...); false for a kind of proxy we cannot use.
bool ToProxy(const char* entry, QNetworkProxy* proxy) {
    const QUrl url = QUrl::fromEncoded(QByteArray(entry), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("direct")) {
        *proxy = QNetworkProxy(QNetworkProxy::NoProxy);
        return true;
    }
    QNetworkProxy::ProxyType type = QNetworkProxy::DefaultProxy;
    quint16 defaultPort = 0;
    if (scheme == QLatin1String("http")) {
        type = QNetworkProxy::HttpProxy;
        defaultPort = 80;
    } else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks")) {
        type = QNetworkProxy::Socks5Proxy;
        defaultPort = 1080;
    } else {
        return false; // https proxies, socks4, ...
    }
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    // http_proxy carries the login percent-encoded, as URLs do.
    *proxy = QNetworkProxy(type, url.host(), static_cast<quint16>(url.port(defaultPort)),
                           url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded));
    return true;
}

} // namespace

QList<QNetworkProxy> SystemProxies(const QUrl& url) {
    const std::lock_guard lock(factoryMutex);
    pxProxyFactory* const proxies = Factory();
    if (proxies == nullptr) {
        return {};
    }
    char** answer = px_proxy_factory_get_proxies(proxies, url.toEncoded().constData());
    if (answer == nullptr) {
        return {};
    }
    QList<QNetworkProxy> result;
    for (char** entry = answer; *entry != nullptr; ++entry) {
        QNetworkProxy proxy;
        if (ToProxy(*entry, &proxy)) {
            result.append(proxy);
        }
    }
    px_proxy_factory_free_proxies(answer);
    return result;
}

void StartSystemProxies() {
    const std::lock_guard lock(factoryMutex);
    static_cast<void>(Factory());
}

void EndSystemProxies() {
    const std::lock_guard lock(factoryMutex);
    if (factory != nullptr) {
        px_proxy_factory_free(factory);
        factory = nullptr;
    }
}

} // namespace quillora::query
