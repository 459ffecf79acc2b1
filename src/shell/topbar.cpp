/*
 * Builds the bar above the pages and wires its controls to the window and the canvas. Page, zoom
 * and search controls call the window's operations, while fitting and rotating go straight to the
 * canvas. The spin box, slider, labels and search box are kept in members of the window, so code
 * outside the bar can reach them; the plain buttons are known only to their layout and
 * connections.
 */
#include "shell/main_window.h"
#include "view/pdf_canvas.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

// The button has no parent until a layout takes it in. No width and a width of 0 mean the same:
// the text decides the size.
QPushButton *MainWindow::_tool_button(const QString &text, std::optional<int> width)
{
    auto *button = new QPushButton(text);
    button->setObjectName(QStringLiteral("topButton"));
    if (width && *width != 0)
        button->setFixedWidth(*width);
    return button;
}

// The canvas must exist before this runs, as it is the receiver of some connections. The bar is
// returned without a parent, for the caller to place.
QWidget *MainWindow::_build_topbar()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("topBar"));
    auto *row = new QHBoxLayout(bar);
    // Narrower than 16 and 8 at the sides and between controls: with the Korean face every
    // control needs, the wider bar made the window wider than 1280.
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(6);

    // Every control gets its initial state before it is connected, so building the bar runs
    // no page or zoom change.
    QPushButton *prev = _tool_button(QStringLiteral("\u2039"), 30);
    // Pages count from 0 here and bounds are left to go_to_page: from the first page it is given
    // -1.
    connect(prev, &QPushButton::clicked, this, [this] { go_to_page(canvas->current_page - 1); });
    row->addWidget(prev);

    QPushButton *next = _tool_button(QStringLiteral("\u203A"), 30);
    connect(next, &QPushButton::clicked, this, [this] { go_to_page(canvas->current_page + 1); });
    row->addWidget(next);

    page_spin = new QSpinBox;
    // One page is the least the box can show, even with no document.
    page_spin->setRange(1, 1);
    page_spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    page_spin->setFixedWidth(54);
    // The box counts from 1, so 5 asks for index 4. A setValue from code that changes the number
    // arrives here too, unless signals are blocked.
    connect(page_spin, &QSpinBox::valueChanged, this, [this](int v) { go_to_page(v - 1); });
    row->addWidget(page_spin);

    page_total = new QLabel(QStringLiteral("/ 0"));
    page_total->setObjectName(QStringLiteral("toolbarInfo"));
    row->addWidget(page_total);

    row->addSpacing(10);

    QPushButton *zoom_out = _tool_button(QStringLiteral("\u2212"), 30);
    connect(zoom_out, &QPushButton::clicked, this, [this] { set_zoom(canvas->zoom - 0.15); });
    row->addWidget(zoom_out);

    zoom_slider = new QSlider(Qt::Horizontal);
    // Percent: 25 to 500 stand for zooms of 0.25 to 5.0. This call lifts the value from 0 to 25
    // and the next sets 100; connected earlier, the slider would ask for both zooms.
    zoom_slider->setRange(25, 500);
    zoom_slider->setValue(100);
    zoom_slider->setFixedWidth(112);
    connect(zoom_slider, &QSlider::valueChanged, this, [this](int v) { set_zoom(v / 100.0); });
    row->addWidget(zoom_slider);

    QPushButton *zoom_in = _tool_button(QStringLiteral("+"), 30);
    connect(zoom_in, &QPushButton::clicked, this, [this] { set_zoom(canvas->zoom + 0.15); });
    row->addWidget(zoom_in);

    zoom_label = new QLabel(QStringLiteral("100%"));
    zoom_label->setObjectName(QStringLiteral("toolbarInfo"));
    row->addWidget(zoom_label);

    QPushButton *fit = _tool_button(QStringLiteral("너비 맞춤"));
    connect(fit, &QPushButton::clicked, canvas, &PdfCanvas::fit_width);
    row->addWidget(fit);

    QPushButton *rotate_left = _tool_button(QStringLiteral("\u21BA"), 32);
    connect(rotate_left, &QPushButton::clicked, canvas, [this] { canvas->rotate(-90); });
    row->addWidget(rotate_left);

    QPushButton *rotate_right = _tool_button(QStringLiteral("\u21BB"), 32);
    connect(rotate_right, &QPushButton::clicked, canvas, [this] { canvas->rotate(90); });
    row->addWidget(rotate_right);

    // Takes up the spare width, which keeps the search controls at the right end.
    row->addStretch();

    search_box = new QLineEdit;
    search_box->setPlaceholderText(QStringLiteral("PDF 내용 검색"));
    search_box->setClearButtonEnabled(true);
    search_box->setFixedWidth(178);
    connect(search_box, &QLineEdit::returnPressed, this, &MainWindow::search_text);
    row->addWidget(search_box);

    QPushButton *search = _tool_button(QStringLiteral("검색"));
    connect(search, &QPushButton::clicked, this, &MainWindow::search_text);
    row->addWidget(search);

    QPushButton *prev_hit = _tool_button(QStringLiteral("이전"));
    connect(prev_hit, &QPushButton::clicked, this, [this] { move_search_result(-1); });
    row->addWidget(prev_hit);

    QPushButton *next_hit = _tool_button(QStringLiteral("다음"));
    connect(next_hit, &QPushButton::clicked, this, [this] { move_search_result(1); });
    row->addWidget(next_hit);

    return bar;
}
