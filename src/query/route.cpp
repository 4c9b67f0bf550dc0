#include "route.h"

#include "system_proxy.h"

#include <QMetaObject>
#include <QObject>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace quillora::query {
namespace {

// How long the end of the program waits for a reading of the setting that
// is still running, before it lets the process go without freeing.
constexpr std::chrono::milliseconds kEndWait{500};

// The one thread that reads the proxy setting, one reading after the other.
// Readings that never end (a PAC server that never answers) hold up those
// behind them; each request's own time limits still end it.
class LookupThread final {
public:
    void Post(std::function<void()> job) {
        const std::lock_guard lock(mutex_);
        if (!thread_.joinable()) {
            stop_ = false;
            thread_ = std::thread([this] { Run(); });
        }
        jobs_.push_back(std::move(job));
        changed_.notify_all();
    }

    // Drops the readings not yet begun and ends the thread once it is idle;
    // false when it is still busy after `wait` (it is then left running).
    bool End(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        jobs_.clear();
        if (!thread_.joinable()) {
            return true;
        }
        if (!changed_.wait_for(lock, wait, [this] { return !busy_; })) {
            return false;
        }
        stop_ = true;
        changed_.notify_all();
        lock.unlock();
        // The thread ends before anything it used is freed: whatever a
        // library left in its thread-local storage is torn down while that
        // library is still loaded.
        thread_.join();
        return true;
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            if (stop_) {
                return;
            }
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
            busy_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// Never destroyed: a reading still running when the process ends must not
// meet a destroyed thread object.
LookupThread& Lookups() {
    static auto* const lookups = new LookupThread;
    return *lookups;
}

bool IsSecure(const QUrl& url) {
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

} // namespace

std::vector<QNetworkProxy> Hops(const QList<QNetworkProxy>& offered, bool secure) {
    std::vector<QNetworkProxy> hops;
    for (const QNetworkProxy& proxy : offered) {
        switch (proxy.type()) {
        case QNetworkProxy::NoProxy:
            hops.emplace_back(QNetworkProxy::NoProxy);
            return hops;
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::Socks5Proxy:
            hops.push_back(proxy);
            break;
        case QNetworkProxy::HttpCachingProxy:
            if (!secure) {
                hops.push_back(proxy);
            }
            break;
        case QNetworkProxy::DefaultProxy:
            // Names no way of its own: it would send the socket to the
            // application-wide setting, which is not this URL's answer.
        case QNetworkProxy::FtpCachingProxy:
            break;
        }
    }
    return hops;
}

bool HopUnreachable(QAbstractSocket::SocketError error, bool tunnelled) {
    switch (error) {
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return true;
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::SocketTimeoutError:
        // Through a tunnel these are the proxy's answer about the target (a
        // 503 or 404 to CONNECT, a SOCKS reply): the proxy was reached.
        return !tunnelled;
    default:
        return false;
    }
}

struct RouteLookup::Handover {
    std::mutex mutex;
    // Lives on the asking thread; null once the lookup has been dropped.
    QObject* receiver = nullptr;
};

RouteLookup::RouteLookup(const QUrl& url, std::function<void(std::vector<QNetworkProxy>)> done)
    : handover_(std::make_shared<Handover>()), receiver_(std::make_unique<QObject>()) {
    handover_->receiver = receiver_.get();
    Lookups().Post([handover = handover_, url, done = std::move(done)] {
        std::vector<QNetworkProxy> hops = Hops(SystemProxies(url), IsSecure(url));
        // Posted under the lock, so the receiver cannot go in between; once
        // posted, deleting the receiver drops the call.
        const std::lock_guard lock(handover->mutex);
        if (handover->receiver != nullptr) {
            QMetaObject::invokeMethod(
                handover->receiver, [done, hops = std::move(hops)] { done(hops); },
                Qt::QueuedConnection);
        }
    });
}

RouteLookup::~RouteLookup() {
    {
        const std::lock_guard lock(handover_->mutex);
        handover_->receiver = nullptr;
    }
    receiver_.reset();
}

void StartRoutes(const QUrl& url) {
    Lookups().Post([url] {
        StartSystemProxies();
        static_cast<void>(SystemProxies(url));
    });
}

bool EndRoutes() {
    if (!Lookups().End(kEndWait)) {
        return false;
    }
    EndSystemProxies();
    return true;
}

} // namespace quillora::query
