#pragma once

// Which way a request takes to its server: the proxies the setting names for
// its URL, in the setting's order, and a direct connection only where the
// setting itself says direct for that URL (nothing configured, a bypass
// entry, a PAC "DIRECT"). Direct is never a fallback: a company's proxy
// setting is its rule, and a firewall may drop or log what goes around it.
//
// The setting may take long to read (a PAC file served slowly, a JavaScript
// engine loading), so it is read on a thread of its own, never on the
// thread that waits for the answer.

#include <QAbstractSocket>
#include <QList>
#include <QNetworkProxy>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace quillora::query {

// The hops to try for a URL, in order, from what the setting offered for it:
// the proxies that can carry the request (a caching proxy only for http),
// up to and including the first direct entry, which takes its place and
// ends the list. Empty when nothing may be tried: the request fails.
std::vector<QNetworkProxy> Hops(const QList<QNetworkProxy>& offered, bool secure);

// Whether a socket error before any request went out says the hop itself
// could not be reached, so that the next may be tried, rather than that it
// answered and refused (a tunnel refused, TLS failed). `tunnelled`: the
// socket went through the proxy itself (a CONNECT tunnel or SOCKS), where the
// toolkit tells the proxy's own failures apart from the target's.
bool HopUnreachable(QAbstractSocket::SocketError error, bool tunnelled);

// One reading of the system's proxy setting for `url`, made on the lookup
// thread; `done` gets the hops on the thread that asked, through its event
// loop, never from inside the constructor. Destroying the lookup before
// then means `done` is never called; the reading itself runs to its end.
class RouteLookup final {
public:
    RouteLookup(const QUrl& url, std::function<void(std::vector<QNetworkProxy>)> done);
    ~RouteLookup();
    RouteLookup(const RouteLookup&) = delete;
    RouteLookup& operator=(const RouteLookup&) = delete;

    struct Handover;

private:
    std::shared_ptr<Handover> handover_;
    std::unique_ptr<QObject> receiver_;
};

// Starts the lookup thread and has it load the setting's library and read
// the setting once for `url`, without waiting for either.
void StartRoutes(const QUrl& url);

// Ends the lookup thread and frees what the readings loaded. When a reading
// is still running after a short wait, nothing is freed, since the reading
// uses it, and the answer is false: the process must then end without the
// libraries' own teardown. True when nothing was running.
bool EndRoutes();

} // namespace quillora::query
