/*
 * Test helpers that convert between UTF-8, the program's code-page text and QByteArray. They also
 * build the request lines, URLs and rate page the service tests expect.
 */
#include "support/values.h"

#include "quillora/codepage.h"

namespace quillora::testsupport {

text::Text Gbk(const char* utf8) {
    return codepage::FromUtf8(utf8);
}

QByteArray GbkBytes(const char* utf8) {
    return Bytes(Gbk(utf8));
}

// Copies exactly size() bytes, so embedded zero bytes are kept.
QByteArray Bytes(text::TextView text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Copies nothing; the view is valid only while bytes lives and is unchanged.
text::TextView View(const QByteArray& bytes) {
    return text::TextView(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QByteArray ServicePagePath() {
    return "/huilv/s";
}

QByteArray ServicePathAndQuery() {
    return "/huilv/s?tn=baiduhuilv&wd=";
}

QByteArray RequestLine(const QByteArray& wd) {
    return "GET /huilv/s?tn=baiduhuilv&wd=" + wd + " HTTP/1.1";
}

QByteArray ProxyRequestLine(const QByteArray& wd) {
    return "GET http://open.baidu.com/huilv/s?tn=baiduhuilv&wd=" + wd + " HTTP/1.1";
}

QByteArray ServiceUrl(const QByteArray& wd) {
    return "http://open.baidu.com/huilv/s?tn=baiduhuilv&wd=" + wd;
}

// The same page body RateProxy::Respond sends.
QByteArray RatePage(const QByteArray& figure) {
    return "<html><script>var num2 = numFormat(" + figure + ");</script></html>";
}

} // namespace quillora::testsupport
