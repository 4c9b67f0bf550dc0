#include "quillora/proxy_setting.h"
#include "system_proxy.h"

#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, whose types it uses.
#include <winhttp.h>

namespace quillora::query {
namespace {

// Whether the Internet settings name proxies by scheme and none for the
// URL's: a PAC file or automatic detection, when set, decides instead.
bool SettingLeavesDirect(const QUrl& url) {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
        return false;
    }
    const bool automatic = config.fAutoDetect || config.lpszAutoConfigUrl != nullptr;
    const QString servers =
        config.lpszProxy != nullptr ? QString::fromWCharArray(config.lpszProxy) : QString();
    for (LPWSTR text : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass}) {
        if (text != nullptr) {
            GlobalFree(text);
        }
    }
    return !automatic && LeavesDirect(servers, url.scheme());
}

} // namespace

// The toolkit's reading of the Internet settings, except where they name
// proxies only for other schemes: the toolkit then hands those out, while
// Windows' own clients go direct.
QList<QNetworkProxy> SystemProxies(const QUrl& url) {
    if (SettingLeavesDirect(url)) {
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }
    return QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
}

// Nothing to load or free: the toolkit keeps its own state.
void StartSystemProxies() {}

void EndSystemProxies() {}

} // namespace quillora::query
