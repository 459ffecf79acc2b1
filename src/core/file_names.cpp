/*
 * Splits paths purely as strings, without asking the file system; the extension is always looked
 * for in the final component.
 */
#include "core/file_names.h"

namespace file_names
{

QString name(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString extension(const QString &path)
{
    const QString n = name(path);
    const qsizetype dot = n.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == n.size() - 1)
        return {};
    return n.mid(dot);
}

QString lower_extension(const QString &path)
{
    return extension(path).toLower();
}

QString stem(const QString &path)
{
    const QString n = name(path);
    return n.left(n.size() - extension(n).size());
}

QString replace_extension(const QString &path, const QString &ext)
{
    // Measured on the name alone, so the folder's dot in "/a.b/notes" is not cut.
    return path.left(path.size() - extension(path).size()) + ext;
}

} // namespace file_names
