#pragma once

// Helpers every test may use without a window: GBK bytes written as readable
// UTF-8 literals, conversions between Qt's byte arrays and Texts, the rate
// service's request line, the query as it goes on the wire, and the rate page
// the service answers with. The values README states live here, written out
// rather than taken from the program, so that a slip in the program fails the
// tests that look at them.

#include "quillora/text.h"

#include <QByteArray>
#include <QString>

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
// The whole URL of a query, as a proxy is asked for it.
QByteArray ServiceUrl(const QByteArray& wd);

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

// The query the tests make, 100 美元 -> 人民币元, in GBK.
inline const QByteArray kUsd = "\xc3\xc0\xd4\xaa";                 // 美元
inline const QByteArray kCny = "\xc8\xcb\xc3\xf1\xb1\xd2\xd4\xaa"; // 人民币元

// What the box shows for that query with this figure, in GBK.
inline QByteArray Line(const QByteArray& figure) {
    return "100" + kUsd + " = " + figure + kCny;
}

// What the box shows when the service gave no figure: in GBK as the query
// returns it, and as the window shows it.
inline const QByteArray kFailure = "\xb4\xa6\xc0\xed\xb4\xed\xce\xf3."; // 处理错误.
inline const QString kFailureShown = QStringLiteral("处理错误.");

// What the result box shows after a press of 100 from 人民币元 to 美元
// answered by the tests' rate page, which serves 688.5 unless told otherwise,
// and by the direct catcher of a test's own network, told to serve 1.25.
inline const QString kPressAnswered = QStringLiteral("100人民币元 = 688.5美元");
inline constexpr const char* kCatcherFigure = "1.25";
inline const QString kPressFromCatcher = QStringLiteral("100人民币元 = 1.25美元");

// The same press through a login proxy in front of that rate page: the
// answer when the login was accepted, the failure text when it was refused.
inline const QString kLabAccepted = kPressAnswered;
inline const QString kLabRefused = kFailureShown;

} // namespace quillora::testsupport
