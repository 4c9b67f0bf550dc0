#pragma once

// The client side of the HTTPS cases in tests/query/tst_rate_query_tls.cpp.
// The same cases run twice, each build linking one client: as
// tst_rate_query_tls the query is made in the test's own process
// (tls_client_in_process.cpp); as tst_wine_tls it is the Windows program's,
// made under Wine (tls_client_wine.cpp).

#include "quillora/query.h"

#include <QByteArray>

namespace quillora::testsupport {

// The line the result box shows for 100 美元 -> 人民币元 from `service`, the
// client trusting the test CA (TlsServer::TestCa()) alone; or a line in
// angle brackets that says why the client could not be run.
QByteArray TlsClientQuery(const query::RateService& service);

// Whether the client is told of the server's TLS close (close_notify) as the
// end of the session. A client that is not cannot tell a body that runs until
// that close from a cut one, and turns it down.
bool TlsClientSeesSessionClose();

} // namespace quillora::testsupport
