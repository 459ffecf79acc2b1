#pragma once

#include <QColor>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <vector>

// Small PDFs written with MuPDF for the tests: pages of given sizes with known text.
namespace fixtures
{

struct Page {
    double width = 612;
    double height = 792;
    QStringList lines; // drawn top to bottom; Hangul is supported
    int rotate = 0;    // the page's own /Rotate
};

struct Encryption {
    QString user_password;
    QString owner_password;
    // "rc4-40", "rc4-128", "aes-128" or "aes-256"
    QString method = QStringLiteral("aes-256");
    // Store the passwords' raw UTF-8 bytes, as other writers do for the older schemes, instead
    // of MuPDF's PDFDocEncoding of them.
    bool raw_utf8 = false;
    // The permission bits the file grants (its /P): -1 grants all; clear bit 5 (1 << 4) to
    // forbid copying text.
    int permissions = -1;
};

// Writes a PDF and returns its path.
QString write_pdf(const QString &path, const std::vector<Page> &pages);
// The same, with page i painted all over in fills[i] under its text.
QString write_filled_pdf(const QString &path, const std::vector<Page> &pages,
                         const std::vector<QColor> &fills);
QString write_encrypted_pdf(const QString &path, const std::vector<Page> &pages,
                            const Encryption &encryption);
// n pages of the given size, each saying "Page {n}".
QString write_numbered_pdf(const QString &path, int count, double width = 612, double height = 792);
QString write_bytes(const QString &path, const QByteArray &bytes);
QByteArray read_bytes(const QString &path);
// Everything under dir, links not followed, one sorted entry each: "name -> target" for a
// symbolic link, "name/" for a folder, "name = SHA-256 of its bytes" for a regular file, and
// "name (special)" for anything else. Equal snapshots mean nothing there was added, removed,
// replaced or written through.
QStringList snapshot(const QString &dir);

// Reading outputs back.
int page_count(const QString &path);
QString page_text(const QString &path, int index);
// Page size in points, as MuPDF bounds it.
QSizeF page_size(const QString &path, int index);

} // namespace fixtures
