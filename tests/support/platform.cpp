#include "support/platform.h"

#include <QLibrary>

namespace quillora::testsupport {

QByteArray AsChildOutput(QByteArray text) {
    return text.replace('\n', kChildNewline);
}

bool UnderWine() {
#ifdef Q_OS_WIN
    // Wine's own ntdll exports its version; Windows' does not.
    static const bool wine =
        QLibrary::resolve(QStringLiteral("ntdll"), "wine_get_version") != nullptr;
    return wine;
#else
    return false;
#endif
}

} // namespace quillora::testsupport
