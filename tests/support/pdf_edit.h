#pragma once

#include "pdf/context.h"

#include <mupdf/pdf.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <stdexcept>

namespace fixtures
{

// Opens a PDF, lets edit change its objects and saves it in place, uncompressed and without
// object streams so that the objects stay as edited. edit runs inside MuPDF's try frame: it
// may only call MuPDF's C functions.
template <class Edit> QString edit_pdf(const QString &path, Edit &&edit)
{
    const QByteArray name = QFile::encodeName(path);
    const QByteArray temporary = name + ".edit";
    pdf_write_options opts = pdf_default_write_options;
    pdf::guarded([&](fz_context *c) {
        pdf_document *doc = nullptr;
        fz_var(doc);
        fz_try(c)
        {
            doc = pdf_open_document(c, name.constData());
            pdf_obj *pages = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/Pages");
            edit(c, doc, pages);
            pdf_save_document(c, doc, temporary.constData(), &opts);
        }
        fz_always(c)
        {
            pdf_drop_document(c, doc);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
    QFile::remove(path);
    if (!QFile::rename(QFile::decodeName(temporary), path))
        throw std::runtime_error("cannot replace fixture");
    return path;
}

} // namespace fixtures
