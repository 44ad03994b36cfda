// Code page conversion for the texts of dialog templates (code page 437) and of the program's
// messages and dialog items (code page 850), which the desktop shows as Unicode.
#pragma once

#include <QByteArray>
#include <QString>

namespace pmqt {

enum class CodePage { cp437, cp850 };

// The text of zero-terminated `bytes` (null gives an empty text).
QString fromCodePage(CodePage cp, const char *bytes);
// `text` in the code page; characters it cannot hold become '?'.
QByteArray toCodePage(CodePage cp, const QString &text);

} // namespace pmqt
