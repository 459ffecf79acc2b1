#pragma once

#include "protocol/geometry.h"
#include "support/fixtures.h"

#include <QString>

#include <vector>

// PDFs with links, written with MuPDF: each link an annotation given in PDF syntax.
namespace fixtures
{

// A link annotation on a page: its entries besides /Type and /Subtype, in PDF syntax, where
// "@N" stands for a reference to page N (counted from 0), e.g.
// "/Rect [36 700 200 720] /Dest [@3 /XYZ 72 500 0]".
struct LinkAnnot {
    int page = 0;
    QString entries;
};

// Writes the pages, then the links, and the catalog's /Dests dictionary from its entries in PDF
// syntax ("@N" as above) when given.
QString write_links_pdf(const QString &path, const std::vector<Page> &pages,
                        const std::vector<LinkAnnot> &links, const QString &dests = {});

// A link of each kind the viewer tells apart, named and given as LinkAnnot::entries: places in
// the document (pages 5 to 9, some by name), places that are not, and addresses of every kind.
struct LinkKind {
    const char *name;
    const char *entries;
};
const std::vector<LinkKind> &link_kinds();
// Twenty pages of lines of text, the first holding link_kinds() a row each, row r at
// link_row(r), with the names they use.
QString write_link_kinds_pdf(const QString &path);
// Where row r's link stands on the first page, in page space (y down).
pdf::Rect link_row(int row);

// Three numbered pages; the first holds count links in rows of small boxes, each leading to the
// top of the third page.
QString write_many_links_pdf(const QString &path, int count);

} // namespace fixtures
