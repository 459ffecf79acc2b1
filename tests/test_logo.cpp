// The brand logo: where it is looked for, which file wins, the built-in copy and scaling.
#include "shell/logo.h"
#include "support/same_picture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace
{

// Expected paths are written with forward slashes and passed through here before comparing,
// because the candidates use the platform's own separator. On Unix the text stays as it is; on
// Windows "a/b" becomes "a\b".
QString sep(QString path)
{
    return QDir::toNativeSeparators(path);
}

// A program laid out in a temporary folder as a macOS bundle would be: app/Contents/MacOS/prog.
struct FakeProgram {
    // Owns the whole tree: the folder and everything in it are deleted when the struct goes out of
    // scope, so no test sees another's files. Links and extra folders that a test needs are made
    // inside it for the same reason.
    QTemporaryDir dir;
    QString contents;
    QString code;
    QString executable;

    FakeProgram()
    {
        contents = dir.filePath(QStringLiteral("App/Contents"));
        code = contents + QStringLiteral("/MacOS");
        executable = code + QStringLiteral("/prog");
        QDir().mkpath(code);
        QFile exe(executable);
        // Opening for writing creates the file, and leaving the constructor closes it. It can stay
        // empty, since it is never run and only its path matters.
        exe.open(QIODevice::WriteOnly);
    }

    // A null appdir, the default, leaves APPDIR out of the environment, while a non-null empty
    // string sets it to nothing; the order test checks both. The environment starts empty, so an
    // APPDIR in the shell that runs the tests has no influence.
    LogoSources sources(const QString &appdir = {}) const
    {
        QProcessEnvironment env;
        if (!appdir.isNull())
            env.insert(QStringLiteral("APPDIR"), appdir);
        return LogoSources::of(executable, env);
    }
};

// A picture whose size tells which file was loaded.
void write_png(const QString &path, QSize size)
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(0x20, 0x80, 0x40));
    // QVERIFY returns without a value when it fails, so this helper has to stay a void function.
    QVERIFY(image.save(path, "PNG"));
}

QString logo_in(const QString &dir)
{
    return dir + QStringLiteral("/assets/vln_logo.png");
}

