#pragma once

// Reading Windows' own proxy setting where the toolkit reads it otherwise.
// The setting's server list is "host:port" for every scheme, or entries
// "scheme=host:port" separated by ";" or spaces. Windows' own HTTP clients
// go direct for a scheme the list has no entry for; the toolkit instead
// hands out the other schemes' proxies.

#include <QString>
#include <QStringView>

namespace quillora::query {

// Whether the server list leaves URLs of `scheme` ("http", "https") direct:
// every entry is for another scheme.
bool LeavesDirect(QStringView serverList, QStringView scheme);

} // namespace quillora::query
