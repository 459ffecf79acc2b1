#pragma once

#include <QByteArrayView>
#include <QIcon>
#include <QPixmap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// "assets" and "vln_logo.png" joined with the platform's separator.
extern const QString LOGO_RELATIVE_PATH;
// The built-in logo: a 512 x 512 RGBA PNG as one line of standard Base64 with padding.
extern const QByteArrayView EMBEDDED_LOGO_B64;

// The directory of the running program's resolved executable; fixed on first use, which
// comes after the application object exists.
const QString &BASE_DIR();

// Where the logo is looked for and what stands in when no file serves. The default is the
// running program; tests describe a program laid out in a temporary folder instead.
struct LogoSources {
    QString base_dir;     // the directory of the program's own code
    QString contents_dir; // its parent
    QString package_dir;  // where a self-unpacking package put its files; empty when none
    QByteArrayView embedded_b64 = EMBEDDED_LOGO_B64;

    // For the program at executable, as the environment env describes its packaging.
    static LogoSources of(const QString &executable, const QProcessEnvironment &env);
    static LogoSources current();
};

// The sides a desktop shows a window's icon at, from a menu's to a task switcher's.
inline constexpr int LOGO_ICON_SIDES[] = {16, 22, 24, 32, 48, 64, 128, 256};
// The sides the sidebar shows the logo at: beside the program's name, and large below.
inline constexpr int SIDEBAR_LOGO_SIDE = 62;
inline constexpr int LARGE_LOGO_SIDE = 166;

QStringList _logo_candidates(const LogoSources &sources = LogoSources::current());
// The first readable picture among the candidates, else the built-in copy; null when even
// that does not load.
QPixmap _raw_logo_pixmap(const LogoSources &sources = LogoSources::current());
// The logo fitted into each of LOGO_ICON_SIDES no larger than the picture, and the picture
// itself when it is smaller than the largest; null when there is no logo.
QIcon logo_icon(const LogoSources &sources = LogoSources::current());
// The logo fitted into a size x size square; a transparent square when there is none.
QPixmap logo_pixmap(int size, const LogoSources &sources = LogoSources::current());

// Starts reading the running program's logo, and fitting it to the icon's and the sidebar's
// sides, on another thread. The next logo_icon() and logo_pixmap() calls for those sides take
// what it made, waiting for it if need be, rather than reading the logo themselves; the icon
// waits only once Qt first asks it for a picture.
void start_reading_logo();
