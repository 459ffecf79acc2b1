/*
 * Checks how paths are split into name, extension and stem, one table row per path. Each row of
 * rules_data holds a path with the results expected from it, and rules runs once per row, giving
 * that same path to every function under test. Rows are text only, so none of these files has to
 * exist.
 */
#include "core/file_names.h"

#include <QTest>

class FileNamesTest : public QObject
{
    Q_OBJECT
  private slots:
    void rules_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("as_pdf");

        QTest::newRow("plain") << "/home/u/report.pdf"
                               << "report.pdf"
                               << ".pdf"
                               << "report"
                               << "/home/u/report.pdf";
        QTest::newRow("upper case") << "/x/REPORT.PDF"
                                    << "REPORT.PDF"
                                    << ".PDF"
                                    << "REPORT"
                                    << "/x/REPORT.pdf";
        // With no extension to cut off, the replacement is simply appended.
        QTest::newRow("no extension") << "/x/scan"
                                      << "scan"
                                      << ""
                                      << "scan"
                                      << "/x/scan.pdf";
        // A dot that opens the name starts no extension, so the whole name is the stem.
        QTest::newRow("dot file") << "/x/.profile"
                                  << ".profile"
                                  << ""
                                  << ".profile"
                                  << "/x/.profile.pdf";
        // A dot with nothing after it stays in the stem, so "notes." plus ".pdf" gives two dots.
        QTest::newRow("trailing dot") << "/x/notes."
                                      << "notes."
                                      << ""
                                      << "notes."
                                      << "/x/notes..pdf";
        // Only the second dot starts the extension; cutting ".pdf" off and adding it again returns
        // the same path.
        QTest::newRow("two dots") << "/x/notes..pdf"
                                  << "notes..pdf"
                                  << ".pdf"
                                  << "notes."
                                  << "/x/notes..pdf";
        QTest::newRow("last dot counts") << "/x/a.tar.gz"
                                         << "a.tar.gz"
                                         << ".gz"
                                         << "a.tar"
                                         << "/x/a.tar.pdf";
        // The search for a dot must not go past the last slash, or ".y/readme" would count as the
        // extension.
        QTest::newRow("dot in folder only") << "/x.y/readme"
                                            << "readme"
                                            << ""
                                            << "readme"
                                            << "/x.y/readme.pdf";
        QTest::newRow("korean") << "/문서/보고서.최종.pdf"
                                << "보고서.최종.pdf"
                                << ".pdf"
                                << "보고서.최종"
                                << "/문서/보고서.최종.pdf";
        // Without a folder, none is added to the result.
        QTest::newRow("bare name") << "report.final"
                                   << "report.final"
                                   << ".final"
                                   << "report"
                                   << "report.pdf";
    }
    void rules()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, stem);
        QFETCH(QString, as_pdf);
        QCOMPARE(file_names::name(path), name);
        QCOMPARE(file_names::extension(path), extension);
        // Derived from the extension column: ".PDF" must come back as ".pdf" here, while
        // extension() keeps its case.
        QCOMPARE(file_names::lower_extension(path), extension.toLower());
        QCOMPARE(file_names::stem(path), stem);
        QCOMPARE(file_names::replace_extension(path, QStringLiteral(".pdf")), as_pdf);
    }
};

QTEST_APPLESS_MAIN(FileNamesTest)
#include "test_file_names.moc"
