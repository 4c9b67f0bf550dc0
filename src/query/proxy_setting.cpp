#include "quillora/proxy_setting.h"

#include <QRegularExpression>

namespace quillora::query {

bool LeavesDirect(QStringView serverList, QStringView scheme) {
    static const QRegularExpression kSeparators(QStringLiteral("[;\\s]+"));
    bool any = false;
    for (const QString& entry : serverList.toString().split(kSeparators, Qt::SkipEmptyParts)) {
        any = true;
        const qsizetype equals = entry.indexOf(u'=');
        if (equals < 0) {
            return false; // one proxy for every scheme
        }
        if (QStringView(entry).left(equals).trimmed().compare(scheme, Qt::CaseInsensitive) == 0) {
            return false;
        }
    }
    return any;
}

} // namespace quillora::query
