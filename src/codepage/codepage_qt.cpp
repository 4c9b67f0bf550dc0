// GBK through the toolkit's converters, which take it from ICU.

#include "converter.h"

#include <QByteArray>
#include <QStringConverter>
#include <QtGlobal>

namespace quillora::codepage::detail {
namespace {

// The converters are looked up once: every property access goes through
// here. They are only ever used from the GUI thread.
//
// The GBK converter keeps an unfinished character (a lead byte, a high
// surrogate) waiting for the next call instead of reporting it, even when
// asked to be stateless. Each conversion therefore starts from a clean state.
// The decoder is only handed whole characters; an encoding ends by feeding a
// zero, which can never continue a character: whatever was left open is then
// reported as invalid, and the zero itself is taken off again.
QStringDecoder& Decoder() {
    static QStringDecoder decoder("GBK");
    return decoder;
}

QStringEncoder& Encoder() {
    static QStringEncoder encoder("GBK");
    return encoder;
}

void WarnMissingConverter() {
    static bool warned = false;
    if (!warned) {
        warned = true;
        qWarning("GBK conversion is not available; non-ASCII text is replaced");
    }
}

// Without a GBK converter ASCII still comes through, and every double-byte
// character becomes one replacement character.
QString AsciiOnlyToUnicode(text::TextView gbk) {
    QString unicode;
    unicode.reserve(qsizetype(gbk.size()));
    for (std::size_t at = 0; at < gbk.size(); ++at) {
        const auto byte = static_cast<unsigned char>(gbk[at]);
        if (text::IsLeadByte(byte)) {
            unicode.append(QChar::ReplacementCharacter);
            ++at;
        } else {
            unicode.append(QChar(static_cast<char16_t>(byte)));
        }
    }
    return unicode;
}

text::Text AsciiOnlyFromUnicode(QStringView unicode) {
    text::Text gbk;
    gbk.reserve(std::size_t(unicode.size()));
    for (qsizetype at = 0; at < unicode.size(); ++at) {
        const char16_t unit = unicode.at(at).unicode();
        if (QChar::isHighSurrogate(unit) && at + 1 < unicode.size() &&
            QChar::isLowSurrogate(unicode.at(at + 1).unicode())) {
            ++at;
        }
        gbk.push_back(unit < 0x80 ? char(unit) : '?');
    }
    return gbk;
}

} // namespace

QString DecodeWellFormed(text::TextView gbk) {
    QStringDecoder& decoder = Decoder();
    if (!decoder.isValid()) {
        WarnMissingConverter();
        return AsciiOnlyToUnicode(gbk);
    }
    decoder.resetState();
    return decoder.decode(QByteArrayView(gbk.data(), qsizetype(gbk.size())));
}

text::Text Encode(QStringView unicode) {
    QStringEncoder& encoder = Encoder();
    if (!encoder.isValid()) {
        WarnMissingConverter();
        return AsciiOnlyFromUnicode(unicode);
    }
    encoder.resetState();
    QByteArray gbk = encoder.encode(unicode);
    static constexpr char16_t kZero = u'\0';
    gbk += encoder.encode(QStringView(&kZero, 1));
    if (!gbk.isEmpty() && gbk.back() == '\0') {
        gbk.chop(1);
    }
    return text::Text(gbk.constData(), std::size_t(gbk.size()));
}

} // namespace quillora::codepage::detail
