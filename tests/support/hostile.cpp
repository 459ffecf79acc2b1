/*
 * Builds malformed PDFs for the tests and the fuzzer's starting set. The usual path is to write a
 * sound numbered PDF and then hand edit_pdf a lambda, which gets MuPDF's context, the document and
 * the root of the page tree to alter; the file must therefore exist before the edit. Damage to the
 * layout is done on the bytes read back from the finished file instead. MuPDF reports errors by
 * jumping out of the running code, so lambdas that own objects or buffers drop them in fz_always
 * and then rethrow.
 */
#include "support/hostile.h"

#include "pdf/context.h"
#include "support/fixtures.h"
#include "support/link_fixtures.h"
#include "support/pdf_edit.h"

#include <mupdf/pdf.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <zlib.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <vector>

namespace fixtures
{

QString write_truncated_pdf(const QString &path)
{
    // The cut is measured back from the last "endstream" in the file, so it depends on a page's
    // content being the last stream written.
    QByteArray bytes = read_bytes(write_numbered_pdf(path, 3));
    // Inside the last page's content stream: the table and the trailer go with it.
    bytes.truncate(bytes.lastIndexOf("endstream") - 8);
    return write_bytes(path, bytes);
}

QString write_broken_xref_pdf(const QString &path)
{
    // The edit with an empty lambda changes no object; it is there for the way edit_pdf saves the
    // file again.
    write_numbered_pdf(path, 3);
    // Uncompressed, so that the table is a classic one of 20-byte lines.
    edit_pdf(path, [](fz_context *, pdf_document *, pdf_obj *) {});
    QByteArray bytes = read_bytes(path);
    // Matches only entries in use, marked "n"; the free ones, marked "f", stay as they are.
    static const QRegularExpression entry(QStringLiteral("\\d{10} \\d{5} n"));
    // Latin-1 maps each byte to one character and back, so binary streams survive the trip through
    // QString.
    QString text = QString::fromLatin1(bytes);
    // The replacement has the same 18 characters as the match, so the table keeps its line length
    // and only the offsets are wrong: each object in use now claims to start at byte 17.
    text.replace(entry, QStringLiteral("0000000017 00000 n"));
    static const QRegularExpression start(QStringLiteral("startxref\\s+\\d+"));
    // This number may change its length, since it stands behind everything that is found by
    // offset.
    text.replace(start, QStringLiteral("startxref\n999999"));
    return write_bytes(path, text.toLatin1());
}

QString write_looping_tree_pdf(const QString &path)
{
    write_numbered_pdf(path, 2);
    return edit_pdf(path, [](fz_context *c, pdf_document *, pdf_obj *pages) {
        // The array takes a reference to the root, so a walk down the tree comes back to where it
        // started.
        pdf_array_push(c, pdf_dict_get(c, pages, PDF_NAME(Kids)), pages);
        // Two pages and the root's own entry make 3, so the count agrees with the length of Kids
        // and does not give the loop away.
        pdf_dict_put_int(c, pages, PDF_NAME(Count), 3);
    });
}

QString write_pageless_loop_pdf(const QString &path)
{
    write_numbered_pdf(path, 1);
    return edit_pdf(path, [](fz_context *c, pdf_document *, pdf_obj *pages) {
        // A new array takes the place of the old Kids, so the page written above can no longer be
        // reached from the root.
        pdf_obj *kids = pdf_dict_put_array(c, pages, PDF_NAME(Kids), 1);
        pdf_array_push(c, kids, pages);
        pdf_dict_put_int(c, pages, PDF_NAME(Count), 5);
    });
}

QString write_declared_count_pdf(const QString &path, int count)
{
    write_numbered_pdf(path, 3);
    return edit_pdf(path, [count](fz_context *c, pdf_document *, pdf_obj *pages) {
        // Only the number changes and Kids still lists three pages. The value goes in as given, so
        // zero and negative counts work too.
        pdf_dict_put_int(c, pages, PDF_NAME(Count), count);
    });
}

QString write_media_box_pdf(const QString &path, double x0, double y0, double x1, double y1)
{
    write_numbered_pdf(path, 3);
    // The corners are kept in the order given, so x0 = x1 yields a box without width. A float
    // reaches about 3.4e38, which leaves room for the 1e30 used by the fuzz seeds.
    const fz_rect box = fz_make_rect(static_cast<float>(x0), static_cast<float>(y0),
                                     static_cast<float>(x1), static_cast<float>(y1));
    return edit_pdf(path, [box](fz_context *c, pdf_document *, pdf_obj *pages) {
        // Index 1 is the second page, provided the root lists its pages directly, without branches
        // between.
        pdf_obj *page = pdf_array_get(c, pdf_dict_get(c, pages, PDF_NAME(Kids)), 1);
        pdf_dict_put_rect(c, page, PDF_NAME(MediaBox), box);
    });
}

QString write_invalid_content_pdf(const QString &path, bool undecodable)
{
    write_numbered_pdf(path, 3);
    static const char junk[] = "q BT /NoSuchFont 12 Tf 1 0 0 1 72 700 Tm (unterminated Tj ET\n"
                               "] >> } @@ 1e999 -99999999999999999999 re f* /Name Do\n"
                               "Q Q Q cm cm 0 0 1e38 1e38 re W n BI /W 9 /H 9 ID \x00\xff EI";
    // The first two bytes form a valid zlib header, so inflating starts and fails only afterwards:
    // the space opens a stored block whose length, "th", is not matched by its complement, "is".
    static const char not_flate[] = "\x78\x9c this is not deflate data \x01\x02\x03";
    return edit_pdf(path, [undecodable](fz_context *c, pdf_document *doc, pdf_obj *pages) {
        pdf_obj *page = pdf_array_get(c, pdf_dict_get(c, pages, PDF_NAME(Kids)), 1);
        pdf_obj *contents = pdf_dict_get(c, page, PDF_NAME(Contents));
        // The lengths come from sizeof, less the closing NUL, because junk has a zero byte inside
        // it at which strlen would stop.
        fz_buffer *buf =
            undecodable
                ? fz_new_buffer_from_copied_data(
                      c, reinterpret_cast<const unsigned char *>(not_flate), sizeof not_flate - 1)
                : fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char *>(junk),
                                                 sizeof junk - 1);
        fz_try(c)
        {
            // compressed = 1 stores the bytes as they are under the stream's own filter.
            pdf_update_stream(c, doc, contents, buf, undecodable);
            // The filter entry decides how the bytes are read: with FlateDecode a reader must
            // inflate them first, without it they reach the content parser directly.
            if (undecodable)
                pdf_dict_put(c, contents, PDF_NAME(Filter), PDF_NAME(FlateDecode));
            else
                pdf_dict_del(c, contents, PDF_NAME(Filter));
        }
        fz_always(c)
        {
            fz_drop_buffer(c, buf);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
}

QString write_lying_counts_pdf(const QString &path)
{
    write_numbered_pdf(path, 4);
    return edit_pdf(path, [](fz_context *c, pdf_document *doc, pdf_obj *pages) {
        pdf_obj *kids = pdf_dict_get(c, pages, PDF_NAME(Kids));
        pdf_obj *page[4];
        // The pages need references of their own: replacing the root's Kids below releases the old
        // array, which may be their only holder.
        for (int i = 0; i < 4; ++i)
            page[i] = pdf_keep_obj(c, pdf_array_get(c, kids, i));
        // Starting from null lets the cleanup run even if making a branch fails, as pdf_drop_obj
        // ignores null.
        pdf_obj *branch[2] = {nullptr, nullptr};
        // The entries change inside the try and are read after a possible jump; fz_var keeps the
        // compiler from leaving stale values there.
        fz_var(branch);
        fz_try(c)
        {
            // The first branch holds two pages and says one; the second holds two and says two.
            const int lies[2] = {1, 2};
            pdf_obj *root_kids = pdf_dict_put_array(c, pages, PDF_NAME(Kids), 2);
            for (int b = 0; b < 2; ++b) {
                branch[b] = pdf_add_new_dict(c, doc, 4);
                pdf_dict_put(c, branch[b], PDF_NAME(Type), PDF_NAME(Pages));
                pdf_dict_put(c, branch[b], PDF_NAME(Parent), pages);
                // A lookup that trusts these counts skips one page for the first branch. Index 1
                // thus becomes index 0 of the second branch, the third page, and index 3 becomes
                // index 2 there, past its two pages.
                pdf_dict_put_int(c, branch[b], PDF_NAME(Count), lies[b]);
                pdf_obj *branch_kids = pdf_dict_put_array(c, branch[b], PDF_NAME(Kids), 2);
                for (int k = 0; k < 2; ++k) {
                    // Branch 0 gets pages 0 and 1, branch 1 gets pages 2 and 3.
                    pdf_array_push(c, branch_kids, page[2 * b + k]);
                    pdf_dict_put(c, page[2 * b + k], PDF_NAME(Parent), branch[b]);
                }
                pdf_array_push(c, root_kids, branch[b]);
            }
            // The root gives the true total, although its branches add up to only 1 + 2 = 3.
            pdf_dict_put_int(c, pages, PDF_NAME(Count), 4);
        }
        fz_always(c)
        {
            for (pdf_obj *obj : branch)
                pdf_drop_obj(c, obj);
            for (pdf_obj *obj : page)
                pdf_drop_obj(c, obj);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
}

QString write_direct_page_pdf(const QString &path)
{
    write_numbered_pdf(path, 3);
    return edit_pdf(path, [](fz_context *c, pdf_document *, pdf_obj *pages) {
        pdf_obj *kids = pdf_dict_get(c, pages, PDF_NAME(Kids));
        // pdf_copy_dict follows the reference and returns a new dictionary without an object
        // number, which is what makes the entry direct. The copy is shallow, so it still refers to
        // the same content stream. The array takes over the new dictionary, so there is nothing to
        // drop.
        pdf_array_put_drop(c, kids, 1, pdf_copy_dict(c, pdf_array_get(c, kids, 1)));
    });
}

QString write_parent_loop_pdf(const QString &path)
{
    write_numbered_pdf(path, 3);
    return edit_pdf(path, [](fz_context *c, pdf_document *doc, pdf_obj *pages) {
        pdf_obj *page = pdf_array_get(c, pdf_dict_get(c, pages, PDF_NAME(Kids)), 1);
        // The node must be an object of the document, because a dictionary can name itself as
        // parent only through a reference.
        pdf_obj *node = pdf_add_new_dict(c, doc, 2);
        fz_try(c)
        {
            pdf_dict_put(c, node, PDF_NAME(Type), PDF_NAME(Pages));
            pdf_dict_put(c, node, PDF_NAME(Parent), node);
            // The root's Kids still lists the page, so a walk down finds it; only a walk up from
            // the page fails to reach the root.
            pdf_dict_put(c, page, PDF_NAME(Parent), node);
        }
        fz_always(c)
        {
            pdf_drop_obj(c, node);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
}

QString write_null_kid_pdf(const QString &path)
{
    write_numbered_pdf(path, 3);
    return edit_pdf(path, [](fz_context *c, pdf_document *doc, pdf_obj *pages) {
        pdf_obj *kids = pdf_dict_get(c, pages, PDF_NAME(Kids));
        // pdf_new_dict, unlike pdf_add_new_dict, gives the branch no object number, so it is
        // written in place.
        pdf_obj *branch = pdf_new_dict(c, doc, 3);
        fz_try(c)
        {
            pdf_dict_put(c, branch, PDF_NAME(Type), PDF_NAME(Pages));
            // Counts the pages only: Kids below has four entries, the null and three pages.
            pdf_dict_put_int(c, branch, PDF_NAME(Count), 3);
            pdf_obj *branch_kids = pdf_dict_put_array(c, branch, PDF_NAME(Kids), 4);
            pdf_array_push(c, branch_kids, PDF_NULL);
            // The pages must be copied over before the root gets its new Kids, since kids is
            // borrowed from the root and may be freed by that replacement.
            for (int i = 0; i < 3; ++i)
                pdf_array_push(c, branch_kids, pdf_array_get(c, kids, i));
            pdf_obj *root_kids = pdf_dict_put_array(c, pages, PDF_NAME(Kids), 1);
            pdf_array_push(c, root_kids, branch);
        }
        fz_always(c)
        {
            pdf_drop_obj(c, branch);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
}

QByteArray random_bytes(int size, unsigned seed, bool pdf_header)
{
    // The C++ standard fixes the output of mt19937, so a seed gives the same bytes on every
    // platform.
    std::mt19937 generator(seed);
    QByteArray bytes = pdf_header ? QByteArray("%PDF-1.7\n") : QByteArray();
    // The size includes the nine bytes of the header: 2048 with a header means 2039 random ones. A
    // smaller size than the header leaves the header whole.
    while (bytes.size() < size)
        bytes.append(static_cast<char>(generator() & 0xff));
    return bytes;
}

QStringList write_fuzz_seeds(const QString &folder)
{
    QDir().mkpath(folder);
    const QDir dir(folder);
    auto at = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    QStringList written;
    // The last number of each page is its rotation, so this file mixes unrotated pages with ones
    // turned by 90 and 270 degrees.
    written << write_pdf(at("text.pdf"), {{612, 792, {"Page one", "한국어 문서 검색"}, 0},
                                          {842, 595, {"Landscape Page"}, 90},
                                          {200, 300, {"small", "Page"}, 270}});
    written << write_filled_pdf(at("filled.pdf"), {{300, 400, {"Page"}, 0}}, {QColor(200, 30, 30)});
    written << write_encrypted_pdf(at("owner_only.pdf"), {{612, 792, {"Page locked"}, 0}},
                                   {QString(), QStringLiteral("owner"), "rc4-128"});
    written << write_encrypted_pdf(at("user_password.pdf"), {{612, 792, {"Page"}, 0}},
                                   {QStringLiteral("user"), QStringLiteral("owner"), "aes-256"});
    written << write_pdf(at("huge_page.pdf"), {{14400, 14400, {"Page"}, 0}});
    written << write_truncated_pdf(at("truncated.pdf"));
    written << write_broken_xref_pdf(at("broken_xref.pdf"));
    written << write_looping_tree_pdf(at("looping_tree.pdf"));
    written << write_pageless_loop_pdf(at("pageless_loop.pdf"));
    written << write_declared_count_pdf(at("count_two_billion.pdf"), 2000000000);
    written << write_declared_count_pdf(at("count_negative.pdf"), -5);
    written << write_media_box_pdf(at("zero_width.pdf"), 0, 0, 0, 792);
    written << write_media_box_pdf(at("vast_page.pdf"), -1e30, -1e30, 1e30, 1e30);
    written << write_invalid_content_pdf(at("invalid_content.pdf"));
    written << write_invalid_content_pdf(at("undecodable_content.pdf"), true);
    written << write_lying_counts_pdf(at("lying_counts.pdf"));
    written << write_direct_page_pdf(at("direct_page.pdf"));
    written << write_null_kid_pdf(at("null_kid.pdf"));
    written << write_parent_loop_pdf(at("parent_loop.pdf"));
    written << write_link_kinds_pdf(at("links.pdf"));
    written << write_bytes(at("random_after_header.pdf"), random_bytes(2048, 7, true));
    return written;
}

QString write_inflating_pdf(const QString &path, qint64 inflated_bytes)
{
    // Deflate encodes a run it has seen as a reference of at most 258 bytes, so it cannot shrink
    // input more than about 1,000 times: the file grows with the inflated size.
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("cannot start deflate");
    // Four bytes repeated 262,144 times make 1 MiB, so the default 2 GiB takes 2,048 rounds over
    // the same slice.
    const QByteArray slice = QByteArray("q Q\n").repeated(1 << 18);
    QByteArray deflated;
    std::vector<unsigned char> out(1 << 16);
    qint64 left = inflated_bytes;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        // The last slice may be shorter. With a size of 0 it is empty, and the loop still runs
        // once to write a complete, empty stream.
        const qint64 take = std::min<qint64>(left, slice.size());
        left -= take;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(slice.constData()));
        z.avail_in = static_cast<uInt>(take);
        // Z_FINISH goes with the last slice; only then does deflate close the stream and report
        // Z_STREAM_END, which ends the outer loop.
        const int flush = left > 0 ? Z_NO_FLUSH : Z_FINISH;
        // A full output buffer means more may be waiting, so deflate is called again until it
        // leaves room. By then it has taken the whole slice, and next_in can be set anew.
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            status = deflate(&z, flush);
            deflated.append(reinterpret_cast<const char *>(out.data()),
                            static_cast<qsizetype>(out.size() - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    }
    deflateEnd(&z);

    write_numbered_pdf(path, 1);
    return edit_pdf(path, [&deflated](fz_context *c, pdf_document *doc, pdf_obj *pages) {
        pdf_obj *page = pdf_array_get(c, pdf_dict_get(c, pages, PDF_NAME(Kids)), 0);
        pdf_obj *contents = pdf_dict_get(c, page, PDF_NAME(Contents));
        fz_buffer *buf = fz_new_buffer_from_copied_data(
            c, reinterpret_cast<const unsigned char *>(deflated.constData()),
            static_cast<size_t>(deflated.size()));
        fz_try(c)
        {
            // compressed = 1: the bytes are stored as they are, under the filter named below.
            pdf_update_stream(c, doc, contents, buf, 1);
            pdf_dict_put(c, contents, PDF_NAME(Filter), PDF_NAME(FlateDecode));
            // Parameters left from the old stream, such as a predictor, would be applied to the
            // new bytes after inflating.
            pdf_dict_del(c, contents, PDF_NAME(DecodeParms));
        }
        fz_always(c)
        {
            fz_drop_buffer(c, buf);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
}

} // namespace fixtures