// Decodes the embedded text independently of the loading functions, to serve as the expected
// picture. The image format is recognised from the bytes. If decoding failed the image would be
// null, which the 512 x 512 check in built_in_copy_is_the_shipped_picture would catch.
QImage built_in_picture()
{
    QImage image;
    image.loadFromData(QByteArray::fromBase64(EMBEDDED_LOGO_B64.toByteArray()));
    return image;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data runs first and fills a table;
// the slot of the same name without the suffix then runs once per row and fetches its columns by
// name, so column names and types must agree in both.
class LogoTest : public QObject
{
    Q_OBJECT

  private slots:
    void candidates_follow_the_fixed_order()
    {
        FakeProgram p;
        const QString base = sep(p.code);
        const QString contents = sep(p.contents);
        // The app folders of Resources and Frameworks come after both plain folders, not each
        // after its own parent. Since the whole list is compared, a change of order fails just as
        // a missing place does.
        const QStringList program_places = {
            sep(logo_in(base)),
            sep(logo_in(base + "/app")),
            sep(logo_in(contents + "/Resources")),
            sep(logo_in(contents + "/Frameworks")),
            sep(logo_in(contents + "/Resources/app")),
            sep(logo_in(contents + "/Frameworks/app")),
        };
        QCOMPARE(LOGO_RELATIVE_PATH, sep(QStringLiteral("assets/vln_logo.png")));

        // Not packaged, or APPDIR set but empty: the six places of the program itself.
        QCOMPARE(_logo_candidates(p.sources()), program_places);
        QCOMPARE(_logo_candidates(p.sources(QStringLiteral(""))), program_places);

        // A package directory comes first, used as reported, even when it does not exist.
        const QString appdir = QStringLiteral("relative/../unpacked");
        QCOMPARE(_logo_candidates(p.sources(appdir)),
                 QStringList({sep(logo_in(appdir)), sep(logo_in(appdir + "/app"))}) +
                     program_places);
    }

    void candidates_drop_repeated_paths_only()
    {
        FakeProgram p;
        const QString base = sep(p.code);

        // APPDIR naming the code directory, with or without a trailing separator, repeats its
        // two candidates: the first ones stay, at the front.
        for (const QString &appdir : {base, base + QDir::separator()}) {
            const QStringList list = _logo_candidates(p.sources(appdir));
            // Two package candidates and six program places make eight; the two repeats go,
            // leaving six. Resources at index 2 shows that the later copies were dropped and not
            // the ones in front.
            QCOMPARE(list.size(), 6);
            QCOMPARE(list[0], sep(logo_in(base)));
            QCOMPARE(list[1], sep(logo_in(base + "/app")));
            QCOMPARE(list[2], sep(logo_in(sep(p.contents) + "/Resources")));
        }

        // Another spelling of the same folder is another candidate.
        const QString link = p.dir.filePath(QStringLiteral("link-to-code"));
        QVERIFY(QFile::link(p.code, link));
        // Repeats are recognised by their text and not by the file they lead to, so the link's two
        // candidates stay: 2 + 6 = 8.
        QCOMPARE(_logo_candidates(p.sources(link)).size(), 8);
    }

    void code_directory_is_the_resolved_executables()
    {
        FakeProgram p;
        // Started through a link elsewhere, the program still looks beside its real file.
        const QString launcher = p.dir.filePath(QStringLiteral("bin/prog"));
        QDir().mkpath(QFileInfo(launcher).path());
        QVERIFY(QFile::link(p.executable, launcher));
        const LogoSources sources = LogoSources::of(launcher, QProcessEnvironment());
        // The expected side is resolved as well, because the temporary folder may itself lie
        // behind a link, as it commonly does on macOS.
        QCOMPARE(sources.base_dir, sep(QFileInfo(p.code).canonicalFilePath()));
        QCOMPARE(sources.contents_dir, sep(QFileInfo(p.contents).canonicalFilePath()));
        QVERIFY(sources.package_dir.isEmpty());

        // The running program's code directory: this test's own folder.
        QCOMPARE(BASE_DIR(),
                 sep(QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath()));
    }

    void first_usable_file_wins_data()
    {
        QTest::addColumn<QStringList>("files"); // "place=kind", place relative to the bundle
        QTest::addColumn<bool>("packaged");
        QTest::addColumn<QSize>("expected"); // empty: the built-in copy

        // Rows that expect the built-in copy name its full size. No picture file in this table has
        // that size, so it also tells the test when to compare pixels.
        const QSize built_in(512, 512);
        QTest::newRow("none") << QStringList() << false << built_in;
        // A number as the kind is the side of a square picture. Each place gets its own number, so
        // the size of the loaded pixmap tells which file won: 40 means the code directory, 41 its
        // app folder.
        QTest::newRow("code directory before its app folder")
            << QStringList{"Contents/MacOS=40", "Contents/MacOS/app=41"} << false << QSize(40, 40);
        QTest::newRow("package before the code directory")
            << QStringList{"Contents/MacOS=40", "Contents/MacOS/app=41", "Package=42"} << true
            << QSize(42, 42);
        // The file in Package exists, but APPDIR is not set, so that folder is no candidate and
        // the app folder's 41 is loaded.
        QTest::newRow("package ignored when not packaged")
            << QStringList{"Package=42", "Contents/MacOS/app=41"} << false << QSize(41, 41);
        QTest::newRow("a folder of that name is passed over")
            << QStringList{"Contents/MacOS=dir", "Contents/MacOS/app=41"} << false << QSize(41, 41);
        QTest::newRow("a file that is no image is passed over")
            << QStringList{"Contents/MacOS=text", "Contents/Resources=43"} << false
            << QSize(43, 43);
        QTest::newRow("nothing usable gives the built-in copy")
            << QStringList{"Contents/MacOS=text", "Contents/MacOS/app=dir"} << false << built_in;
        QTest::newRow("last place")
            << QStringList{"Contents/Frameworks/app=44"} << false << QSize(44, 44);
        QTest::newRow("a link to a picture is followed")
            << QStringList{"Contents/MacOS=link", "Contents/Resources=43"} << false
            << QSize(45, 45);
        QTest::newRow("a dangling link is passed over")
            << QStringList{"Contents/MacOS=dangling", "Contents/Resources=43"} << false
            << QSize(43, 43);
        QTest::newRow("the content decides the format")
            << QStringList{"Contents/MacOS=jpeg"} << false << QSize(46, 46);
    }

    void first_usable_file_wins()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, packaged);
        QFETCH(QSize, expected);

        FakeProgram p;
        const QString bundle = p.dir.filePath(QStringLiteral("App"));
        for (const QString &entry : files) {
            // "Contents/MacOS=40" splits into the place "Contents/MacOS" and the kind "40", and
            // the file becomes App/Contents/MacOS/assets/vln_logo.png.
            const QString place = entry.section('=', 0, 0);
            const QString kind = entry.section('=', 1);
            const QString path = logo_in(bundle + "/" + place);
            QDir().mkpath(QFileInfo(path).path());
            if (kind == "dir") {
                QVERIFY(QDir().mkpath(path));
            } else if (kind == "text") {
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("not a picture\n");
            } else if (kind == "link") {
                const QString target = p.dir.filePath(QStringLiteral("elsewhere.png"));
                write_png(target, QSize(45, 45));
                QVERIFY(QFile::link(target, path));
            } else if (kind == "dangling") {
                // The target is never created, so the link itself exists but leads nowhere.
                QVERIFY(QFile::link(p.dir.filePath(QStringLiteral("missing.png")), path));
            } else if (kind == "jpeg") {
                QImage image(46, 46, QImage::Format_RGB32);
                image.fill(Qt::gray);
                // The format is named explicitly because the path ends in .png, which would
                // otherwise choose the encoder. The result is JPEG data under a PNG name.
                QVERIFY(image.save(path, "JPG"));
            } else {
                // Any other kind is read as a number. A misspelt word gives 0, hence a null image
                // whose saving fails the check in write_png.
                write_png(path, QSize(kind.toInt(), kind.toInt()));
            }
        }

        // The null QString leaves APPDIR unset, which is the unpackaged case; an empty literal
        // would set it.
        const LogoSources sources = p.sources(packaged ? bundle + "/Package" : QString());
        const QPixmap raw = _raw_logo_pixmap(sources);
        QCOMPARE(raw.size(), expected);
        if (expected == QSize(512, 512))
            QCOMPARE(as_shown(raw.toImage()), as_shown(built_in_picture()));
    }

    void every_call_looks_again()
    {
        FakeProgram p;
        // With no file written yet, this call falls back to the built-in copy; the middle pixel of
        // the 62-pixel square is compared with the same scaling done by hand. Had this result or
        // the next been remembered, the checks after writing and removing the file would see an
        // outdated size.
        QCOMPARE(logo_pixmap(62, p.sources()).toImage().pixelColor(31, 31),
                 built_in_picture()
                     .scaled(62, 62, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                     .pixelColor(31, 31));
        write_png(logo_in(p.code), QSize(47, 47));
        QCOMPARE(_raw_logo_pixmap(p.sources()).size(), QSize(47, 47));
        QVERIFY(QFile::remove(logo_in(p.code)));
        QCOMPARE(_raw_logo_pixmap(p.sources()).size(), QSize(512, 512));
    }

    void built_in_copy_is_the_shipped_picture()
    {
        const QImage built_in = built_in_picture();
        QCOMPARE(built_in.size(), QSize(512, 512));
        QVERIFY(built_in.hasAlphaChannel());
        // One line of standard Base64 with padding.
        QVERIFY(!EMBEDDED_LOGO_B64.contains('\n'));
        QVERIFY(EMBEDDED_LOGO_B64.endsWith('='));
        // Decoding skips characters outside the Base64 alphabet by default, so a stray one would
        // go unnoticed there. Encoding the bytes again and comparing the text reveals it, along
        // with wrong padding.
        QCOMPARE(QByteArray::fromBase64(EMBEDDED_LOGO_B64.toByteArray()).toBase64(),
                 EMBEDDED_LOGO_B64.toByteArray());

        // The file the build copies beside the program holds the same picture.
        const QString source_dir = qEnvironmentVariable("VELUNOR_SOURCE_DIR");
        // The skip leaves the function here, after the checks that need no source tree have
        // already run.
        if (source_dir.isEmpty())
            QSKIP("VELUNOR_SOURCE_DIR is not set (run through CTest)");
        QFile asset(source_dir + QStringLiteral("/assets/vln_logo.png"));
        QVERIFY(asset.open(QIODevice::ReadOnly));
        // Compared byte for byte, not as pixels: saving the asset again with other compression
        // fails this until the embedded text is renewed too.
        QCOMPARE(asset.readAll(), QByteArray::fromBase64(EMBEDDED_LOGO_B64.toByteArray()));
    }

    void pixmaps_fit_the_square_data()
    {
        QTest::addColumn<QSize>("picture"); // empty: the built-in copy
        QTest::addColumn<int>("side");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("built-in at 62") << QSize() << 62 << QSize(62, 62);
        QTest::newRow("built-in at 166") << QSize() << 166 << QSize(166, 166);
        // The longer side gets the requested length and the other follows: 200 x 100 at 62 is
        // scaled by 0.31 to 62 x 31. The tall picture at 166 becomes 83 x 166 in the same way.
        QTest::newRow("wide picture") << QSize(200, 100) << 62 << QSize(62, 31);
        QTest::newRow("tall picture") << QSize(100, 200) << 166 << QSize(83, 166);
        // Unlike the icon, which holds nothing larger than its picture, a pixmap is enlarged to
        // the side asked for.
        QTest::newRow("small picture grows") << QSize(32, 32) << 166 << QSize(166, 166);
    }

    void pixmaps_fit_the_square()
    {
        QFETCH(QSize, picture);
        QFETCH(int, side);
        QFETCH(QSize, expected);
        FakeProgram p;
        // A default QSize is invalid, so the built-in rows write no file and the loader finds
        // none.
        if (picture.isValid())
            write_png(logo_in(p.code), picture);
        const QPixmap pixmap = logo_pixmap(side, p.sources());
        QCOMPARE(pixmap.size(), expected);
        // Smooth scaling keeps the picture's colour, not a blank or a stretched corner.
        if (picture.isValid())
            QCOMPARE(pixmap.toImage().pixelColor(expected.width() / 2, expected.height() / 2),
                     QColor(0x20, 0x80, 0x40));
    }

    void icon_holds_the_desktop_sizes_data()
    {
        QTest::addColumn<QSize>("picture"); // empty: the built-in copy
        QTest::addColumn<QList<QSize>>("sizes");
        // The order counts, since the list is compared with availableSizes() as a whole. A picture
        // larger than 256 does not add its own size, as the 512 and 1024 rows show.
        const QList<QSize> desktop = {{16, 16}, {22, 22}, {24, 24},   {32, 32},
                                      {48, 48}, {64, 64}, {128, 128}, {256, 256}};
        QTest::newRow("built-in, 512") << QSize() << desktop;
        QTest::newRow("larger picture") << QSize(1024, 1024) << desktop;
        // Nothing is made larger than the picture; a side between the desktop's is kept too.
        QTest::newRow("small picture")
            << QSize(47, 47) << QList<QSize>{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {47, 47}};
        // 32 is both a desktop size and the picture's own, and must appear only once.
        QTest::newRow("picture of a desktop size")
            << QSize(32, 32) << QList<QSize>{{16, 16}, {22, 22}, {24, 24}, {32, 32}};
        // Here the sizes are those of the longer side: 16 gives 16 x 8 and 128 gives 128 x 64. 256
        // would exceed the picture's 200, so its own 200 x 100 ends the list.
        QTest::newRow("wide picture")
            << QSize(200, 100) << QList<QSize>{{16, 8},  {22, 11}, {24, 12},  {32, 16},
                                               {48, 24}, {64, 32}, {128, 64}, {200, 100}};
    }

    void icon_holds_the_desktop_sizes()
    {
        QFETCH(QSize, picture);
        QFETCH(QList<QSize>, sizes);
        FakeProgram p;
        QImage source = built_in_picture();
        if (picture.isValid()) {
            // A drawing rather than a flat colour, so that a badly scaled copy shows.
            source = QImage(picture, QImage::Format_ARGB32);
            source.fill(Qt::transparent);
            QPainter painter(&source);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(QColor(0xe3, 0x3f, 0x37));
            painter.drawEllipse(QRectF(QPointF(0, 0), picture).adjusted(2, 2, -2, -2));
            // Painting has to end before the image is saved; the painter's destructor would run
            // only after the save, at the end of the block.
            painter.end();
            QDir().mkpath(p.code + "/assets");
            QVERIFY(source.save(logo_in(p.code), "PNG"));
        }
        const QIcon icon = logo_icon(p.sources());
        QCOMPARE(icon.availableSizes(), sizes);
        // Each is the logo as scaling the picture itself to that size gives it, give or take
        // the rounding of a level: the smaller ones are scaled from the larger ones.
        const QImage premultiplied = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (const QSize &size : sizes) {
            const QImage made = as_shown(icon.pixmap(size).toImage());
            QCOMPARE(made.size(), size);
            const QImage direct =
                as_shown(premultiplied.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            // The largest difference in any one channel of any pixel, not an average, so a single
            // bad pixel is enough to fail. Red 200 against 203 gives 3, which is over the limit of
            // 2.
            int worst = 0;
            for (int y = 0; y < size.height(); ++y) {
                for (int x = 0; x < size.width(); ++x) {
                    const QRgb a = made.pixel(x, y), b = direct.pixel(x, y);
                    worst = std::max(
                        {worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                         std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                }
            }
            QVERIFY2(worst <= 2, qPrintable(QStringLiteral("%1 x %2 differs by %3 levels")
                                                .arg(size.width())
                                                .arg(size.height())
                                                .arg(worst)));
        }
    }

    void early_reading_gives_what_reading_gives()
    {
        // The running program has no logo file beside it: both read the built-in copy.
        start_reading_logo();
        const QIcon early_icon = logo_icon();
        const QPixmap early_small = logo_pixmap(SIDEBAR_LOGO_SIDE);
        const QPixmap early_large = logo_pixmap(LARGE_LOGO_SIDE);
        // Each early picture is handed out once; these calls read the logo again.
        const QIcon icon = logo_icon();
        // Checked before the loop, which walks the sizes of the second icon only and would not
        // notice an extra size in the early one.
        QCOMPARE(early_icon.availableSizes(), icon.availableSizes());
        for (const QSize &size : icon.availableSizes())
            QCOMPARE(as_shown(early_icon.pixmap(size).toImage()),
                     as_shown(icon.pixmap(size).toImage()));
        QCOMPARE(as_shown(early_small.toImage()),
                 as_shown(logo_pixmap(SIDEBAR_LOGO_SIDE).toImage()));
        QCOMPARE(as_shown(early_large.toImage()), as_shown(logo_pixmap(LARGE_LOGO_SIDE).toImage()));
        QCOMPARE(early_large.size(), QSize(LARGE_LOGO_SIDE, LARGE_LOGO_SIDE));
    }

    void nothing_loads_data()
    {
        QTest::addColumn<QByteArray>("embedded");
        QTest::newRow("not Base64") << QByteArray("@@ not base64 @@");
        QTest::newRow("Base64 of no picture") << QByteArray("aGVsbG8gd29ybGQ=");
        QTest::newRow("empty") << QByteArray();
    }

    void nothing_loads()
    {
        QFETCH(QByteArray, embedded);
        FakeProgram p;
        LogoSources sources = p.sources();
        // No logo file is written for this program, so the search ends at the embedded text, and
        // replacing that leaves nothing to load.
        sources.embedded_b64 = embedded;

        QVERIFY(_raw_logo_pixmap(sources).isNull());
        QVERIFY(logo_icon(sources).isNull());
        for (int side : {62, 166}) {
            // Where the raw pixmap and the icon are null, this function still returns a square of
            // the requested side, fully transparent, so a caller gets the same dimensions with or
            // without a logo.
            const QImage blank = logo_pixmap(side, sources).toImage();
            QCOMPARE(blank.size(), QSize(side, side));
            QVERIFY(blank.hasAlphaChannel());
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    QCOMPARE(blank.pixelColor(x, y).alpha(), 0);
        }
    }
};

// Pixmaps and icons need a running GUI application, which this main creates before any test runs.
// The moc output is included after the class because Q_OBJECT is used in a source file and the
// generated code needs the full definition.
QTEST_MAIN(LogoTest)
#include "test_logo.moc"
