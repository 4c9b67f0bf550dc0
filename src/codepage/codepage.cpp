#include "quillora/codepage.h"

#include "converter.h"

namespace quillora::codepage {
namespace {

// A double-byte character the code page can hold: lead 0x81-0xFE, trail
// 0x40-0xFE without 0x7F.
bool IsWellFormedPair(unsigned char lead, unsigned char trail) {
    return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

} // namespace

QString ToUnicode(text::TextView gbk) {
    // Characters are cut the way the text layer cuts them: a byte of 0x80 or
    // above takes the next byte with it. A pair the code page cannot hold
    // becomes one replacement character, so a broken byte never swallows or
    // shifts the valid text after it. Well-formed stretches go to the
    // converter whole.
    QString unicode;
    std::size_t begin = 0;
    std::size_t at = 0;
    while (at < gbk.size()) {
        const auto lead = static_cast<unsigned char>(gbk[at]);
        if (!text::IsLeadByte(lead)) {
            ++at;
            continue;
        }
        const bool complete = at + 1 < gbk.size();
        if (complete && IsWellFormedPair(lead, static_cast<unsigned char>(gbk[at + 1]))) {
            at += 2;
            continue;
        }
        unicode += detail::DecodeWellFormed(gbk.substr(begin, at - begin));
        unicode += QChar(QChar::ReplacementCharacter);
        at += complete ? 2 : 1;
        begin = at;
    }
    unicode += detail::DecodeWellFormed(gbk.substr(begin));
    return unicode;
}

text::Text FromUnicode(const QString& unicode) {
    return detail::Encode(unicode);
}

text::Text FromUtf8(std::string_view utf8) {
    return FromUnicode(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

} // namespace quillora::codepage
