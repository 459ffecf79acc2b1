#include "shell/logo.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmapCache>

const QString LOGO_RELATIVE_PATH =
    QStringLiteral("assets") + QDir::separator() + QStringLiteral("vln_logo.png");

namespace
{

// Joins without doubling a separator that the first part already ends with (a root, or a
// package directory reported with a trailing one).
QString join(QString path, const QString &part)
{
    if (!path.endsWith(QDir::separator()))
        path += QDir::separator();
    return path + part;
}

QString resolved_dir_of(const QString &executable)
{
    const QFileInfo info(executable);
    const QString resolved = info.canonicalFilePath();
    const QFileInfo file(resolved.isEmpty() ? info.absoluteFilePath() : resolved);
    return QDir::toNativeSeparators(file.absolutePath());
}

QString parent_of(const QString &dir)
{
    return QDir::toNativeSeparators(QFileInfo(dir).absolutePath());
}

// An AppImage tells the program where it unpacked itself; the value is used as given.
QString package_dir_in(const QProcessEnvironment &env)
{
    return env.value(QStringLiteral("APPDIR"));
}

// Qt's own PNG reader, asked directly: a reader left to guess the format first loads every
// image-format plugin installed, to ask each whether it reads the picture. The logo is a PNG.
QPixmap read_png(QIODevice *device)
{
    QImageReader reader(device, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

// The picture in a file, read once while the file stays as it is: the window asks for the logo
// four times as it is built. A file that is not a PNG is read by a guessing reader.
QPixmap read_file(const QString &path)
{
    const QFileInfo info(path);
    const QString key = QStringLiteral("logo file %1 %2 %3")
                            .arg(info.absoluteFilePath())
                            .arg(info.lastModified().toMSecsSinceEpoch())
                            .arg(info.size());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        pixmap = read_png(&file);
    if (pixmap.isNull())
        pixmap.load(path);
    if (!pixmap.isNull())
        QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// The built-in copy, decoded once for the same reason.
QPixmap read_built_in(QByteArrayView b64)
{
    const QString key = QStringLiteral("logo built in %1 %2").arg(qHash(b64)).arg(b64.size());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    auto decoded =
        QByteArray::fromBase64Encoding(b64.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return pixmap;
    QBuffer buffer(&*decoded);
    if (buffer.open(QIODevice::ReadOnly))
        pixmap = read_png(&buffer);
    if (pixmap.isNull())
        pixmap.loadFromData(*decoded);
    if (!pixmap.isNull())
        QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

const QString &BASE_DIR()
{
    static const QString dir = resolved_dir_of(QCoreApplication::applicationFilePath());
    return dir;
}

LogoSources LogoSources::of(const QString &executable, const QProcessEnvironment &env)
{
    LogoSources sources;
    sources.base_dir = resolved_dir_of(executable);
    sources.contents_dir = parent_of(sources.base_dir);
    sources.package_dir = package_dir_in(env);
    return sources;
}

LogoSources LogoSources::current()
{
    LogoSources sources;
    sources.base_dir = BASE_DIR();
    sources.contents_dir = parent_of(sources.base_dir);
    sources.package_dir = package_dir_in(QProcessEnvironment::systemEnvironment());
    return sources;
}

QStringList _logo_candidates(const LogoSources &sources)
{
    QStringList candidates;
    const auto add = [&candidates](QString path, std::initializer_list<const char *> subdirs) {
        for (const char *sub : subdirs)
            path = join(path, QString::fromLatin1(sub));
        path = join(path, LOGO_RELATIVE_PATH);
        // Only identical texts are the same candidate; two spellings of one folder both stay.
        if (!candidates.contains(path))
            candidates.append(path);
    };
    if (!sources.package_dir.isEmpty()) {
        add(sources.package_dir, {});
        add(sources.package_dir, {"app"});
    }
    add(sources.base_dir, {});
    add(sources.base_dir, {"app"});
    add(sources.contents_dir, {"Resources"});
    add(sources.contents_dir, {"Frameworks"});
    add(sources.contents_dir, {"Resources", "app"});
    add(sources.contents_dir, {"Frameworks", "app"});
    return candidates;
}

QPixmap _raw_logo_pixmap(const LogoSources &sources)
{
    for (const QString &path : _logo_candidates(sources)) {
        if (!QFileInfo(path).isFile())
            continue;
        const QPixmap pixmap = read_file(path);
        if (!pixmap.isNull())
            return pixmap;
    }
    return read_built_in(sources.embedded_b64);
}

QIcon logo_icon(const LogoSources &sources)
{
    return QIcon(_raw_logo_pixmap(sources));
}

QPixmap logo_pixmap(int size, const LogoSources &sources)
{
    const QPixmap raw = _raw_logo_pixmap(sources);
    if (raw.isNull()) {
        QPixmap blank(size, size);
        blank.fill(Qt::transparent);
        return blank;
    }
    return raw.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}
