#pragma once

#include <QString>

// Output names are built from the open file's name by these rules.
namespace file_names
{

// The path's final component.
QString name(const QString &path);
// From the name's last dot to its end, dot included; empty when the name has no dot or when
// its last dot is its first or last character (".profile" and "notes." have none).
QString extension(const QString &path);
QString lower_extension(const QString &path);
// The name without its extension.
QString stem(const QString &path);
// The path with its name's extension cut off and ext (dot included) appended.
QString replace_extension(const QString &path, const QString &ext);

} // namespace file_names
