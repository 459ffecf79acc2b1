#include "shell/main_window.h"
#include "actions/reload.h"
#include "shell/file_watch.h"

#include "session/document_session.h"
#include "shell/app_info.h"
#include "shell/dialogs.h"
#include "shell/link_opener.h"
#include "shell/sidebar.h"
#include "shell/window_manager_close.h"
#include "view/pdf_canvas.h"
#include "view/search_marks.h"
#include "view/thumbnail_list.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

MainWindow::MainWindow()
    : QMainWindow(nullptr), search_marks(std::make_unique<SearchMarks>()),
      dialogs_(std::make_unique<QtDialogs>()), link_opener_(std::make_unique<DesktopLinkOpener>())
{
    // The document helper's program starts while the window is built: the first document
    // opened does not wait for it.
    DocumentSession::start_spare_helper();
    setWindowTitle(APP_NAME);
    resize(1280, 760);
    setAcceptDrops(true);
    // The theme comes first: the window then takes its faces, and the texts measured as the
    // parts are added are measured in them, not in faces the window never shows.
    _apply_style();
    ensurePolished();

    sidebar = new Sidebar(this);
    thumbnails = new ThumbnailList;
    canvas = new PdfCanvas;
    canvas->add_overlay(search_marks.get());
    connect(thumbnails, &QAbstractItemView::clicked, this,
            [this](const QModelIndex &index) { go_to_page(index.data(Qt::UserRole).toInt()); });

    topbar = _build_topbar();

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
    file_watch = new FileWatch(this);
    connect(file_watch, &FileWatch::changed, this, &MainWindow::reload_file);
    connect(file_watch, &FileWatch::gone, this, [this] {
        statusBar()->showMessage(
            QStringLiteral("파일이 사라졌습니다. 마지막으로 읽은 내용을 그대로 보여 줍니다."), 8000);
    });
    _connect_links();
    _connect_selection();
    _keep_label_widths();
    canvas->set_document(nullptr);
    sidebar->show_logos();
    close_filter_ = std::make_unique<WindowManagerClose>(this);
    QCoreApplication::instance()->installNativeEventFilter(close_filter_.get());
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

void MainWindow::_keep_label_widths()
{
    // Labels whose text changes keep the width of their widest text, so that the controls
    // beside them stay where they are; measured in the theme's font.
    const auto keep = [](QLabel *label, const QStringList &widest) {
        label->ensurePolished();
        const QString text = label->text();
        int width = 0;
        for (const QString &candidate : widest) {
            label->setText(candidate);
            width = std::max(width, label->sizeHint().width());
        }
        label->setText(text);
        label->setMinimumWidth(width);
    };
    keep(page_total, {QStringLiteral("/ 00000")});
    keep(zoom_label, {QStringLiteral("500%")});
    keep(search_label, {QStringLiteral("검색 결과 없음"), QStringLiteral("000 / 000")});
}

void MainWindow::_create_statusbar()
{
    auto *bar = new QStatusBar;
    setStatusBar(bar);
    file_label = new QLabel(QStringLiteral("파일 없음"));
    // A long path is cut at the window's edge rather than widening the window.
    file_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    search_label = new QLabel;
    bar->addWidget(file_label, 1);
    bar->addPermanentWidget(search_label);
}
