#pragma once

// What the benchmark programs share: their application, and what the canvas shows.

#include "protocol/geometry.h"

#include <mupdf/fitz.h>

#include <QApplication>

#include <vector>

class MainWindow;

// The application a benchmark runs in: offscreen unless a platform is named, set up as the
// program sets itself up.
class BenchApplication : public QApplication
{
  public:
    BenchApplication(int &argc, char **argv);
};

// For each page in view, the visible part in the raster's device space: what bare MuPDF draws
// to show the same.
struct Area {
    int page;
    float scale;
    int rotation;
    pdf::IRect clip;
};
std::vector<Area> visible_areas(MainWindow &w);

// Whether every page part in view is covered by pixels the canvas drew (or by a page's failure
// note): a timed step counts only if it ended with the view painted.
bool view_painted(MainWindow &w);

// Bare MuPDF drawing an area of a page of doc, as the floor of a step: loads the page and draws
// the area into a pixmap of its own. Call inside fz_try.
void draw_area_bare(fz_context *ctx, fz_document *doc, const Area &a);
