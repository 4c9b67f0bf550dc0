// GBK through Windows' own code page 936. The toolkit has no GBK converter
// on Windows unless it is built with ICU.

#include "converter.h"

#include <algorithm>
#include <windows.h>

namespace quillora::codepage::detail {
namespace {

constexpr UINT kGbk = 936;

// The Win32 calls count in int; a text is handed over in pieces no larger
// than this, each cut between two characters.
constexpr std::size_t kLargestPiece = std::size_t{1} << 20;

// Whether the byte at `at` starts a pair; `gbk` is well formed.
bool StartsPair(text::TextView gbk, std::size_t at) {
    return text::IsLeadByte(static_cast<unsigned char>(gbk[at]));
}

// Appends what a well-formed piece decodes to; false when some pair in it
// is one the code page leaves unassigned.
bool AppendDecoded(QString& unicode, text::TextView piece) {
    if (piece.empty())
        return true;
    const int size = static_cast<int>(piece.size());
    const int units =
        ::MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, piece.data(), size, nullptr, 0);
    if (units <= 0)
        return false;
    const qsizetype start = unicode.size();
    unicode.resize(start + units);
    ::MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, piece.data(), size,
                          reinterpret_cast<wchar_t*>(unicode.data() + start), units);
    return true;
}

// One character at a time, so only the unassigned pairs are replaced.
void AppendDecodedByCharacter(QString& unicode, text::TextView piece) {
    std::size_t at = 0;
    while (at < piece.size()) {
        const std::size_t length = StartsPair(piece, at) ? 2u : 1u;
        if (!AppendDecoded(unicode, piece.substr(at, length)))
            unicode.append(QChar::ReplacementCharacter);
        at += length;
    }
}

void AppendEncoded(text::Text& gbk, QStringView unicode) {
    while (!unicode.isEmpty()) {
        // Surrogates never reach here, so any cut is between characters.
        const QStringView piece = unicode.first(std::min(unicode.size(), qsizetype(kLargestPiece)));
        unicode = unicode.sliced(piece.size());
        const auto* units = reinterpret_cast<const wchar_t*>(piece.utf16());
        const int size = static_cast<int>(piece.size());
        // No "best fit": a character the code page lacks is a "?", never a
        // look-alike that would change what the text says.
        const int bytes = ::WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, units, size, nullptr, 0,
                                                "?", nullptr);
        if (bytes <= 0) {
            gbk.append(std::size_t(piece.size()), '?');
            continue;
        }
        const std::size_t start = gbk.size();
        gbk.resize(start + std::size_t(bytes));
        ::WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, units, size, gbk.data() + start, bytes,
                              "?", nullptr);
    }
}

} // namespace

QString DecodeWellFormed(text::TextView gbk) {
    QString unicode;
    unicode.reserve(qsizetype(gbk.size()));
    while (!gbk.empty()) {
        std::size_t length = std::min(gbk.size(), kLargestPiece);
        if (length < gbk.size()) {
            // Back to the start of the character the cut would split.
            std::size_t at = 0;
            std::size_t lastStart = 0;
            while (at < length) {
                lastStart = at;
                at += StartsPair(gbk, at) ? 2u : 1u;
            }
            if (at > length)
                length = lastStart;
        }
        const text::TextView piece = gbk.substr(0, length);
        if (!AppendDecoded(unicode, piece))
            AppendDecodedByCharacter(unicode, piece);
        gbk.remove_prefix(length);
    }
    return unicode;
}

text::Text Encode(QStringView unicode) {
    // The code page has no characters outside the Basic Multilingual Plane;
    // Windows itself would turn a surrogate pair into two "?".
    text::Text gbk;
    gbk.reserve(std::size_t(unicode.size()));
    qsizetype runStart = 0;
    for (qsizetype at = 0; at < unicode.size(); ++at) {
        const char16_t unit = unicode.at(at).unicode();
        if (!QChar::isSurrogate(unit))
            continue;
        AppendEncoded(gbk, unicode.sliced(runStart, at - runStart));
        gbk.push_back('?');
        if (QChar::isHighSurrogate(unit) && at + 1 < unicode.size() &&
            QChar::isLowSurrogate(unicode.at(at + 1).unicode())) {
            ++at;
        }
        runStart = at + 1;
    }
    AppendEncoded(gbk, unicode.sliced(runStart));
    return gbk;
}

} // namespace quillora::codepage::detail
