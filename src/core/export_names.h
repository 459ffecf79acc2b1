#pragma once

#include <QList>
#include <QString>

#include <optional>

// Names of the PDFs that extracted pages are written to. Pages are given as indices and named
// by their numbers.
namespace export_names
{

// The stem of the opened file's name; "추출문서" when there is none.
QString stem(const std::optional<QString> &source_path);
// "{stem}_page_{n}.pdf" for one page, "{stem}_pages_{n}-{m}-….pdf" for several.
QString temporary_name(const QString &stem, const QList<int> &pages);
// The same name with "_{seconds}" before its ".pdf".
QString dated_name(const QString &stem, const QList<int> &pages, qint64 seconds);
// "{stem}_pages_{list}.pdf", also for one page.
QString suggested_name(const QString &stem, const QList<int> &pages);
// The chosen path itself when its extension is ".pdf" in any letter case, else the path with
// its extension replaced by (or, without one, followed by) ".pdf".
QString with_pdf_extension(const QString &path);

} // namespace export_names
