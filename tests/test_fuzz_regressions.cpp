// The fuzz target's path over every input it ever failed on, and over the seeds it starts from.
#include "exercise.h"
#include "support/fixtures.h"
#include "support/hostile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class FuzzRegressionsTest : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QStringList seeds;

  private slots:
    void initTestCase() { seeds = fixtures::write_fuzz_seeds(dir.filePath("seeds")); }

    void inputs_data()
    {
        QTest::addColumn<QString>("path");
        const QDir corpus(qEnvironmentVariable("VELUNOR_SOURCE_DIR") +
                          QStringLiteral("/fuzz/regressions"));
        QVERIFY2(corpus.exists(), qPrintable(corpus.path()));
        for (const QString &name : corpus.entryList(QDir::Files, QDir::Name)) {
            if (name != QLatin1String("README.md"))
                QTest::newRow(qPrintable("regression " + name)) << corpus.filePath(name);
        }
        QVERIFY(seeds.size() > 10);
        for (const QString &path : seeds)
            QTest::newRow(qPrintable("seed " + QFileInfo(path).fileName())) << path;
    }
    void inputs()
    {
        QFETCH(QString, path);
        QVERIFY(QFileInfo(path).isFile());
        const QByteArray bytes = fixtures::read_bytes(path);
        // Aborts on a broken invariant; the sanitizer build also stops on memory errors.
        fuzz::exercise(reinterpret_cast<const unsigned char *>(bytes.constData()),
                       static_cast<size_t>(bytes.size()));
    }
};

QTEST_GUILESS_MAIN(FuzzRegressionsTest)
#include "test_fuzz_regressions.moc"
