#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Texts more than one action shows.
namespace action_texts
{

inline const QString PDF_FILTER = QStringLiteral("PDF 파일 (*.pdf)");
inline const QString OPEN_FIRST = QStringLiteral("먼저 PDF 파일을 열어주세요.");

// Pages counted from 0, named as the reader counts them: "3, 7, 12".
inline QString page_list(const std::vector<int> &pages)
{
    QStringList names;
    for (const int page : pages)
        names << QString::number(page + 1);
    return names.join(QStringLiteral(", "));
}

} // namespace action_texts
