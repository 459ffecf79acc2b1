#pragma once

#include <QVBoxLayout>

#include <vector>

// The canvas's column: fixed-size pages top to bottom, each centred, as QVBoxLayout lays them
// out, without QLayout's limit of 524,287 pixels, which a long document passes at any zoom
// (QVBoxLayout would squeeze every page to fit it). Items are placed in one pass over the
// cached size hints.
class PageColumn : public QVBoxLayout {
public:
    explicit PageColumn(QWidget *parent) : QVBoxLayout(parent) {}

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    void setGeometry(const QRect &rect) override;
    void invalidate() override;

    // Showing or hiding a page keeps its place (its size is retained when hidden), so the
    // column need not be laid out again for it.
    void set_ignore_visibility_changes(bool ignore) { ignore_invalidate_ = ignore; }

private:
    QSize content_size() const;
    mutable QSize cached_ = QSize(-1, -1);
    QRect placed_for_; // the rectangle the items were last placed in, while still valid
    bool ignore_invalidate_ = false;
};
