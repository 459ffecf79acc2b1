#pragma once

#include <string>
#include <vector>

struct pdf_document;
struct pdf_graft_map;

namespace pdf
{

class Document;

// A new, empty PDF that pages of other documents are copied into. Move-only; closed on
// destruction whether or not it was saved.
class NewPdf
{
  public:
    NewPdf();
    NewPdf(const NewPdf &) = delete;
    NewPdf &operator=(const NewPdf &) = delete;
    ~NewPdf();

    // Appends one page of source, with its resources. source must be a PDF.
    void copy_page(Document &source, int index);
    int page_count() const;
    // Saved with garbage collection 4, compressed streams and no encryption.
    void save(const std::string &path) const;
    // The same, written to an open file descriptor from its current position; the caller
    // keeps and closes the descriptor.
    void save_to_fd(int fd) const;
    std::vector<unsigned char> save_to_memory() const;

  private:
    pdf_document *doc_ = nullptr;
    pdf_graft_map *map_ = nullptr;
    const Document *source_ = nullptr;
};

} // namespace pdf
