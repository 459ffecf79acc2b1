// What the desktop sees of the program: its identity, Qt's own dialogs in Korean, and the files
// that `cmake --install` puts in place for menus, software centres and icon themes.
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
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

namespace
{

const QList<int> ICON_SIZES = {16, 22, 24, 32, 48, 64, 128, 256, 512};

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
    if (!p.waitForFinished(120000))
        return {-1, QStringLiteral("did not finish")};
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

} // namespace

class DesktopTest : public QObject
{
    Q_OBJECT

    QTemporaryDir prefix;
    bool installed = false;

    QString share(const QString &path) const
    {
        return prefix.filePath(QStringLiteral("share/") + path);
    }

    // Installs the built program into a temporary prefix once, for the tests that read it.
    void install()
    {
        if (installed)
            return;
        const QDir build(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
        QVERIFY2(build.exists(QStringLiteral("CMakeCache.txt")), qPrintable(build.path()));
        const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
        QVERIFY(!cmake.isEmpty());
        const Run r = run(cmake, {QStringLiteral("--install"), build.absolutePath(),
                                  QStringLiteral("--prefix"), prefix.path()});
        QVERIFY2(r.code == 0, qPrintable(r.output));
        installed = true;
    }

    static QString tool(const QString &name, const char *package)
    {
        const QString path = QStandardPaths::findExecutable(name);
        if (path.isEmpty())
            qWarning("%s is missing: install the Debian package %s (scripts/test.sh does)",
                     qPrintable(name), package);
        return path;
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
        QCOMPARE(QApplication::windowIcon().availableSizes(), QList<QSize>{QSize(512, 512)});
        QVERIFY(!qApp->findChildren<QTranslator *>().isEmpty());
        QVERIFY(dynamic_cast<ScrollBarStyle *>(QApplication::style()));
        remove_translators();
    }

    void desktop_entry_is_valid()
    {
        install();
        const QString path = share(QStringLiteral("applications/%1.desktop").arg(APP_ID));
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
        QVERIFY(QFileInfo(prefix.filePath(QStringLiteral("bin/velunorpdf"))).isExecutable());
    }

    void metainfo_is_valid()
    {
        install();
        const QString path = share(QStringLiteral("metainfo/%1.metainfo.xml").arg(APP_ID));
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

    void icons_of_every_size()
    {
        install();
        for (int size : ICON_SIZES) {
            const QString path =
                share(QStringLiteral("icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(APP_ID));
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
        QCOMPARE(as_shown(QImage(
                     share(QStringLiteral("icons/hicolor/512x512/apps/%1.png").arg(APP_ID)))),
                 as_shown(built_in));
    }
};

QTEST_MAIN(DesktopTest)
#include "test_desktop.moc"
