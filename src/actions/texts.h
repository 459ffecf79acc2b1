#pragma once

#include <QString>

// Texts more than one action shows.
namespace action_texts
{

inline const QString PDF_FILTER = QStringLiteral("PDF 파일 (*.pdf)");
inline const QString OPEN_FIRST = QStringLiteral("먼저 PDF 파일을 열어주세요.");

} // namespace action_texts
