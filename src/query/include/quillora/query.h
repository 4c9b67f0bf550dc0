#pragma once

// The rate query: one HTTP GET to the rate service and the line the result
// box shows for its reply. Values in, values out; nothing here knows the
// window.

#include "quillora/text.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quillora::query {

// Everything before the percent-encoded value of `wd`.
inline constexpr const char* kServicePrefix = "http://open.baidu.com/huilv/s?tn=baiduhuilv&wd=";

// No query may hold the window longer than this, whatever a RateService asks.
inline constexpr std::chrono::milliseconds kLongestWait{30000};

// Where and how the rate page is fetched. Production uses the defaults; tests
// aim the real code at a loopback server and shorten the time limits.
struct RateService {
    std::string prefix = kServicePrefix;
    // Longest quiet spell (no connection progress, no data) before giving up.
    std::chrono::milliseconds inactivityTimeout{15000};
    // Longest whole exchange, redirects included.
    std::chrono::milliseconds deadline{30000};
    // A body longer than this many bytes, as sent or once decoded, fails
    // the exchange.
    std::int64_t bodyLimit = 8 * 1024 * 1024;
    // When not empty, the proxies to try in this order in place of the
    // system's answer: "http://[user:password@]host:port" for an HTTP proxy,
    // "direct" for none. Production leaves it to the system.
    std::vector<std::string> proxies;
};

// One HTTP GET for "<amount><source>等于多少<target>", never sent twice;
// the body's bytes before the first zero byte, or the empty Text on any
// failure (refused, unreachable, an answer that is no HTTP or breaks off,
// time-out, body over the limit, program quitting). An error status is no
// failure: its body is the reply. Waits in a local event loop that keeps
// timers and painting going, and so runs only while the window holds the
// user's input back (hold::IsInputHeld()); without that it sends nothing and
// gives the empty Text.
text::Text FetchRatePage(text::TextView amount, text::TextView source, text::TextView target,
                         const RateService& service = RateService{});

// "<amount><source> = <figure><target>" for the current service's reply, or
// "处理错误.".
text::Text QueryRate(text::TextView amount, text::TextView source, text::TextView target);

// Does the one-time network set-up (the socket classes, the system locale,
// and, on a thread of its own, loading the system proxy library with a first
// reading of the setting) so that the first query costs no more than the
// later ones. Sends nothing and looks no name up. Safe to call any number of
// times; a query that comes first pays for it.
void Prepare();

// Frees what the readings of the proxy setting loaded, once the program is
// done with queries. False when a reading is still running (a PAC file slow
// to come): nothing is freed then, and the process must end without the
// libraries' own teardown (std::_Exit), which could pull code from under
// that reading. Queries may follow; they load it again.
bool Finish();

// The service QueryRate uses; tests replace it.
const RateService& CurrentRateService();
void SetRateService(const RateService& service);

} // namespace quillora::query
