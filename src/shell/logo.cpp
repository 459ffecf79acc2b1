#include "shell/logo.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <vector>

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
QImage read_png(QIODevice *device)
{
    QImageReader reader(device, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// The picture in a file. A file that is not a PNG is read by a guessing reader.
QImage read_file(const QString &path)
{
    QImage image;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        image = read_png(&file);
    if (image.isNull())
        image.load(path);
    return image;
}

QImage read_built_in(QByteArrayView b64)
{
    auto decoded =
        QByteArray::fromBase64Encoding(b64.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    QImage image;
    QBuffer buffer(&*decoded);
    if (buffer.open(QIODevice::ReadOnly))
        image = read_png(&buffer);
    if (image.isNull())
        image.loadFromData(*decoded);
    return image;
}

// The first readable picture among the candidates, else the built-in copy, in the form Qt's
// pixmaps hold it, so that neither a pixmap of it nor of its scaled copies converts anything.
// Touches no pixmap: it runs on any thread.
QImage read_picture(const LogoSources &sources)
{
    QImage picture;
    for (const QString &path : _logo_candidates(sources)) {
        if (QFileInfo(path).isFile() && !(picture = read_file(path)).isNull())
            break;
    }
    if (picture.isNull())
        picture = read_built_in(sources.embedded_b64);
    if (picture.hasAlphaChannel())
        picture.convertTo(QImage::Format_ARGB32_Premultiplied);
    return picture;
}

QImage fitted(const QImage &picture, int side)
{
    return picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

int longest_side(const QImage &image)
{
    return std::max(image.width(), image.height());
}

// A desktop scales the nearest larger picture down, so none is made larger than the logo is.
// Each side is scaled from the smallest picture made whose side is a multiple of it, which
// averages whole blocks of it as scaling the logo itself would, at a fraction of the cost.
std::vector<QImage> icon_pictures(const QImage &picture)
{
    std::vector<QImage> pictures;
    if (picture.isNull())
        return pictures;
    const int longest = longest_side(picture);
    const auto sides = std::begin(LOGO_ICON_SIDES), end = std::end(LOGO_ICON_SIDES);
    if (longest < *std::prev(end) && std::find(sides, end, longest) == end)
        pictures.push_back(picture);
    for (auto side = std::rbegin(LOGO_ICON_SIDES); side != std::rend(LOGO_ICON_SIDES); ++side) {
        if (*side > longest)
            continue;
        QImage from = picture;
        for (const QImage &made : pictures) {
            if (longest_side(made) % *side == 0 && longest_side(made) < longest_side(from))
                from = made;
        }
        pictures.push_back(fitted(from, *side));
    }
    // In rising order of size.
    std::reverse(pictures.begin(), pictures.end());
    return pictures;
}

QIcon icon_of(const std::vector<QImage> &pictures)
{
    QIcon icon;
    for (const QImage &p : pictures)
        icon.addPixmap(QPixmap::fromImage(p));
    return icon;
}

QPixmap blank(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The one early reading, of the program's own logo: the sidebar's pictures are made first, then
// the icon's. GUI thread only; each of its pictures is handed out once.
struct EarlyLogo {
    LogoSources sources;
    std::shared_future<std::map<int, QImage>> sides;
    std::shared_future<std::vector<QImage>> icon;
    bool icon_taken = false;
    std::set<int> sides_taken;

    bool serves(const LogoSources &s) const
    {
        return icon.valid() && s.base_dir == sources.base_dir &&
               s.contents_dir == sources.contents_dir && s.package_dir == sources.package_dir &&
               s.embedded_b64.data() == sources.embedded_b64.data() &&
               s.embedded_b64.size() == sources.embedded_b64.size();
    }
};

EarlyLogo &early()
{
    static EarlyLogo logo;
    return logo;
}

// The early reading's icon: Qt first asks it for a picture when it makes the window, so it
// waits for the other thread only then.
class EarlyIconEngine : public QIconEngine
{
  public:
    explicit EarlyIconEngine(std::shared_future<std::vector<QImage>> pictures)
        : pictures_(std::move(pictures))
    {
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal) override
    {
        return icon().pixmap(size, 1.0, mode, state);
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("VelunorLogo"); }
    QIconEngine *clone() const override { return new EarlyIconEngine(*this); }

  private:
    const QIcon &icon()
    {
        if (!icon_)
            icon_ = icon_of(pictures_.get());
        return *icon_;
    }

    std::shared_future<std::vector<QImage>> pictures_;
    std::optional<QIcon> icon_;
};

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
    return QPixmap::fromImage(read_picture(sources));
}

QIcon logo_icon(const LogoSources &sources)
{
    EarlyLogo &e = early();
    if (e.serves(sources) && !e.icon_taken) {
        e.icon_taken = true;
        return QIcon(new EarlyIconEngine(e.icon));
    }
    return icon_of(icon_pictures(read_picture(sources)));
}

QPixmap logo_pixmap(int size, const LogoSources &sources)
{
    EarlyLogo &e = early();
    if (e.serves(sources) && e.sides_taken.insert(size).second) {
        const std::map<int, QImage> &sides = e.sides.get();
        if (const auto it = sides.find(size); it != sides.end())
            return it->second.isNull() ? blank(size) : QPixmap::fromImage(it->second);
    }
    const QImage picture = read_picture(sources);
    return picture.isNull() ? blank(size) : QPixmap::fromImage(fitted(picture, size));
}

void start_reading_logo()
{
    EarlyLogo &e = early();
    e = EarlyLogo{LogoSources::current(), {}, {}, false, {}};
    auto sides = std::make_shared<std::promise<std::map<int, QImage>>>();
    e.sides = sides->get_future().share();
    e.icon = std::async(std::launch::async, [sources = e.sources, sides] {
                 const QImage picture = read_picture(sources);
                 std::map<int, QImage> fitted_sides;
                 for (int side : {SIDEBAR_LOGO_SIDE, LARGE_LOGO_SIDE})
                     fitted_sides[side] = picture.isNull() ? QImage() : fitted(picture, side);
                 sides->set_value(std::move(fitted_sides));
                 return icon_pictures(picture);
             }).share();
}
