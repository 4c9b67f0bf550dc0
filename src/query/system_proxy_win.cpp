#include "quillora/proxy_setting.h"
#include "system_proxy.h"

#include <mutex>
#include <windows.h>
// After windows.h, whose types it uses.
#include <winhttp.h>

namespace quillora::query {
namespace {

// How long fetching a proxy script may take at each step: a script server
// that never answers must not hold the press past its own deadline.
constexpr int kScriptTimeoutMs = 10000;

// The WinHTTP session proxy scripts are fetched and run in: opened on the
// first lookup that needs one, closed at the end once no lookup uses it.
struct Session {
    std::mutex mutex;
    HINTERNET handle = nullptr;
    int inUse = 0;
    bool ended = false;
};

Session& TheSession() {
    static Session session;
    return session;
}

HINTERNET TakeSession() {
    Session& session = TheSession();
    const std::lock_guard lock(session.mutex);
    if (session.ended) {
        return nullptr;
    }
    if (session.handle == nullptr) {
        session.handle = WinHttpOpen(L"Quillora", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        if (session.handle == nullptr) {
            return nullptr;
        }
        WinHttpSetTimeouts(session.handle, kScriptTimeoutMs, kScriptTimeoutMs, kScriptTimeoutMs,
                           kScriptTimeoutMs);
    }
    ++session.inUse;
    return session.handle;
}

void ReturnSession() {
    Session& session = TheSession();
    const std::lock_guard lock(session.mutex);
    if (--session.inUse == 0 && session.ended && session.handle != nullptr) {
        WinHttpCloseHandle(session.handle);
        session.handle = nullptr;
    }
}

QString Text(LPWSTR text) {
    return text != nullptr ? QString::fromWCharArray(text) : QString();
}

// The strings WinHTTP hands over are ours to free.
void Free(LPWSTR text) {
    if (text != nullptr) {
        GlobalFree(text);
    }
}

QList<QNetworkProxy> ToProxies(const QList<ProxyAddress>& addresses) {
    QList<QNetworkProxy> proxies;
    for (const ProxyAddress& address : addresses) {
        switch (address.kind) {
        case ProxyAddress::Kind::Direct:
            proxies.push_back(QNetworkProxy(QNetworkProxy::NoProxy));
            break;
        case ProxyAddress::Kind::Http:
            proxies.push_back(QNetworkProxy(QNetworkProxy::HttpProxy, address.host, address.port));
            break;
        case ProxyAddress::Kind::Socks:
            proxies.push_back(
                QNetworkProxy(QNetworkProxy::Socks5Proxy, address.host, address.port));
            break;
        }
    }
    return proxies;
}

QList<QNetworkProxy> Direct() {
    return {QNetworkProxy(QNetworkProxy::NoProxy)};
}

int PortOf(const QUrl& url) {
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443
                                                                                           : 80);
}

// The server and bypass lists typed into the Internet settings.
QList<QNetworkProxy> FromServerList(const QUrl& url, const QString& servers,
                                    const QString& bypass) {
    if (servers.trimmed().isEmpty() || Bypassed(bypass, url.scheme(), url.host(), PortOf(url))) {
        return Direct();
    }
    const std::optional<QList<ProxyAddress>> proxies = ProxiesForScheme(servers, url.scheme());
    if (!proxies) {
        return {};
    }
    return proxies->isEmpty() ? Direct() : ToProxies(*proxies);
}

enum class Found { Answer, NothingDetected, Failed };

// What a proxy script (given, or found on the network) answers for the URL.
Found FromScript(const QUrl& url, bool detect, const QString& scriptUrl,
                 QList<QNetworkProxy>* proxies) {
    HINTERNET session = TakeSession();
    if (session == nullptr) {
        return Found::Failed;
    }
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (detect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    const std::wstring script = scriptUrl.toStdWString();
    if (!scriptUrl.isEmpty()) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script.c_str();
    }
    // The user's logon goes to no script server: credentials only ever go
    // to a proxy that asked for them.
    options.fAutoLogonIfChallenged = FALSE;
    const std::wstring target = url.toString(QUrl::FullyEncoded).toStdWString();
    WINHTTP_PROXY_INFO info{};
    const bool answered = WinHttpGetProxyForUrl(session, target.c_str(), &options, &info) != FALSE;
    const DWORD error = answered ? ERROR_SUCCESS : GetLastError();
    ReturnSession();
    if (!answered) {
        // Only "no script found" leaves the choice to the typed settings; a
        // script that was named or found but cannot be had fails the press.
        return detect && scriptUrl.isEmpty() && error == ERROR_WINHTTP_AUTODETECTION_FAILED
                   ? Found::NothingDetected
                   : Found::Failed;
    }
    const QString servers = Text(info.lpszProxy);
    const QString bypass = Text(info.lpszProxyBypass);
    Free(info.lpszProxy);
    Free(info.lpszProxyBypass);
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NO_PROXY) {
        *proxies = Direct();
        return Found::Answer;
    }
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
        return Found::Failed;
    }
    if (Bypassed(bypass, url.scheme(), url.host(), PortOf(url))) {
        *proxies = Direct();
        return Found::Answer;
    }
    const std::optional<QList<ProxyAddress>> answer =
        ProxiesFromScriptAnswer(servers, url.scheme());
    if (!answer) {
        return Found::Failed;
    }
    *proxies = ToProxies(*answer);
    return Found::Answer;
}

} // namespace

// The session is opened by the first lookup that needs a proxy script: most
// settings never do.
void StartSystemProxies() {}

void EndSystemProxies() {
    Session& session = TheSession();
    const std::lock_guard lock(session.mutex);
    session.ended = true;
    if (session.inUse == 0 && session.handle != nullptr) {
        WinHttpCloseHandle(session.handle);
        session.handle = nullptr;
    }
}

// The Internet settings as Windows' own clients read them: a proxy script
// or automatic detection first, when set, then the typed proxies and the
// addresses that bypass them. Read here rather than by the toolkit, which
// drops IPv6 proxies and goes direct for a setting it cannot read.
QList<QNetworkProxy> SystemProxies(const QUrl& url) {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
        return {};
    }
    const bool detect = config.fAutoDetect != FALSE;
    const QString script = Text(config.lpszAutoConfigUrl);
    const QString servers = Text(config.lpszProxy);
    const QString bypass = Text(config.lpszProxyBypass);
    for (LPWSTR text : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass}) {
        Free(text);
    }
    if (detect || !script.isEmpty()) {
        QList<QNetworkProxy> proxies;
        switch (FromScript(url, detect, script, &proxies)) {
        case Found::Answer:
            return proxies;
        case Found::Failed:
            return {};
        case Found::NothingDetected:
            break;
        }
    }
    return FromServerList(url, servers, bypass);
}

} // namespace quillora::query
