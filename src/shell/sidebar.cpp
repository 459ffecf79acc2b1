/*
 * Builds the window's left panel as one column: brand row, command buttons, a stretch, the large
 * logo and a footer. A click goes straight to the matching MainWindow slot, so the panel holds no
 * command logic or document state of its own. Construction leaves both logo labels empty;
 * show_logos fills them and so must come after it, as MainWindow does at the end of its own
 * set-up.
 */
#include "shell/sidebar.h"

#include "shell/app_info.h"
#include "shell/logo.h"
#include "shell/main_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The window only receives the clicks and is not passed on as parent; the sidebar gets its parent
// when MainWindow adds it to a layout.
Sidebar::Sidebar(MainWindow *window)
{
    setObjectName(QStringLiteral("sidebar"));
    // Less the two side margins of 22, this leaves 282 for the column; the logo's 66 and the gap
    // of 12 then leave 204 for the words, enough for the title's minimum of 190.
    setFixedWidth(326);
    // A plain QWidget subclass paints no style-sheet background unless asked to; the theme's
    // panel colour and right border are meant to show.
    setAttribute(Qt::WA_StyledBackground);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 18);
    column->setSpacing(10);

    auto *brand = new QHBoxLayout;
    brand->setContentsMargins(0, 0, 0, 0);
    brand->setSpacing(12);

    logo_ = new QLabel;
    // Holds the 62-pixel logo with 2 to spare on each side.
    logo_->setFixedSize(66, 66);
    logo_->setAlignment(Qt::AlignCenter);
    brand->addWidget(logo_, 0);

    auto *words = new QVBoxLayout;
    words->setContentsMargins(0, 5, 0, 0);
    words->setSpacing(2);

    auto *title = new QLabel;
    title->setObjectName(QStringLiteral("brandTitle"));
    title->setTextFormat(Qt::RichText);
    // The two colours are set inline because a style sheet's colour would apply to the whole
    // label.
    title->setText(QStringLiteral("<span style=\"color:#18201e\">Velunor</span>"
                                  "<span style=\"color:#df3f36\">PDF</span>"));
    title->setWordWrap(false);
    title->setMinimumWidth(190);
    title->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    words->addWidget(title);

    auto *subtitle = new QLabel(QStringLiteral("PDF 문서를 빠르게 열고 확인합니다."));
    subtitle->setObjectName(QStringLiteral("brandSubtitle"));
    subtitle->setWordWrap(true);
    words->addWidget(subtitle);
    words->addStretch(1);
    brand->addLayout(words, 1);

    column->addLayout(brand);
    column->addSpacing(18);
    column->addWidget(_section_label(QStringLiteral("작업")));

    open_btn = _button(QStringLiteral("\u25A3   PDF 열기"), true);
    save_btn = _button(QStringLiteral("\u21E9   다른 이름으로 저장"));
    print_btn = _button(QStringLiteral("\u2399   인쇄"));
    extract_btn = _button(QStringLiteral("\u2702   페이지 추출"));
    image_btn = _button(QStringLiteral("\u25A7   이미지 저장"));
    // The list's order is the order on screen.
    for (QPushButton *button : {open_btn, save_btn, print_btn, extract_btn, image_btn})
        column->addWidget(button);

    // Takes the spare height, keeping the buttons at the top and the logo and footer at the
    // bottom.
    column->addStretch(1);

    large_logo_ = new QLabel;
    large_logo_->setObjectName(QStringLiteral("largeAppLogo"));
    // Fixed while still empty, so the column does not shift when the 166-pixel picture arrives.
    large_logo_->setFixedHeight(176);
    large_logo_->setAlignment(Qt::AlignCenter);
    column->addWidget(large_logo_);
    column->addSpacing(8);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(0, 0, 0, 0);
    auto *version = new QLabel(QStringLiteral("v%1").arg(VERSION));
    version->setObjectName(QStringLiteral("versionLabel"));
    footer->addWidget(version);
    footer->addStretch();
    auto *dot = new QLabel(QStringLiteral("\u25CF"));
    dot->setObjectName(QStringLiteral("readyDot"));
    footer->addWidget(dot);
    auto *ready = new QLabel(QStringLiteral("준비됨"));
    ready->setObjectName(QStringLiteral("readyText"));
    footer->addWidget(ready);
    column->addLayout(footer);

    connect(open_btn, &QPushButton::clicked, window, &MainWindow::choose_file);
    connect(save_btn, &QPushButton::clicked, window, &MainWindow::save_as);
    connect(print_btn, &QPushButton::clicked, window, &MainWindow::print_pdf);
    connect(extract_btn, &QPushButton::clicked, window, &MainWindow::extract_pages);
    connect(image_btn, &QPushButton::clicked, window, &MainWindow::save_images);
}

// Kept apart from the constructor because logo_pixmap may wait for the reading thread, which can
// work on while the window is built.
void Sidebar::show_logos()
{
    logo_->setPixmap(logo_pixmap(SIDEBAR_LOGO_SIDE));
    large_logo_->setPixmap(logo_pixmap(LARGE_LOGO_SIDE));
}

QLabel *Sidebar::_section_label(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("sectionLabel"));
    return label;
}

QPushButton *Sidebar::_button(const QString &text, bool primary)
{
    auto *button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(48);
    // Set before the button is first polished, so that a style-sheet rule on the property takes
    // effect without polishing again.
    if (primary)
        button->setProperty("primary", true);
    return button;
}
