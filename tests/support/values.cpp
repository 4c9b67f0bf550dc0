#include "support/values.h"

#include "quillora/codepage.h"
#include "quillora/query.h"

#include <QUrl>

namespace quillora::testsupport {

text::Text Gbk(const char* utf8) {
    return codepage::FromUtf8(utf8);
}

QByteArray GbkBytes(const char* utf8) {
    return Bytes(Gbk(utf8));
}

QByteArray Bytes(text::TextView text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

text::TextView View(const QByteArray& bytes) {
    return text::TextView(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QByteArray ServicePagePath() {
    return QUrl::fromEncoded(QByteArray(query::kServicePrefix)).path(QUrl::FullyEncoded).toLatin1();
}

QByteArray ServicePathAndQuery() {
    const QByteArray prefix(query::kServicePrefix);
    return prefix.mid(prefix.indexOf(ServicePagePath()));
}

QByteArray RequestLine(const QByteArray& wd) {
    return "GET " + ServicePathAndQuery() + wd + " HTTP/1.1";
}

QByteArray ProxyRequestLine(const QByteArray& wd) {
    return "GET " + QByteArray(query::kServicePrefix) + wd + " HTTP/1.1";
}

QByteArray RatePage(const QByteArray& figure) {
    return "<html><script>var num2 = numFormat(" + figure + ");</script></html>";
}

} // namespace quillora::testsupport
