#include "http_get.h"
#include "quillora/hold.h"
#include "quillora/query.h"
#include "quillora/wording.h"
#include "route.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <initializer_list>
#include <memory>

namespace quillora::query {
namespace {

bool IsUnreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// The value goes on the wire as GBK bytes. Escaping every other byte keeps a
// typed "&", "#", "+" or "%" from changing the query's structure and keeps the
// double-byte names intact.
void AppendPercentEncoded(QByteArray& out, text::TextView value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : value) {
        const auto byte = static_cast<unsigned char>(ch);
        if (IsUnreserved(byte)) {
            out.append(ch);
        } else {
            out.append('%');
            out.append(kHex[byte >> 4]);
            out.append(kHex[byte & 0x0f]);
        }
    }
}

QUrl QueryUrl(const RateService& service, text::TextView amount, text::TextView source,
              text::TextView target) {
    QByteArray encoded(service.prefix.data(), static_cast<qsizetype>(service.prefix.size()));
    for (const text::TextView piece : {amount, source, wording::kEqualsHowMuch.gbk, target}) {
        AppendPercentEncoded(encoded, piece);
    }
    // Strict mode keeps our escapes exactly as they are; a tolerant parse
    // would be free to re-encode or decode them.
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

// The service's own list of proxies, as the toolkit's proxy values. An entry
// that is neither an http proxy nor "direct" names no way (DefaultProxy,
// which the route passes over): a mistyped entry is never a way around the
// others.
std::vector<QNetworkProxy> GivenProxies(const RateService& service) {
    std::vector<QNetworkProxy> proxies;
    for (const std::string& given : service.proxies) {
        const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(given), QUrl::StrictMode);
        if (url.scheme() == QLatin1String("http")) {
            proxies.emplace_back(QNetworkProxy::HttpProxy, url.host(),
                                 static_cast<quint16>(url.port(80)), url.userName(),
                                 url.password());
        } else if (given == "direct") {
            proxies.emplace_back(QNetworkProxy::NoProxy);
        } else {
            proxies.emplace_back(QNetworkProxy::DefaultProxy);
        }
    }
    return proxies;
}

} // namespace

void Prepare() {
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    static bool prepared = false;
    if (prepared) {
        return;
    }
    prepared = true;
    // The first reading of the system's proxy setting loads the proxy
    // library (desktop settings, PAC) on the thread that reads it; later
    // readings reuse it. Its answer is not kept: every query asks again, so
    // a changed setting still counts. Nothing here waits for it.
    StartRoutes(QUrl(QString::fromLatin1(CurrentRateService().prefix)));
    // The rest is code and data that every query runs through and the first
    // would otherwise set up: the URL's strict parse, the socket classes,
    // the system locale the request's language comes from. A socket that is
    // never connected sends nothing and looks nothing up.
    static_cast<void>(QueryUrl(CurrentRateService(), "1", "1", "1"));
    { const QTcpSocket unused; }
    static_cast<void>(QLocale::system().name());
}

bool Finish() {
    return EndRoutes();
}

namespace {

// One GET from sending to the last byte, within the service's time limits.
// Nothing of it outlives the call.
class Exchange final {
public:
    Exchange(const QUrl& url, const RateService& service)
        : reply_(std::make_unique<HttpGet>(url, service.bodyLimit, GivenProxies(service))) {
        inactivity_.setSingleShot(true);
        inactivity_.setInterval(std::min(service.inactivityTimeout, kLongestWait));
        deadline_.setSingleShot(true);
        deadline_.setInterval(std::min(service.deadline, kLongestWait));
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    text::Text Run() {
        HttpGet* reply = reply_.get();
        reply->progressed = [this] { inactivity_.start(); };
        reply->finished = [this] { loop_.quit(); };
        QObject::connect(&inactivity_, &QTimer::timeout, &loop_, [this] { Fail(); });
        QObject::connect(&deadline_, &QTimer::timeout, &loop_, [this] { Fail(); });
        reply->Start();
        inactivity_.start();
        deadline_.start();

        // Everything goes on while we wait, the window manager's close
        // included; the window holds the user's clicks and keys back until
        // the handler has returned (FetchRatePage made sure it does), so no
        // other handler runs in between.
        if (!reply->Finished()) {
            loop_.exec();
        }
        if (!reply->Finished()) {
            // The loop was told to end from outside: the program is quitting.
            Fail();
        }
        if (failed_ || !reply->Answered()) {
            return {};
        }
        return text::FromByteSet(reply->Body());
    }

private:
    void Fail() {
        if (failed_) {
            return;
        }
        failed_ = true;
        inactivity_.stop();
        deadline_.stop();
        reply_->Abort();
        loop_.quit();
    }

    bool failed_ = false;
    QEventLoop loop_;
    QTimer inactivity_;
    QTimer deadline_;
    // Declared last so it goes first, before the objects its callbacks reach.
    std::unique_ptr<HttpGet> reply_;
};

} // namespace

text::Text FetchRatePage(text::TextView amount, text::TextView source, text::TextView target,
                         const RateService& service) {
    if (QCoreApplication::instance() == nullptr) {
        return {};
    }
    // The wait below lets every queued event through. Without the window's
    // hold on the user's input, a click would start another handler inside
    // this one: refused before anything is sent.
    if (!hold::IsInputHeld()) {
        return {};
    }
    const QUrl url = QueryUrl(service, amount, source, target);
    if (!url.isValid()) {
        return {};
    }
    Exchange exchange(url, service);
    return exchange.Run();
}

} // namespace quillora::query
