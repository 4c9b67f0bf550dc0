#pragma once

// A test CA trusted as the system's own, for the programs a test starts, in
// the test's own mount namespace only (IsolatedNetwork): a copy of
// /etc/ssl/certs with the CA added (its file, its hashed name and the
// bundle) is bound over /etc/ssl/certs. The machine's own trust store is
// never touched, and the mount ends with the test process.

#include <QByteArray>
#include <QString>

namespace quillora::testsupport {

// `caPem`: one certificate, PEM. False with a message when the process is
// not in a namespace of its own or a step fails.
bool TrustInThisNamespace(const QByteArray& caPem, QString* error);

} // namespace quillora::testsupport
