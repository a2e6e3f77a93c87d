// The messages of the help object: message boxes without owner, captioned
// "HTML Help Class", the stop icon for warnings and errors, the information
// icon for information. Their texts are English and built in.
#pragma once

#include <QString>

namespace kape::helpmsg {

enum class Kind { Warning, Error, Information };

inline const QString kHelpClassCaption = QStringLiteral("HTML Help Class");

void showClassMessage(const QString &text, Kind kind);

} // namespace kape::helpmsg
