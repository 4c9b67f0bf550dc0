#pragma once

// Helpers every test may use without a window: GBK bytes written as readable
// UTF-8 literals, conversions between Qt's byte arrays and Texts, and the
// rate service's request line derived from the program's own constant.

#include "quillora/text.h"

#include <QByteArray>

namespace quillora::testsupport {

// GBK bytes for a UTF-8 literal.
text::Text Gbk(const char* utf8);
QByteArray GbkBytes(const char* utf8);

QByteArray Bytes(text::TextView text);
text::TextView View(const QByteArray& bytes);

// The rate page's path ("/huilv/s") and everything from the path up to the
// value of `wd`, as the service's constant has them.
QByteArray ServicePagePath();
QByteArray ServicePathAndQuery();

// The request line a server sees for a query whose percent-encoded `wd` value
// is `wd`: in origin form from a direct client, in absolute form through a
// proxy.
QByteArray RequestLine(const QByteArray& wd);
QByteArray ProxyRequestLine(const QByteArray& wd);

} // namespace quillora::testsupport
