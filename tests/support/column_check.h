#pragma once

#include <QString>

class PdfCanvas;

// What is wrong with the canvas's column, or an empty string: pages stand in order without
// overlapping; the labels are a run of consecutive pages, in the column in that order before
// its stretch, each where the column places its page; every page in view has a shown label.
QString column_fault(const PdfCanvas &canvas);
