#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// PDFs that break the format, each in one way. Flaws in the objects are made by editing the
// objects with MuPDF; only flaws in the file's layout (cut short, wrong offsets) touch bytes.
namespace fixtures
{

// Three numbered pages, cut off inside the last page's content.
QString write_truncated_pdf(const QString &path);
// Three numbered pages whose cross-reference table and its offset point at the wrong bytes.
QString write_broken_xref_pdf(const QString &path);
// Two numbered pages and the root of the page tree listed again among its own kids.
QString write_looping_tree_pdf(const QString &path);
// A root that declares five pages and lists only itself as its kid: no page can be found.
QString write_pageless_loop_pdf(const QString &path);
// Three numbered pages under a root that declares count pages.
QString write_declared_count_pdf(const QString &path, int count);
// Three numbered pages; the second has this media box.
QString write_media_box_pdf(const QString &path, double x0, double y0, double x1, double y1);
// Three numbered pages; the second one's content stream is junk, or, with undecodable, a
// Flate stream whose bytes are no such thing.
QString write_invalid_content_pdf(const QString &path, bool undecodable = false);
// Four numbered pages in two branches whose counts lie (the first holds two and says one):
// MuPDF's own lookup by number, which trusts the counts, finds the third page for index 1 and
// nothing for index 3.
QString write_lying_counts_pdf(const QString &path);
// Three numbered pages; the second one's dictionary is written straight into the page tree
// instead of by reference.
QString write_direct_page_pdf(const QString &path);
// Three numbered pages; the second one's parent is a node that is its own parent, so looking up
// anything the page inherits goes round in a circle, which MuPDF reports as an error.
QString write_parent_loop_pdf(const QString &path);
// Three numbered pages under a branch written straight into the root's kids, whose first kid is
// null: MuPDF's own lookup of the first page stops on the null and starts again for ever.
QString write_null_kid_pdf(const QString &path);
// Deterministic bytes from a seed, optionally behind a PDF header.
QByteArray random_bytes(int size, unsigned seed, bool pdf_header = false);

// The files above and well-formed ones of several kinds, as starting inputs for the fuzzer.
// Returns the paths written.
QStringList write_fuzz_seeds(const QString &folder);

// One page whose Flate content stream inflates about a thousandfold, to inflated_bytes of valid
// operators that draw nothing ("q Q" over and over): a file of a few megabytes that keeps MuPDF
// busy for many seconds. The stream is deflated in slices, so making it takes little memory.
QString write_inflating_pdf(const QString &path, qint64 inflated_bytes = qint64{2} << 30);

} // namespace fixtures
