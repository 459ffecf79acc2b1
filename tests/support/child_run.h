#pragma once

#include <QString>
#include <QStringList>

// Runs test functions of this test program again in a child process whose screen has device
// pixel ratio 2, which Qt reads only when the application starts. Returns what the child
// printed when a function failed or did not run, and an empty text when all passed.
QString run_at_ratio_2(const QStringList &functions);

// Whether this process is such a child.
bool is_ratio_2_child();
