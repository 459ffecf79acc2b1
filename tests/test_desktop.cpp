// What the desktop sees of the program: its identity, Qt's own dialogs in Korean, and the files
// that reach a machine for menus, software centres and icon themes, both as `cmake --install`
// puts them and inside the Debian package that CPack makes from the same build.
#include "session/helper_process.h"
#include "shell/app_info.h"
#include "shell/application.h"
#include "shell/logo.h"
#include "shell/scroll_bar_style.h"
#include "support/same_picture.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

namespace
{

const QList<int> ICON_SIZES = {16, 22, 24, 32, 48, 64, 128, 256, 512};

// The programs under the prefix: the window, and the document's helper where the window looks for
// it from its own folder.
const QString WINDOW_PROGRAM = QStringLiteral("bin/velunorpdf");
const QString HELPER_PROGRAM = QStringLiteral("libexec/velunorpdf/velunorpdf-helper");

// The package is made from the plain build: a sanitized program is not one to ship.
constexpr bool SANITIZED = VELUNOR_SANITIZED;

// Makes the package for a test that reads it, or skips the test in a sanitized build.
#define MAKE_PACKAGE()                                                                             \
    do {                                                                                           \
        if (SANITIZED)                                                                             \
            QSKIP("the package is made from the plain build only");                                \
        make_package();                                                                            \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

// Every file the package installs, with its mode; all are root's. Nothing else may be in it.
QMap<QString, QString> package_files()
{
    const QString doc = QStringLiteral("./usr/share/doc/velunorpdf/");
    const QString file = QStringLiteral("-rw-r--r--");
    const QString program = QStringLiteral("-rwxr-xr-x");
    QMap<QString, QString> files = {
        {QStringLiteral("./usr/") + WINDOW_PROGRAM, program},
        {QStringLiteral("./usr/") + HELPER_PROGRAM, program},
        {QStringLiteral("./usr/share/applications/%1.desktop").arg(APP_ID), file},
        {QStringLiteral("./usr/share/metainfo/%1.metainfo.xml").arg(APP_ID), file},
        {QStringLiteral("./usr/share/man/man1/velunorpdf.1.gz"), file},
        {doc + QStringLiteral("copyright"), file},
        {doc + QStringLiteral("mupdf-copyright"), file},
        {doc + QStringLiteral("changelog.gz"), file},
    };
    for (int size : ICON_SIZES)
        files.insert(
            QStringLiteral("./usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(APP_ID),
            file);
    return files;
}

QString button_text(QDialogButtonBox::StandardButton which)
{
    QDialogButtonBox box(which);
    return box.button(which)->text();
}

void remove_translators()
{
    for (QTranslator *t : qApp->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

struct Run {
    int code = -1;
    QString output;
};

Run run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // No limit of its own: CTest's time-out stops a command that hangs.
    if (!p.waitForFinished(-1))
        return {-1, p.errorString()};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAll())};
}

// The keys of a desktop entry's main group.
QMap<QString, QString> desktop_entry(const QString &path)
{
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0 && !line.startsWith('#'))
            keys.insert(line.left(eq), line.mid(eq + 1));
    }
    return keys;
}

