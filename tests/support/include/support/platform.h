#pragma once

// What a test expects of the platform it runs on, where the platforms differ
// by their own nature rather than by anything the program does.

#include <QByteArray>
#include <QtGlobal>

namespace quillora::testsupport {

#ifdef Q_OS_WIN
// A process that ends with std::_Exit(-1): Windows keeps all 32 bits.
inline constexpr int kFatalExitStatus = -1;
// A line that a child process ends with "\n" on standard output, which is
// in text mode there.
inline constexpr const char* kChildNewline = "\r\n";
// Windows has no signal to ask a program to end (it closes the window
// instead): a raised SIGTERM is the C runtime's, which ends the process with
// status 3 and runs nothing more of it.
inline constexpr bool kSigtermReachesProgram = false;
inline constexpr int kSigtermExitStatus = 3;
#else
// POSIX keeps the low 8 bits of the status.
inline constexpr int kFatalExitStatus = 255;
inline constexpr const char* kChildNewline = "\n";
// SIGTERM reaches the program, which ends as it does when its window closes.
inline constexpr bool kSigtermReachesProgram = true;
inline constexpr int kSigtermExitStatus = 0;
#endif

// `text` as a child process's standard output carries it: each "\n" the
// child wrote is the platform's newline.
QByteArray AsChildOutput(QByteArray text);

// Whether this Windows program runs under Wine rather than on Windows (never
// true elsewhere). Wine differs from Windows in a few ways a test can see.
bool UnderWine();

} // namespace quillora::testsupport
