#pragma once

// The platform's converter between GBK and UTF-16, under the checks
// codepage.cpp makes for every platform.

#include "quillora/text.h"

#include <QString>
#include <QStringView>

namespace quillora::codepage::detail {

// `gbk` holds only bytes below 0x80 and pairs of the code page's shape
// (lead 0x81-0xFE, trail 0x40-0xFE without 0x7F), so it never ends halfway
// through a character. A pair the code page leaves unassigned becomes U+FFFD.
QString DecodeWellFormed(text::TextView gbk);

// Characters GBK cannot hold become "?": a surrogate pair is one character,
// a lone surrogate another.
text::Text Encode(QStringView unicode);

} // namespace quillora::codepage::detail
