/*
 * Connects the canvas pointer's signals to the window and carries out what they ask: showing where
 * a link leads, following it, or stepping back and forward. Internal links move the canvas; other
 * links reach the opener only when link_rules yields a URL for them.
 */
#include "core/link_rules.h"
#include "shell/link_opener.h"
#include "shell/main_window.h"
#include "view/canvas_pointer.h"
#include "view/pdf_canvas.h"

#include <QStatusBar>

void MainWindow::_connect_links()
{
    CanvasPointer *pointer = canvas->pointer;
    // While the pointer is on a link the status bar says where it leads; the path shows again
    // once it leaves.
    connect(pointer, &CanvasPointer::link_entered, this, [this](const pdf::Link &link) {
        statusBar()->showMessage(link_rules::status_text(link));
    });
    connect(pointer, &CanvasPointer::link_left, this, [this] { statusBar()->clearMessage(); });
    connect(pointer, &CanvasPointer::link_clicked, this, &MainWindow::follow_link);
    connect(pointer, &CanvasPointer::back_pressed, this, &MainWindow::go_back);
    connect(pointer, &CanvasPointer::forward_pressed, this, &MainWindow::go_forward);
}

void MainWindow::set_link_opener(std::unique_ptr<LinkOpener> replacement)
{
    // The window owns the replacement; the opener held before is destroyed here.
    link_opener_ = std::move(replacement);
}

void MainWindow::follow_link(const pdf::Link &link)
{
    if (!document)
        return;
    if (link.internal()) {
        // A negative page means the link has no page to go to, so the click does nothing.
        if (link.target_page < 0)
            return;
        canvas->go_to_target(link.target_page, link.target_x, link.target_y);
        sync_page_controls();
        return;
    }
    // An address that yields no URL is dropped without a message.
    if (const std::optional<QUrl> url = link_rules::web_address(link.uri))
        link_opener().open(*url);
}

void MainWindow::go_back()
{
    // The page controls are synced only when the canvas reports that it moved.
    if (canvas->go_back())
        sync_page_controls();
}

void MainWindow::go_forward()
{
    if (canvas->go_forward())
        sync_page_controls();
}
