// Writes the fuzzers' seed corpora: the PDF seeds with the tests' fixture generator, and, when a
// second folder is given, the protocol's from its own generator:
//   write_fuzz_seeds FOLDER [PROTOCOL_FOLDER]
#include "exercise_protocol.h"
#include "support/fixtures.h"
#include "support/hostile.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <exception>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        QTextStream(stderr) << "usage: write_fuzz_seeds FOLDER [PROTOCOL_FOLDER]\n";
        return 2;
    }
    try {
        const QStringList written = fixtures::write_fuzz_seeds(QString::fromLocal8Bit(argv[1]));
        QTextStream(stdout) << written.size() << " seeds in " << argv[1] << "\n";
        if (argc == 3) {
            const QString folder = QString::fromLocal8Bit(argv[2]);
            const std::vector<fuzz::ProtocolSeed> seeds = fuzz::protocol_seeds();
            for (const fuzz::ProtocolSeed &seed : seeds)
                fixtures::write_bytes(QDir(folder).filePath(QString::fromStdString(seed.name)),
                                      QByteArray(reinterpret_cast<const char *>(seed.bytes.data()),
                                                 static_cast<qsizetype>(seed.bytes.size())));
            QTextStream(stdout) << seeds.size() << " seeds in " << argv[2] << "\n";
        }
    } catch (const std::exception &e) {
        QTextStream(stderr) << "write_fuzz_seeds: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
