#include "shell/main_window.h"

#include "pdf/document.h"
#include "shell/app_info.h"
#include "shell/dialogs.h"
#include "shell/logo.h"
#include "shell/sidebar.h"
#include "view/pdf_canvas.h"
#include "view/thumbnail_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

MainWindow::MainWindow() : QMainWindow(nullptr), dialogs_(std::make_unique<QtDialogs>())
{
    setWindowTitle(APP_NAME);
    setWindowIcon(logo_icon());
    resize(1280, 760);
    setAcceptDrops(true);

    sidebar = new Sidebar(this);
    thumbnails = new ThumbnailList;
    canvas = new PdfCanvas;
    connect(thumbnails, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { go_to_page(item->data(Qt::UserRole).toInt()); });

    topbar = _build_topbar();
    // With wide fonts the bar's natural width would hold the window above its 1280 pixels; an
    // explicit minimum lets the window keep its size and the bar give up a few pixels instead.
    topbar->setMinimumWidth(1);

    auto *splitter = new QSplitter;
    splitter->setObjectName(QStringLiteral("contentSplitter"));
    splitter->setHandleWidth(1);
    splitter->addWidget(thumbnails);
    splitter->addWidget(canvas);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({136, 920});

    auto *right = new QWidget;
    auto *column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(topbar, 0);
    column->addWidget(splitter, 1);

    auto *root = new QWidget;
    auto *row = new QHBoxLayout(root);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(sidebar, 0);
    row->addWidget(right, 1);
    setCentralWidget(root);

    _create_statusbar();
    _apply_style();
    canvas->set_document(nullptr);
}

MainWindow::~MainWindow()
{
    // The views refer to the document; let go of them first.
    canvas->document = nullptr;
    thumbnails->document = nullptr;
}

void MainWindow::set_dialogs(std::unique_ptr<Dialogs> replacement)
{
    dialogs_ = std::move(replacement);
}

void MainWindow::_create_statusbar()
{
    auto *bar = new QStatusBar;
    setStatusBar(bar);
    file_label = new QLabel(QStringLiteral("파일 없음"));
    search_label = new QLabel;
    bar->addWidget(file_label, 1);
    bar->addPermanentWidget(search_label);
}
