#pragma once

// The system's proxy setting, read for one URL.

#include <QList>
#include <QNetworkProxy>
#include <QUrl>

namespace quillora::query {

// The setting's answer for `url`, in the setting's order. Synchronous and may
// block; safe to call on a worker thread. A NoProxy entry appears only where
// the setting itself says direct for this URL (nothing configured, a bypass
// entry, a PAC "DIRECT"). An empty list means the setting could not be read,
// and the caller must not go anywhere.
QList<QNetworkProxy> SystemProxies(const QUrl& url);

// Loads what the lookups need; called once, away from the first click.
void StartSystemProxies();

// Frees what StartSystemProxies loaded, before the program ends.
void EndSystemProxies();

} // namespace quillora::query
