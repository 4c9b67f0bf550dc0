#pragma once

// Helpers every test may use without a window: GBK bytes written as readable
// UTF-8 literals, conversions between Qt's byte arrays and Texts, the rate
// service's request line, the query as it goes on the wire, and the rate page
// the service answers with.

#include "quillora/text.h"

#include <QByteArray>

namespace quillora::testsupport {

// GBK bytes for a UTF-8 literal.
text::Text Gbk(const char* utf8);
QByteArray GbkBytes(const char* utf8);

QByteArray Bytes(text::TextView text);
text::TextView View(const QByteArray& bytes);

// The rate page's path and everything from the path up to the value of `wd`,
// written out as README gives them rather than taken from the program's
// constant, so that a slip in the constant fails the tests that look at the
// wire.
QByteArray ServicePagePath();
QByteArray ServicePathAndQuery();

// The request line a server sees for a query whose percent-encoded `wd` value
// is `wd`: in origin form from a direct client, in absolute form (with the
// service's host) through a proxy.
QByteArray RequestLine(const QByteArray& wd);
QByteArray ProxyRequestLine(const QByteArray& wd);

// Pieces of `wd` as the service must receive them: GBK, percent-encoded.
inline const QByteArray kUsdEncoded = "%C3%C0%D4%AA";                       // 美元
inline const QByteArray kCnyEncoded = "%C8%CB%C3%F1%B1%D2%D4%AA";           // 人民币元
inline const QByteArray kEqualsHowMuchEncoded = "%B5%C8%D3%DA%B6%E0%C9%D9"; // 等于多少
// 人民币元 等于多少 美元: the question the window asks as it starts.
inline const QByteArray kCnyToUsd = kCnyEncoded + kEqualsHowMuchEncoded + kUsdEncoded;
// 美元 等于多少 人民币元
inline const QByteArray kUsdToCny = kUsdEncoded + kEqualsHowMuchEncoded + kCnyEncoded;

// The rate page as the service answers: a page whose script shows `figure`.
QByteArray RatePage(const QByteArray& figure);

} // namespace quillora::testsupport
