// Writes the fuzzer's seed corpus with the tests' fixture generator:
//   write_fuzz_seeds FOLDER
#include "support/hostile.h"

#include <QCoreApplication>
#include <QTextStream>

#include <exception>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: write_fuzz_seeds FOLDER\n";
        return 2;
    }
    try {
        const QStringList written = fixtures::write_fuzz_seeds(QString::fromLocal8Bit(argv[1]));
        QTextStream(stdout) << written.size() << " seeds in " << argv[1] << "\n";
    } catch (const std::exception &e) {
        QTextStream(stderr) << "write_fuzz_seeds: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
