/*
 * Adds link annotations to PDFs, mostly from text in PDF syntax. write_links_pdf writes the pages
 * first and then reads back their object numbers, since a destination refers to a page by its
 * object. Each "@N" in the texts is replaced by such a reference, and the results are parsed and
 * attached within edit_pdf. The table of link kinds and link_row belong together: a kind's index
 * in the table is its row on the first page. write_many_links_pdf builds its annotations directly,
 * without any text.
 */
#include "support/link_fixtures.h"

#include "pdf/context.h"
#include "support/pdf_edit.h"

#include <mupdf/pdf.h>

#include <QRegularExpression>

#include <utility>

namespace fixtures
{

namespace
{

// The object number of each page of a written file.
std::vector<int> page_objects(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    pdf_document *doc = nullptr;
    int count = 0;
    pdf::guarded([&](fz_context *c) {
        doc = pdf_open_document(c, name.constData());
        count = pdf_count_pages(c, doc);
    });
    // Sized between the two guarded calls, so that a jump out of MuPDF code cannot skip the
    // vector's own work; the loop below only stores plain ints through a pointer.
    std::vector<int> numbers(static_cast<size_t>(count));
    int *out = numbers.data();
    pdf::guarded([&](fz_context *c) {
        fz_try(c)
        {
            // pdf_to_num yields 0 for an object that is not a reference, so this relies on the
            // pages being listed by reference.
            for (int i = 0; i < count; ++i)
                out[i] = pdf_to_num(c, pdf_lookup_page_obj(c, doc, i));
        }
        // Closes the document opened in the first call, whether or not a lookup failed.
        fz_always(c)
        {
            pdf_drop_document(c, doc);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
    return numbers;
}

// The text with each "@N" replaced by a reference to page N's object.
QByteArray with_references(QString text, const std::vector<int> &pages)
{
    static const QRegularExpression at(QStringLiteral("@(\\d+)"));
    QString out;
    qsizetype last = 0;
    for (auto it = at.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // N counts from 0: "@5" is the sixth page.
        const size_t page = m.captured(1).toULongLong();
        out += text.mid(last, m.capturedStart() - last);
        // A page past the end becomes null, which keeps the text parseable. The references assume
        // generation 0.
        out += page < pages.size() ? QStringLiteral("%1 0 R").arg(pages[page])
                                   : QStringLiteral("null");
        last = m.capturedEnd();
    }
    out += text.mid(last);
    // Characters outside Latin-1 would be lost here, so the texts must keep to it.
    return out.toLatin1();
}

// Parses one object written in PDF syntax; inside MuPDF's try frame.
pdf_obj *parse_object(fz_context *c, pdf_document *doc, const QByteArray &text)
{
    fz_stream *stream = nullptr;
    pdf_obj *obj = nullptr;
    pdf_lexbuf lexbuf;
    // Set up before the try, so that the cleanup has a valid buffer to release even if opening the
    // stream fails.
    pdf_lexbuf_init(c, &lexbuf, PDF_LEXBUF_SMALL);
    fz_var(stream);
    fz_var(obj);
    fz_try(c)
    {
        // The stream reads the text in place without copying it, so text must live until the
        // stream is dropped.
        stream = fz_open_memory(c, reinterpret_cast<const unsigned char *>(text.constData()),
                                static_cast<size_t>(text.size()));
        obj = pdf_parse_stm_obj(c, doc, stream, &lexbuf);
    }
    fz_always(c)
    {
        fz_drop_stream(c, stream);
        pdf_lexbuf_fin(c, &lexbuf);
    }
    fz_catch(c)
    {
        fz_rethrow(c);
    }
    // The caller owns the object and must drop it or hand it on.
    return obj;
}

// Adds a link annotation to a page; inside MuPDF's try frame.
void add_link(fz_context *c, pdf_document *doc, int page_index, pdf_obj *annot)
{
    pdf_obj *page = pdf_lookup_page_obj(c, doc, page_index);
    pdf_obj *annots = pdf_dict_get(c, page, PDF_NAME(Annots));
    // Also true when the page has no Annots at all, as a missing entry is not an array.
    if (!pdf_is_array(c, annots))
        annots = pdf_dict_put_array(c, page, PDF_NAME(Annots), 4);
    // Set here, so the entries given for a link need neither key; a value they do give is
    // overwritten.
    pdf_dict_put(c, annot, PDF_NAME(Type), PDF_NAME(Annot));
    pdf_dict_put(c, annot, PDF_NAME(Subtype), PDF_NAME(Link));
    // The array takes its own reference, so the caller still has to drop annot.
    pdf_array_push(c, annots, annot);
}

} // namespace

QString write_links_pdf(const QString &path, const std::vector<Page> &pages,
                        const std::vector<LinkAnnot> &links, const QString &dests)
{
    write_pdf(path, pages);
    const std::vector<int> objects = page_objects(path);
    // The texts are finished before the edit starts, which leaves only MuPDF calls for the lambda
    // to make.
    std::vector<std::pair<int, QByteArray>> annots;
    for (const LinkAnnot &link : links)
        annots.emplace_back(link.page, with_references("<< " + link.entries + " >>", objects));
    const QByteArray dests_text = dests.isEmpty() ? QByteArray() : with_references(dests, objects);
    return edit_pdf(path, [&](fz_context *c, pdf_document *doc, pdf_obj *) {
        for (const auto &[page, text] : annots) {
            pdf_obj *annot = parse_object(c, doc, text);
            fz_try(c)
            {
                add_link(c, doc, page, annot);
            }
            fz_always(c)
            {
                pdf_drop_obj(c, annot);
            }
            fz_catch(c)
            {
                fz_rethrow(c);
            }
        }
        if (!dests_text.isEmpty()) {
            pdf_obj *root = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root));
            // The catalog takes over the parsed dictionary, so no drop is needed. This is where a
            // destination given as a name, such as /chapter, is looked up.
            pdf_dict_put_drop(c, root, PDF_NAME(Dests), parse_object(c, doc, dests_text));
        }
    });
}

const std::vector<LinkKind> &link_kinds()
{
    // The order fixes each kind's row. The kinds that use names depend on the dictionary passed in
    // write_link_kinds_pdf: it defines /chapter and the two loop names, but not /nowhere. The page
    // numbers without "@" go into the file as plain integers.
    static const std::vector<LinkKind> kinds = {
        {"xyz", "/Dest [@5 /XYZ 100 392 0]"},
        {"fith", "/Dest [@6 /FitH 500]"},
        {"fith without top", "/Dest [@6 /FitH]"},
        {"fit", "/Dest [@7 /Fit]"},
        {"named", "/Dest /chapter"},
        {"goto action", "/A << /S /GoTo /D [@9 /XYZ null 700 null] >>"},
        {"missing name", "/Dest /nowhere"},
        {"looping names", "/Dest /loop_a"},
        {"page 10^9", "/Dest [1000000000 /XYZ 0 0 0]"},
        {"page below zero", "/Dest [-5 /XYZ 0 0 0]"},
        {"http", "/A << /S /URI /URI (http://example.com/a) >>"},
        {"https", "/A << /S /URI /URI (https://example.com/b?c=d) >>"},
        {"mailto", "/A << /S /URI /URI (mailto:someone@example.com) >>"},
        {"file", "/A << /S /URI /URI (file:///etc/passwd) >>"},
        {"launch", "/A << /S /Launch /F (/usr/bin/xcalc) >>"},
        {"other file", "/A << /S /GoToR /F (other.pdf) /D [0 /Fit] >>"},
        {"javascript", "/A << /S /URI /URI (javascript:alert\\(1\\)) >>"},
        {"smb", "/A << /S /URI /URI (smb://host/share) >>"},
        {"relative", "/A << /S /URI /URI (notes.html) >>"},
    };
    return kinds;
}

pdf::Rect link_row(int row)
{
    // Measured down from the top of the page, 20 points high with gaps of 10: row 0 spans 32 to 52
    // and row 18 spans 572 to 592. On a page 792 points high, rows up to 24 fit.
    const auto top = static_cast<float>(32 + 30 * row);
    return {36, top, 300, top + 20};
}

QString write_link_kinds_pdf(const QString &path)
{
    std::vector<Page> pages;
    // The destinations go up to "@9", so at least ten pages are needed for them to resolve.
    for (int i = 0; i < 20; ++i) {
        Page page;
        for (int line = 0; line < 32; ++line)
            page.lines << QStringLiteral("Page %1, line %2").arg(i + 1).arg(line + 1);
        pages.push_back(page);
    }
    // The first page's text stays clear of its links.
    pages[0].lines.clear();
    std::vector<LinkAnnot> links;
    for (size_t row = 0; row < link_kinds().size(); ++row) {
        // Flipped against the default page height of 792: row 0, from 32 to 52 down the page,
        // becomes 740 to 760 in the file. The entries are filled in last, so a percent sign in
        // them is not taken for a placeholder.
        const pdf::Rect r = link_row(static_cast<int>(row));
        // PDF space is y up.
        links.push_back({0, QStringLiteral("/Rect [%1 %2 %3 %4] %5")
                                .arg(r.x0)
                                .arg(792 - r.y1)
                                .arg(r.x1)
                                .arg(792 - r.y0)
                                .arg(QLatin1String(link_kinds()[row].entries))});
    }
    // Each loop name leads to the other, so following either one never arrives at a page.
    return write_links_pdf(path, pages, links,
                           QStringLiteral("<< /chapter [@8 /XYZ 72 600 0] /loop_a << /D /loop_b >> "
                                          "/loop_b << /D /loop_a >> >>"));
}

QString write_many_links_pdf(const QString &path, int count)
{
    write_numbered_pdf(path, 3);
    return edit_pdf(path, [count](fz_context *c, pdf_document *doc, pdf_obj *) {
        pdf_obj *target = pdf_lookup_page_obj(c, doc, 2);
        pdf_obj *page = pdf_lookup_page_obj(c, doc, 0);
        // Replaces any annotations the page had; count only sets the array's initial room.
        pdf_obj *annots = pdf_dict_put_array(c, page, PDF_NAME(Annots), count);
        // Boxes of 2 x 2 points, 300 to a row, filling the page from its bottom up.
        for (int i = 0; i < count; ++i) {
            // Link 301 is the second box of the second row, at x = 2, y = 2. The rows reach up to
            // 780 points; after 300 x 390 = 117,000 links they start again at the bottom, on top
            // of earlier ones.
            const float x = static_cast<float>(i % 300) * 2;
            const float y = static_cast<float>(i / 300 % 390) * 2;
            // The new dictionary belongs to the array and is only borrowed here, so nothing has to
            // be dropped if a later call fails.
            pdf_obj *annot = pdf_array_push_dict(c, annots, 4);
            pdf_dict_put(c, annot, PDF_NAME(Subtype), PDF_NAME(Link));
            pdf_dict_put_rect(c, annot, PDF_NAME(Rect), fz_make_rect(x, y, x + 2, y + 2));
            pdf_obj *dest = pdf_dict_put_array(c, annot, PDF_NAME(Dest), 2);
            // A reference of its own for each: MuPDF's count of an object's holders stops at
            // 32,767, and an object held more often is never let go.
            pdf_array_push_drop(c, dest, pdf_new_indirect(c, doc, pdf_to_num(c, target), 0));
            pdf_array_push(c, dest, PDF_NAME(Fit));
        }
    });
}

} // namespace fixtures
