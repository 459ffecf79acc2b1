#include "actions/reload.h"
#include "shell/dialogs.h"
#include "shell/file_watch.h"

#include <QFile>
#include <QStatusBar>

void MainWindow::reload_file()
{
    if (!document || !file_path)
        return;
    // A command reads the version it began with to its end; the new one waits for it.
    if (busy()) {
        reload_after_busy_ = true;
        return;
    }
    // A file that needed repairing to be read at all is its writer's way, not a file half
    // written: its new versions are repaired too. Any other is refused until it reads whole.
    const bool refuse_repair = !document->repaired();
    auto reload = std::make_unique<Reload>();
    reload->session = std::make_unique<DocumentSession>();
    reload->steps = reload->session->open_and_read_layout(QFile::encodeName(*file_path).toStdString(),
                                                          refuse_repair);
    Reload *r = reload.get();
    // A reload under way is given up for this newer one.
    reload_ = std::move(reload);
    r->steps.opened.when_done(this, [this, r](const auto &) {
        if (reload_.get() == r)
            reload_opened(r);
    });
}

void MainWindow::reload_opened(Reload *r)
{
    const Job<bool> &opened = r->steps.opened;
    if (opened.failed()) {
        reload_failed();
        return;
    }
    if (!opened.value()) {
        r->steps.layout.when_done(this, [this, r](const auto &) {
            if (reload_.get() == r)
                reload_laid_out(r);
        });
        return;
    }
    // Protected: the password the reader gave for the version shown, then once the prompt.
    if (document->password().empty()) {
        ask_reload_password(r);
        return;
    }
    const Job<bool> accepted = r->session->authenticate(document->password());
    accepted.when_done(this, [this, r](const Job<bool> &accepted) {
        if (reload_.get() != r)
            return;
        if (!accepted.failed() && accepted.value()) {
            r->steps.layout = r->session->read_layout();
            r->steps.layout.when_done(this, [this, r](const auto &) {
                if (reload_.get() == r)
                    reload_laid_out(r);
            });
            return;
        }
        ask_reload_password(r);
    });
}

void MainWindow::ask_reload_password(Reload *r)
{
    if (busy()) {
        reload_.reset();
        reload_after_busy_ = true;
        return;
    }
    std::optional<Job<bool>> accepted;
    {
        const Busy busy(*this);
        const std::optional<QString> password =
            dialogs().password(this, QStringLiteral("암호 필요"), QStringLiteral("PDF 암호:"));
        // The prompt's loop may have let anything happen: another file, a closed window.
        if (reload_.get() != r)
            return;
        if (password)
            accepted = r->session->authenticate(password->toStdString());
    }
    if (!accepted) {
        reload_failed(QStringLiteral("암호를 입력하지 않았습니다."));
        return;
    }
    accepted->when_done(this, [this, r](const Job<bool> &accepted) {
        if (reload_.get() != r)
            return;
        if (accepted.failed() || !accepted.value()) {
            reload_failed(QStringLiteral("PDF 암호가 올바르지 않습니다."));
            return;
        }
        r->steps.layout = r->session->read_layout();
        r->steps.layout.when_done(this, [this, r](const auto &) {
            if (reload_.get() == r)
                reload_laid_out(r);
        });
    });
}

void MainWindow::reload_laid_out(Reload *r)
{
    const Job<DocumentSession::Layout> &layout = r->steps.layout;
    if (layout.failed()) {
        reload_failed();
        return;
    }
    if (layout.value().pages_missing || layout.value().count == 0) {
        reload_failed(QStringLiteral("문서의 페이지를 찾을 수 없습니다."));
        return;
    }
    // A command begun meanwhile keeps the version it reads; the new one is opened again after.
    if (busy()) {
        reload_.reset();
        reload_after_busy_ = true;
        return;
    }
    r->session->set_layout(layout.value());
    std::unique_ptr<DocumentSession> opened = std::move(r->session);
    show_document(std::move(opened), *file_path, true);
    statusBar()->showMessage(QStringLiteral("파일이 바뀌어 새 내용을 불러왔습니다."), 5000);
}

void MainWindow::reload_failed(const QString &reason)
{
    reload_.reset();
    // MuPDF's own words for a file half written say nothing to a reader.
    const QString sentence =
        QStringLiteral("파일이 바뀌었지만 아직 온전히 읽을 수 없어 이전 내용을 보여 줍니다.");
    statusBar()->showMessage(reason.isEmpty() ? sentence : sentence + " " + reason, 8000);
    file_watch->could_not_read();
}
