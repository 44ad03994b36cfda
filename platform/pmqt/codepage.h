// The code pages of the templates (437) and of the program's texts (850) as the desktop shows
// them: Qt's strings over the platform's code page module.
#pragma once

#include "cpconv.h"

#include <QByteArray>
#include <QString>

namespace pmqt {

using cp::CodePage;

// The text of zero-terminated `bytes` (null gives an empty text).
inline QString fromCodePage(CodePage page, const char *bytes) {
    return QString::fromStdU32String(cp::toUnicode(page, bytes));
}
// `text` in the code page; characters it cannot hold become '?'.
inline QByteArray toCodePage(CodePage page, const QString &text) {
    const std::string bytes = cp::fromUnicode(page, text.toStdU32String());
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

} // namespace pmqt