QString file_text(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The fields of a paragraph of a Debian control file; a continuation line joins its field with
// a newline.
QMap<QString, QString> paragraph_fields(const QString &paragraph)
{
    QMap<QString, QString> fields;
    QString key;
    for (const QString &line : paragraph.split('\n')) {
        if (line.startsWith(' ') && !key.isEmpty()) {
            fields[key] += '\n' + line.mid(1);
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            key = line.left(colon);
            fields.insert(key, line.mid(colon + 1).trimmed());
        }
    }
    return fields;
}

QMap<QString, QString> control_fields(const QString &path)
{
    return paragraph_fields(file_text(path));
}

// The package names of a Depends field, alternatives included, without versions.
QSet<QString> depended_names(const QString &depends)
{
    QSet<QString> names;
    for (const QString &alternatives : depends.split(',', Qt::SkipEmptyParts))
        for (const QString &one : alternatives.split('|'))
            names.insert(one.section('(', 0, 0).section(':', 0, 0).trimmed());
    return names;
}

// Where the dynamic loader finds each library, from ldd's lines "name => path (address)" and,
// for the loader itself, "path (address)".
QMap<QString, QString> library_paths(const QString &ldd)
{
    QMap<QString, QString> paths;
    for (const QString &line : ldd.split('\n', Qt::SkipEmptyParts)) {
        const QStringList word =
            line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (word.size() >= 3 && word[1] == QStringLiteral("=>"))
            paths.insert(word[0], word[2]);
        else if (!word.isEmpty() && word[0].startsWith('/'))
            paths.insert(QFileInfo(word[0]).fileName(), word[0]);
    }
    return paths;
}

// The package that holds an installed file. Debian 12 records some libraries under /lib and
// others under /usr/lib, which are one folder since the /usr merge, so both spellings are asked.
QString owning_package(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    QStringList candidates = {path, canonical};
    for (const QString &p : QStringList{path, canonical})
        candidates << (p.startsWith(QStringLiteral("/usr/")) ? p.mid(4)
                                                             : QStringLiteral("/usr") + p);
    for (const QString &candidate : candidates) {
        const Run r = run(QStringLiteral("dpkg"), {QStringLiteral("-S"), candidate});
        if (r.code == 0)
            return r.output.section(':', 0, 0).trimmed();
    }
    return {};
}

} // namespace

class DesktopTest : public QObject
{
    Q_OBJECT

    QTemporaryDir prefix;
    bool installed = false;
    // The package, and its contents unpacked under tree/ and control/.
    QTemporaryDir packaging;
    QString deb;

    static QDir build_dir()
    {
        return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    }

    // Installs the built program into a temporary prefix once, for the tests that read it.
    void install()
    {
        if (installed)
            return;
        QVERIFY2(build_dir().exists(QStringLiteral("CMakeCache.txt")),
                 qPrintable(build_dir().path()));
        const QString cmake = tool(QStringLiteral("cmake"), "cmake");
        QVERIFY(!cmake.isEmpty());
        const Run r = run(cmake, {QStringLiteral("--install"), build_dir().absolutePath(),
                                  QStringLiteral("--prefix"), prefix.path()});
        QVERIFY2(r.code == 0, qPrintable(r.output));
        installed = true;
    }

