/*
 * Builds file names for extracted PDFs out of a stem, the page numbers and a .pdf ending. It only
 * composes strings and leaves the disk alone.
 */
#include "core/export_names.h"

#include "core/file_names.h"

#include <QStringList>

namespace export_names
{

namespace
{

QString numbers(const QList<int> &pages)
{
    QStringList parts;
    parts.reserve(pages.size());
    for (int index : pages)
        parts.append(QString::number(index + 1));
    return parts.join(QLatin1Char('-'));
}

QString page_part(const QList<int> &pages)
{
    // Indices {2} give "page_3" and {2, 6} give "pages_3-7"; an empty list takes the second branch
    // and gives "pages_".
    return pages.size() == 1 ? QStringLiteral("page_%1").arg(pages.first() + 1)
                             : QStringLiteral("pages_%1").arg(numbers(pages));
}

} // namespace

QString stem(const std::optional<QString> &source_path)
{
    if (!source_path || source_path->isEmpty())
        return QStringLiteral("추출문서");
    return file_names::stem(*source_path);
}

QString temporary_name(const QString &stem, const QList<int> &pages)
{
    // Both values go in with one arg() call, so a "%2" inside the stem stays plain text.
    return QStringLiteral("%1_%2.pdf").arg(stem, page_part(pages));
}

QString dated_name(const QString &stem, const QList<int> &pages, qint64 seconds)
{
    return QStringLiteral("%1_%2_%3.pdf").arg(stem, page_part(pages), QString::number(seconds));
}

QString suggested_name(const QString &stem, const QList<int> &pages)
{
    return QStringLiteral("%1_pages_%2.pdf").arg(stem, numbers(pages));
}

QString with_pdf_extension(const QString &path)
{
    // "a.PDF" comes back unchanged, while "a.txt" becomes "a.pdf".
    if (file_names::lower_extension(path) == QLatin1String(".pdf"))
        return path;
    return file_names::replace_extension(path, QStringLiteral(".pdf"));
}

} // namespace export_names
