// The fuzz targets' paths over every input they ever failed on, and over the seeds they start
// from.
#include "exercise.h"
#include "exercise_protocol.h"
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

    void protocol_inputs_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The values an honest input holds; none is owed from a regression.
        QTest::addColumn<int>("values");
        const QDir corpus(qEnvironmentVariable("VELUNOR_SOURCE_DIR") +
                          QStringLiteral("/fuzz/regressions/protocol"));
        QVERIFY2(corpus.exists(), qPrintable(corpus.path()));
        for (const QString &name : corpus.entryList(QDir::Files, QDir::Name)) {
            if (name != QLatin1String("README.md"))
                QTest::newRow(qPrintable("regression " + name))
                    << fixtures::read_bytes(corpus.filePath(name)) << 0;
        }
        for (const fuzz::ProtocolSeed &seed : fuzz::protocol_seeds())
            QTest::newRow(qPrintable(QString::fromStdString("seed " + seed.name)))
                << QByteArray(reinterpret_cast<const char *>(seed.bytes.data()),
                              static_cast<qsizetype>(seed.bytes.size()))
                << static_cast<int>(seed.values);
    }
    void protocol_inputs()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, values);
        // Aborts on a broken invariant or a descriptor left open; the sanitizer build also stops
        // on memory errors.
        const size_t read =
            fuzz::exercise_protocol(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                    static_cast<size_t>(bytes.size()));
        // What an honest helper sends, the window reads whole.
        QVERIFY2(read >= static_cast<size_t>(values), qPrintable(QString::number(read)));
    }
};

QTEST_GUILESS_MAIN(FuzzRegressionsTest)
#include "test_fuzz_regressions.moc"
