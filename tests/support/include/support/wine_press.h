#pragma once

// One press of the Windows program under Wine, made from outside as a person
// makes it: the program started in a prefix, 100 typed into the amount box,
// the query button pressed with the keyboard, the result box read, the window
// closed.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace quillora::testsupport {

class DesktopSession;
class WinePrefix;

// What the result box showed once it showed one of `answers`, or whatever
// it showed after `waitMs`; and in `took`, when given, the milliseconds from
// the press to then. A program that did not start, showed no window, would
// not take the amount or did not end with status 0 once its window was
// closed is said in angle brackets instead, which no answer matches.
QString PressInWine(DesktopSession& desktop, const WinePrefix& prefix,
                    const QProcessEnvironment& environment, const QStringList& answers, int waitMs,
                    qint64* took = nullptr);

} // namespace quillora::testsupport