    // Makes the Debian package of this build once, with the CPack configuration that
    // scripts/package.sh uses on its release build, and unpacks it.
    void make_package()
    {
        if (!deb.isEmpty())
            return;
        const QString cpack = tool(QStringLiteral("cpack"), "cmake");
        const QString dpkg_deb = tool(QStringLiteral("dpkg-deb"), "dpkg");
        QVERIFY(!cpack.isEmpty() && !dpkg_deb.isEmpty());
        const QString out = packaging.filePath(QStringLiteral("out"));
        const Run made =
            run(cpack, {QStringLiteral("--config"), build_dir().filePath("CPackConfig.cmake"),
                        QStringLiteral("-B"), out});
        QVERIFY2(made.code == 0, qPrintable(made.output));
        const QStringList debs = QDir(out).entryList({QStringLiteral("*.deb")}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        const QString path = QDir(out).filePath(debs.first());
        for (const auto &[option, into] : {std::pair{"-x", "tree"}, std::pair{"-e", "control"}}) {
            const Run r =
                run(dpkg_deb, {QString::fromLatin1(option), path, packaging.filePath(into)});
            QVERIFY2(r.code == 0, qPrintable(r.output));
        }
        deb = path;
    }

    // The folder a tree's files are under: the install prefix, or /usr inside the package.
    QString root(bool packaged)
    {
        if (packaged)
            make_package();
        else
            install();
        return packaged ? packaging.filePath(QStringLiteral("tree/usr")) : prefix.path();
    }

    static QString tool(const QString &name, const char *package)
    {
        const QString path = QStandardPaths::findExecutable(name);
        if (path.isEmpty())
            qWarning("%s is missing: install the Debian package %s (scripts/test.sh does)",
                     qPrintable(name), package);
        return path;
    }

    // The trees the desktop's files are checked in.
    static void trees()
    {
        QTest::addColumn<bool>("packaged");
        QTest::newRow("cmake --install") << false;
        if (!SANITIZED)
            QTest::newRow("Debian package") << true;
    }

  private slots:
    void qt_dialogs_speak_korean()
    {
        remove_translators();
        QTemporaryDir empty;
        QVERIFY(!load_qt_korean(*qApp, empty.path()));
        QCOMPARE(button_text(QDialogButtonBox::Cancel), QStringLiteral("Cancel"));

        QVERIFY2(load_qt_korean(*qApp),
                 "Qt's Korean translation is missing (Debian package qt6-translations-l10n)");
        QCOMPARE(button_text(QDialogButtonBox::Cancel), QStringLiteral("취소"));
        QCOMPARE(button_text(QDialogButtonBox::Ok), QStringLiteral("확인"));
        QCOMPARE(button_text(QDialogButtonBox::Open), QStringLiteral("열기"));
        remove_translators();
    }

    void application_identity()
    {
        set_up_application(*qApp);
        QCOMPARE(QApplication::applicationName(), APP_NAME);
        QCOMPARE(QApplication::organizationName(), ORG_NAME);
        QCOMPARE(QGuiApplication::desktopFileName(), APP_ID);
        QList<QSize> desktop;
        for (int side : LOGO_ICON_SIDES)
            desktop.append(QSize(side, side));
        QCOMPARE(QApplication::windowIcon().availableSizes(), desktop);
        QVERIFY(!qApp->findChildren<QTranslator *>().isEmpty());
        QVERIFY(dynamic_cast<ScrollBarStyle *>(QApplication::style()));
        remove_translators();
    }

    void desktop_entry_is_valid_data() { trees(); }
    void desktop_entry_is_valid()
    {
        QFETCH(bool, packaged);
        const QString tree = root(packaged);
        if (QTest::currentTestFailed())
            return;
        const QString path = tree + QStringLiteral("/share/applications/%1.desktop").arg(APP_ID);
        QVERIFY(QFile::exists(path));
        const QString validate =
            tool(QStringLiteral("desktop-file-validate"), "desktop-file-utils");
        QVERIFY(!validate.isEmpty());
        const Run r = run(validate, {path});
        QVERIFY2(r.code == 0 && r.output.trimmed().isEmpty(), qPrintable(r.output));

        const QMap<QString, QString> entry = desktop_entry(path);
        QCOMPARE(entry.value("Name"), APP_NAME);
        QVERIFY(!entry.value("GenericName").isEmpty());
        QVERIFY(!entry.value("GenericName[ko]").isEmpty());
        QCOMPARE(entry.value("Comment[ko]"), QStringLiteral("PDF 문서를 빠르게 열고 확인합니다."));
        QCOMPARE(entry.value("Categories"), QStringLiteral("Office;Viewer;"));
        QCOMPARE(entry.value("Icon"), APP_ID);
        // The program opens nothing named on its command line, so the launcher is given no
        // file to pass, and the entry claims no file type: file managers would offer it to open
        // a PDF, and it would start empty.
        QCOMPARE(entry.value("Exec"), QStringLiteral("velunorpdf"));
        QVERIFY(!entry.contains("MimeType"));
        QVERIFY(QFileInfo(tree + QStringLiteral("/bin/velunorpdf")).isExecutable());
    }

    // The window finds the helper from its own folder, wherever the tree is.
    void helper_is_where_the_window_looks_data() { trees(); }
    void helper_is_where_the_window_looks()
    {
        QFETCH(bool, packaged);
        const QString tree = root(packaged);
        if (QTest::currentTestFailed())
            return;
        const QFileInfo helper(tree + '/' + HELPER_PROGRAM);
        QVERIFY2(helper.isExecutable(), qPrintable(helper.filePath()));
        const QString program_dir = QFileInfo(tree + '/' + WINDOW_PROGRAM).path();
        const QString found =
            QString::fromStdString(HelperProcess::find(program_dir.toStdString()));
        QCOMPARE(QFileInfo(found).canonicalFilePath(), helper.canonicalFilePath());
    }

    void metainfo_is_valid_data() { trees(); }
    void metainfo_is_valid()
    {
        QFETCH(bool, packaged);
        const QString tree = root(packaged);
        if (QTest::currentTestFailed())
            return;
        const QString path = tree + QStringLiteral("/share/metainfo/%1.metainfo.xml").arg(APP_ID);
        QVERIFY(QFile::exists(path));
        const QString appstream = tool(QStringLiteral("appstreamcli"), "appstream");
        QVERIFY(!appstream.isEmpty());
        const Run r =
            run(appstream, {QStringLiteral("validate"), QStringLiteral("--no-net"), path});
        QVERIFY2(r.code == 0, qPrintable(r.output));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        const QStringList wanted = {"id", "launchable", "binary", "mediatype"};
        QMap<QString, QString> first;
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement &&
                wanted.contains(xml.name().toString()) && !first.contains(xml.name().toString()))
                first.insert(xml.name().toString(), xml.readElementText());
        }
        QVERIFY(!xml.hasError());
        QCOMPARE(first.value("id"), APP_ID);
        QCOMPARE(first.value("launchable"), APP_ID + QStringLiteral(".desktop"));
        QCOMPARE(first.value("binary"), QStringLiteral("velunorpdf"));
        // No file type, as in the desktop entry.
        QVERIFY(!first.contains("mediatype"));
    }

    void icons_of_every_size_data() { trees(); }
    void icons_of_every_size()
    {
        QFETCH(bool, packaged);
        const QString icons = root(packaged) + QStringLiteral("/share/icons/hicolor/");
        if (QTest::currentTestFailed())
            return;
        for (int size : ICON_SIZES) {
            const QString path = icons + QStringLiteral("%1x%1/apps/%2.png").arg(size).arg(APP_ID);
            const QImage icon(path);
            QVERIFY2(!icon.isNull(), qPrintable(path));
            QCOMPARE(icon.size(), QSize(size, size));
            QVERIFY(icon.hasAlphaChannel());
            // A document on a transparent ground: clear corners, the theme's red inside.
            QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
            bool red = false;
            for (int y = 0; y < size && !red; ++y)
                for (int x = 0; x < size && !red; ++x)
                    red = icon.pixelColor(x, y) == QColor(0xe3, 0x3f, 0x37);
            QVERIFY(red);
        }
        // The largest is the logo the program carries.
        QImage built_in;
        built_in.loadFromData(QByteArray::fromBase64(EMBEDDED_LOGO_B64.toByteArray()));
        QCOMPARE(as_shown(QImage(icons + QStringLiteral("512x512/apps/%1.png").arg(APP_ID))),
                 as_shown(built_in));
    }

    // Exactly the files above, owned by root with the modes Debian expects, and no maintainer
    // scripts or configuration files: removing the package removes every file it brought.
    void package_holds_its_files()
    {
        MAKE_PACKAGE();
        const Run listed = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), deb});
        QVERIFY2(listed.code == 0, qPrintable(listed.output));
        QMap<QString, QString> files;
        for (const QString &line : listed.output.split('\n', Qt::SkipEmptyParts)) {
            // mode owner/group size date time path
            const QStringList column = line.split(' ', Qt::SkipEmptyParts);
            QCOMPARE(column.size(), 6);
            QCOMPARE(column[1], QStringLiteral("root/root"));
            if (column[0].startsWith('d'))
                QCOMPARE(column[0], QStringLiteral("drwxr-xr-x"));
            else
                files.insert(column[5], column[0]);
        }
        QCOMPARE(files, package_files());

        const QStringList control =
            QDir(packaging.filePath(QStringLiteral("control"))).entryList(QDir::Files);
        QCOMPARE(control, (QStringList{QStringLiteral("control"), QStringLiteral("md5sums")}));
    }

    // Both programs go out as Debian's tools leave a program: no symbol table, no debugging
    // information, no section naming the compiler.
    void package_programs_are_stripped()
    {
        MAKE_PACKAGE();
        const QString readelf = tool(QStringLiteral("readelf"), "binutils");
        QVERIFY(!readelf.isEmpty());
        const QRegularExpression dropped(
            QStringLiteral("\\] (\\.symtab|\\.strtab|\\.comment|\\.debug_\\S+) "));
        for (const QString &name : {WINDOW_PROGRAM, HELPER_PROGRAM}) {
            const Run sections =
                run(readelf, {QStringLiteral("--wide"), QStringLiteral("--section-headers"),
                              packaging.filePath(QStringLiteral("tree/usr/") + name)});
            QVERIFY2(sections.code == 0 && sections.output.contains(QStringLiteral("] .text ")),
                     qPrintable(sections.output));
            const QRegularExpressionMatch left = dropped.match(sections.output);
            QVERIFY2(!left.hasMatch(), qPrintable(name + ": " + left.captured(1)));
        }
    }

    void package_control_fields()
    {
        MAKE_PACKAGE();
        const QMap<QString, QString> fields =
            control_fields(packaging.filePath(QStringLiteral("control/control")));
        const Run arch = run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
        QCOMPARE(arch.code, 0);
        QCOMPARE(fields.value("Package"), QStringLiteral("velunorpdf"));
        // The version the program shows is the package's.
        QCOMPARE(fields.value("Version"), VERSION);
        QCOMPARE(fields.value("Architecture"), arch.output.trimmed());
        QCOMPARE(QFileInfo(deb).fileName(),
                 QStringLiteral("velunorpdf_%1_%2.deb").arg(VERSION, arch.output.trimmed()));
        QCOMPARE(fields.value("Section"), QStringLiteral("text"));
        QCOMPARE(fields.value("Priority"), QStringLiteral("optional"));
        QVERIFY2(QRegularExpression(QStringLiteral("^[^<>]+ <[^<>@ ]+@[^<> ]+>$"))
                     .match(fields.value("Maintainer"))
                     .hasMatch(),
                 qPrintable(fields.value("Maintainer")));
        QVERIFY(!fields.contains("Homepage"));
        // A synopsis line, then paragraphs in English and in Korean.
        const QStringList description = fields.value("Description").split('\n');
        QVERIFY(description.size() > 2);
        QVERIFY(!description.first().isEmpty());
        const QRegularExpression hangul(QStringLiteral("[\\x{AC00}-\\x{D7A3}]"));
        QVERIFY(description.filter(hangul).size() > 0);
        const QRegularExpression english(QStringLiteral("^[A-Za-z][ -~]+$"));
        QVERIFY(description.mid(1).filter(english).size() > 0);
    }

    // Depends names the package of every library either program is linked with (found by
    // CPack from the binaries: the helper alone needs libseccomp) and what the window only opens
    // at run time; apt finds all of them.
    void package_depends_on_what_the_programs_need()
    {
        MAKE_PACKAGE();
        const QSet<QString> depends = depended_names(
            control_fields(packaging.filePath(QStringLiteral("control/control"))).value("Depends"));
        // The Korean face, the face of the buttons' symbols, Qt's Korean dialogs.
        for (const char *name : {"fonts-noto-cjk", "fonts-symbola", "qt6-translations-l10n"})
            QVERIFY2(depends.contains(QString::fromLatin1(name)), name);

        const QString readelf = tool(QStringLiteral("readelf"), "binutils");
        QVERIFY(!readelf.isEmpty());
        const QRegularExpression needed(QStringLiteral("\\(NEEDED\\).*\\[(.+)\\]"));
        for (const QString &name : {WINDOW_PROGRAM, HELPER_PROGRAM}) {
            const QString program = packaging.filePath(QStringLiteral("tree/usr/") + name);
            const Run dynamic = run(readelf, {QStringLiteral("--dynamic"), program});
            QVERIFY2(dynamic.code == 0, qPrintable(dynamic.output));
            const Run resolved = run(QStringLiteral("ldd"), {program});
            QVERIFY2(resolved.code == 0, qPrintable(resolved.output));
            const QMap<QString, QString> paths = library_paths(resolved.output);
            int libraries = 0;
            for (auto m = needed.globalMatch(dynamic.output); m.hasNext(); ++libraries) {
                const QString library = m.next().captured(1);
                QVERIFY2(paths.contains(library), qPrintable(name + ": " + library));
                const QString package = owning_package(paths.value(library));
                QVERIFY2(!package.isEmpty(), qPrintable(paths.value(library)));
                QVERIFY2(depends.contains(package),
                         qPrintable(name + ": " + library + " of " + package));
            }
            QVERIFY2(libraries > 0, qPrintable(name));
        }

        const QString apt = tool(QStringLiteral("apt-get"), "apt");
        QVERIFY(!apt.isEmpty());
        const Run simulated =
            run(apt, {QStringLiteral("--simulate"), QStringLiteral("install"), deb});
        QVERIFY2(simulated.code == 0, qPrintable(simulated.output));
    }

    // The program is under MuPDF's licence, since it carries MuPDF: the copyright file says so
    // for every file and holds the licence's full text, the same as LICENSE in the sources.
    void package_copyright_states_the_licence()
    {
        MAKE_PACKAGE();
        const QString licence = QStringLiteral("AGPL-3.0-or-later");
        const QStringList paragraphs =
            file_text(packaging.filePath(QStringLiteral("tree/usr/share/doc/velunorpdf/copyright")))
                .split(QStringLiteral("\n\n"));
        QMap<QString, QString> files, text;
        for (const QString &paragraph : paragraphs) {
            const QMap<QString, QString> fields = paragraph_fields(paragraph);
            if (fields.value("Files") == QStringLiteral("*"))
                files = fields;
            else if (fields.contains("License"))
                text = fields;
        }
        QCOMPARE(files.value("License"), licence);
        // A field's line "." is an empty line of its text.
        QStringList lines = text.value("License").split('\n');
        QCOMPARE(lines.takeFirst(), licence);
        lines.replaceInStrings(QRegularExpression(QStringLiteral("^\\.$")), QString());
        const QString license = file_text(QStringLiteral(VELUNOR_LICENSE));
        QVERIFY(license.startsWith(QStringLiteral("                    GNU AFFERO GENERAL PUBLIC "
                                                  "LICENSE\n                       Version 3")));
        QVERIFY(lines.join('\n').trimmed().endsWith(license.trimmed()));
    }

    // No error and no warning: what lintian finds is fixed, or overridden in the package with
    // the reason it does not apply.
    void package_passes_lintian()
    {
        MAKE_PACKAGE();
        const QString lintian = tool(QStringLiteral("lintian"), "lintian");
        QVERIFY(!lintian.isEmpty());
        const Run r =
            run(lintian, {QStringLiteral("--fail-on"), QStringLiteral("error,warning"), deb});
        QVERIFY2(r.code == 0, qPrintable(r.output));
    }
};

QTEST_MAIN(DesktopTest)
#include "test_desktop.moc"
