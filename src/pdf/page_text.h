#pragma once

#include "pdf/geometry.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pdf
{

class Cancel;
class Document;

// Where a page's lines of text stand, as plain values any thread may read: enough to tell
// whether the pointer is over text without asking MuPDF.
class TextLines
{
  public:
    TextLines() = default;
    explicit TextLines(std::vector<Rect> lines);
    bool empty() const { return lines_.empty(); }
    size_t size() const { return lines_.size(); }
    // Whether the point lies in a line's box.
    bool over_text(const Point &point) const;

  private:
    std::vector<Rect> lines_; // by their tops
    float tallest_ = 0;
};

// How far a selection reaches around the points it was made between.
enum class SnapTo { chars, words, lines };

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

} // namespace pdf
