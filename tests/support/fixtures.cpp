/*
 * Writes PDF and plain files for tests, and reads back what tests compare: bytes, directory
 * contents, page counts, text and page sizes. The PDF writers all end in one write function, which
 * builds a MuPDF document in memory page by page and then saves it. The functions that inspect a
 * PDF open it from its path on each call, so they see the file and not the state that wrote it.
 * Writers create missing parent directories and return the path they were given.
 */
#include "support/fixtures.h"

#include "pdf/context.h"
#include "pdf/document.h"

#include <mupdf/pdf.h>
#include <mupdf/ucdn.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSizeF>

#include <stdexcept>

namespace fixtures
{

namespace
{

constexpr float FONT_SIZE = 14;
constexpr float LINE_HEIGHT = 22;
constexpr float MARGIN = 36;

// Lays one line out glyph by glyph, taking each character from the base font or, where it
// has no glyph (Hangul), from MuPDF's fallback fonts.
void show_line(fz_context *c, fz_text *text, fz_font *base, const QString &line, float x, float y)
{
    const QByteArray utf8 = line.toUtf8();
    const char *s = utf8.constData();
    while (*s) {
        int ucs = 0;
        // Moves on by the bytes of one character, three for a Hangul syllable, until the closing
        // zero byte.
        s += fz_chartorune(&ucs, s);
        fz_font *font = base;
        // The glyph number belongs to the font handed back in font, which may be a fallback, so
        // showing and measuring below must use font and not base.
        int gid = fz_encode_character_with_fallback(c, base, ucs, UCDN_SCRIPT_COMMON, FZ_LANG_UNSET,
                                                    &font);
        // The negative vertical scale turns glyphs upright, as y grows downwards here.
        fz_matrix trm = fz_make_matrix(FONT_SIZE, 0, 0, -FONT_SIZE, x, y);
        fz_show_glyph(c, text, font, trm, gid, ucs, 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
        // The advance is in units of the font size: 0.5 moves x by 7 points. Lines are never
        // wrapped.
        x += fz_advance_glyph(c, font, gid, 0) * FONT_SIZE;
    }
}

void add_page(fz_context *c, pdf_document *doc, fz_font *font, const Page &page, const QColor *fill)
{
    fz_rect mediabox =
        fz_make_rect(0, 0, static_cast<float>(page.width), static_cast<float>(page.height));
    pdf_obj *resources = nullptr;
    fz_buffer *contents = nullptr;
    fz_device *dev = nullptr;
    fz_text *text = nullptr;
    fz_path *path = nullptr;
    // fz_try is built on setjmp; without fz_var, values assigned inside it could be lost to the
    // cleanup after an error jumps out.
    fz_var(resources);
    fz_var(contents);
    fz_var(dev);
    fz_var(text);
    fz_var(path);
    fz_try(c)
    {
        dev = pdf_page_write(c, doc, mediabox, &resources, &contents);
        // The fill is drawn before the text, which would otherwise be covered.
        if (fill) {
            path = fz_new_path(c);
            fz_rectto(c, path, 0, 0, mediabox.x1, mediabox.y1);
            const float rgb[3] = {static_cast<float>(fill->redF()),
                                  static_cast<float>(fill->greenF()),
                                  static_cast<float>(fill->blueF())};
            fz_fill_path(c, dev, path, 0, fz_identity, fz_device_rgb(c), rgb, 1,
                         fz_default_color_params);
        }
        if (!page.lines.isEmpty()) {
            text = fz_new_text(c);
            // A baseline, not a top edge: the first line sits at 36 + 14 = 50, the second at 72.
            float y = MARGIN + FONT_SIZE;
            for (const QString &line : page.lines) {
                show_line(c, text, font, line, MARGIN, y);
                y += LINE_HEIGHT;
            }
            const float black[1] = {0};
            fz_fill_text(c, dev, text, fz_identity, fz_device_gray(c), black, 1,
                         fz_default_color_params);
        }
        // Closing finishes the page's content, so it must come before pdf_add_page uses the
        // contents buffer.
        fz_close_device(c, dev);
        pdf_obj *obj = pdf_add_page(c, doc, mediabox, page.rotate, resources, contents);
        // -1 appends, which keeps the pages in the caller's order.
        pdf_insert_page(c, doc, -1, obj);
        pdf_drop_obj(c, obj);
    }
    fz_always(c)
    {
        // The drop functions accept null, so this also serves a page without fill or lines and an
        // error halfway.
        fz_drop_path(c, path);
        fz_drop_text(c, text);
        fz_drop_device(c, dev);
        pdf_drop_obj(c, resources);
        fz_drop_buffer(c, contents);
    }
    fz_catch(c)
    {
        // Passes the error on to the fz_try in write, which then drops the font and the document.
        fz_rethrow(c);
    }
}

int encryption_method(const QString &name)
{
    if (name == QLatin1String("rc4-40"))
        return PDF_ENCRYPT_RC4_40;
    if (name == QLatin1String("rc4-128"))
        return PDF_ENCRYPT_RC4_128;
    if (name == QLatin1String("aes-128"))
        return PDF_ENCRYPT_AES_128;
    // Any other name ends up here too, so a misspelt method gives AES-256 and no error.
    return PDF_ENCRYPT_AES_256;
}

QString write(const QString &path, const std::vector<Page> &pages, const Encryption *encryption,
              const std::vector<QColor> &fills = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    pdf_write_options opts = pdf_default_write_options;
    opts.do_compress = 1;
    if (encryption) {
        opts.do_encrypt = encryption_method(encryption->method);
        opts.permissions = encryption->permissions;
        auto stored = [&](const QString &pw) {
            const std::string utf8 = pw.toStdString();
            return encryption->raw_utf8 ? pdf::raw_bytes_as_pdfdoc(utf8) : utf8;
        };
        // qstrncpy cuts a password that does not fit and still ends it with a zero. The temporary
        // string lives until the copy is done.
        qstrncpy(opts.upwd_utf8, stored(encryption->user_password).c_str(), sizeof opts.upwd_utf8);
        qstrncpy(opts.opwd_utf8, stored(encryption->owner_password).c_str(), sizeof opts.opwd_utf8);
    }
    // Held in a variable because the save below uses a pointer into it.
    const QByteArray name = QFile::encodeName(path);
    pdf_document *doc = nullptr;
    fz_font *font = nullptr;
    pdf::guarded([&](fz_context *c) {
        // Declared outside the lambda but assigned inside fz_try, so both need fz_var for the
        // cleanup to see them.
        fz_var(doc);
        fz_var(font);
        fz_try(c)
        {
            doc = pdf_create_document(c);
            font = fz_new_base14_font(c, "Helvetica");
            // Fewer fills than pages is allowed: with one fill and three pages, only the first
            // page is coloured.
            for (size_t i = 0; i < pages.size(); ++i)
                add_page(c, doc, font, pages[i], i < fills.size() ? &fills[i] : nullptr);
            // Reached only once every page was added, so an error while building leaves any file
            // at this path untouched.
            pdf_save_document(c, doc, name.constData(), &opts);
        }
        fz_always(c)
        {
            fz_drop_font(c, font);
            pdf_drop_document(c, doc);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
    return path;
}

} // namespace

QString write_pdf(const QString &path, const std::vector<Page> &pages)
{
    return write(path, pages, nullptr);
}

QString write_filled_pdf(const QString &path, const std::vector<Page> &pages,
                         const std::vector<QColor> &fills)
{
    return write(path, pages, nullptr, fills);
}

QString write_encrypted_pdf(const QString &path, const std::vector<Page> &pages,
                            const Encryption &encryption)
{
    return write(path, pages, &encryption);
}

QString write_numbered_pdf(const QString &path, int count, double width, double height)
{
    std::vector<Page> pages;
    pages.reserve(static_cast<size_t>(count));
    // The text counts from 1 while page indexes count from 0: index 0 reads "Page 1".
    for (int i = 0; i < count; ++i)
        pages.push_back({width, height, {QStringLiteral("Page %1").arg(i + 1)}, 0});
    return write_pdf(path, pages);
}

QString write_bytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure, as does the -1 that write returns on error.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write fixture");
    return path;
}

QByteArray read_bytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives the same result as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// One line per entry: a directory as "a/", a file as its relative path and content hash, a link
// with its target. Two snapshots are equal when names, kinds, contents and link targets are; times
// and permissions do not count.
QStringList snapshot(const QString &dir)
{
    QStringList out;
    // System is needed to list pipes, devices and broken links.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = QDir(dir).relativeFilePath(info.filePath());
        // Links are tested first because isDir and isFile follow them and would report the
        // target's kind.
        if (info.isSymLink())
            out << name + " -> " + info.symLinkTarget();
        else if (info.isDir())
            out << name + "/";
        else if (!info.isFile()) // a pipe or a device: never opened
            out << name + " (special)";
        else
            out << name + " = " +
                       QString::fromLatin1(QCryptographicHash::hash(read_bytes(info.filePath()),
                                                                    QCryptographicHash::Sha256)
                                               .toHex());
    }
    // The iterator promises no order, so sorting makes two snapshots comparable.
    out.sort();
    return out;
}

int page_count(const QString &path)
{
    return pdf::Document::open(QFile::encodeName(path).toStdString()).page_count();
}

QString page_text(const QString &path, int index)
{
    pdf::Document doc = pdf::Document::open(QFile::encodeName(path).toStdString());
    fz_document *raw = doc.raw();
    QString result;
    // Outlives the guarded call because the text is read from it afterwards; the structured page
    // is dropped inside.
    fz_buffer *buf = nullptr;
    pdf::guarded([&](fz_context *c) {
        fz_var(buf);
        fz_stext_page *text = nullptr;
        fz_var(text);
        fz_try(c)
        {
            text = fz_new_stext_page_from_page_number(c, raw, index, nullptr);
            buf = fz_new_buffer_from_stext_page(c, text);
        }
        fz_always(c)
        {
            fz_drop_stext_page(c, text);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
    unsigned char *data = nullptr;
    // Only points data into the buffer, so the text is copied into result before the buffer is
    // dropped.
    size_t len = fz_buffer_storage(pdf::ctx(), buf, &data);
    result = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(len));
    fz_drop_buffer(pdf::ctx(), buf);
    // Strips the line ends that the text output puts after the last line, so tests can compare
    // plain text.
    return result.trimmed();
}

QSizeF page_size(const QString &path, int index)
{
    pdf::Document doc = pdf::Document::open(QFile::encodeName(path).toStdString());
    const auto bounds = doc.page_bounds(index);
    // Without bounds the result is a default QSizeF, which is invalid (-1 by -1), not a zero size.
    if (!bounds)
        return {};
    return {bounds->width(), bounds->height()};
}

} // namespace fixtures
