#pragma once

#include "protocol/page_values.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pdf
{

class Cancel;
class Document;

// A page's structured text as MuPDF reads it (the same reading search does), and what a
// selection between two points of the page holds. It is made and used on the document's thread
// only, where the document keeps it for the pages used last.
class PageText
{
  public:
    static std::unique_ptr<PageText> read(Document &doc, int index, const Cancel *cancel);
    ~PageText();
    PageText(const PageText &) = delete;
    PageText &operator=(const PageText &) = delete;

    TextLines lines() const;
    bool empty() const { return characters_ == 0; }
    size_t characters() const { return characters_; }
    // Points before the page's first character and after its last, in reading order: a
    // selection between them holds the whole page.
    Point start() const { return start_; }
    Point end() const { return end_; }

    // Moves a and b to the ends of the words or lines they are in.
    void snap(Point &a, Point &b, SnapTo to) const;
    // What MuPDF marks and copies between two points, in reading order whichever comes first.
    std::vector<Quad> highlight(Point a, Point b) const;
    // UTF-8, lines ended by "\n".
    std::string copy(Point a, Point b) const;

    // MuPDF's fz_stext_page, for code that compares with MuPDF's own answers (its type cannot be
    // declared without MuPDF's headers, which only src/pdf includes).
    void *raw() const { return page_; }

  private:
    explicit PageText(void *page);
    void *page_;
    size_t characters_ = 0;
    Point start_, end_;
};

// The points of a page between which the range holds its text (snapped), or none when the page
// holds none of it.
std::optional<std::pair<Point, Point>> selection_part(const TextRange &range, const PageText &text,
                                                      int page);
// The text the range holds on a page: UTF-8, lines ended by "\n".
std::string copy_selection(Document &doc, const TextRange &range, int page, const Cancel *cancel);

} // namespace pdf
