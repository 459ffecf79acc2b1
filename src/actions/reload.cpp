#include "actions/reload.h"
#include "shell/dialogs.h"
#include "shell/file_watch.h"

#include <QFile>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <utility>

MainWindow::Reload *MainWindow::reload_underway(uint64_t number) const
{
    return reload_ && reload_->number == number ? reload_.get() : nullptr;
}

void MainWindow::forget_reload_password()
{
    std::fill(reload_password_.begin(), reload_password_.end(), '\0');
    reload_password_.clear();
}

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
    reload->number = ++reloads_;
    reload->session = std::make_unique<DocumentSession>();
    reload->steps = reload->session->open_and_read_layout(
        QFile::encodeName(*file_path).toStdString(), refuse_repair);
    // A reload under way is given up for this newer one.
    reload_ = std::move(reload);
    reload_->steps.opened.when_done(this, [this, n = reloads_](const auto &) {
        if (Reload *r = reload_underway(n))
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
        reload_read_layout(r, false);
        return;
    }
    // Protected: the password the reader gave for the version shown, then one typed for an
    // earlier try at a new version, then the prompt, once.
    std::vector<std::string> passwords;
    const std::string &shown = document->password();
    for (const std::string *p : {&shown, &std::as_const(reload_password_)}) {
        if (!p->empty() && std::find(passwords.begin(), passwords.end(), *p) == passwords.end())
            passwords.push_back(*p);
    }
    try_reload_passwords(r, std::move(passwords));
}

void MainWindow::try_reload_passwords(Reload *r, std::vector<std::string> passwords)
{
    if (passwords.empty()) {
        // Out of the delivery of the job that got here: the prompt's loop must let the pages
        // and everything else asked meanwhile arrive.
        QTimer::singleShot(0, this, [this, n = r->number] {
            if (Reload *underway = reload_underway(n))
                ask_reload_password(underway);
        });
        return;
    }
    const std::string password = passwords.front();
    passwords.erase(passwords.begin());
    r->session->authenticate(password).when_done(
        this, [this, n = r->number, passwords](const Job<bool> &accepted) {
            Reload *underway = reload_underway(n);
            if (!underway)
                return;
            if (!accepted.failed() && accepted.value())
                reload_read_layout(underway, true);
            else
                try_reload_passwords(underway, passwords);
        });
}

void MainWindow::ask_reload_password(Reload *r)
{
    if (busy()) {
        reload_.reset();
        reload_after_busy_ = true;
        return;
    }
    const uint64_t n = r->number;
    std::optional<QString> password;
    {
        const Busy busy(*this);
        password =
            dialogs().password(this, QStringLiteral("암호 필요"), QStringLiteral("PDF 암호:"));
    }
    // The prompt's loop may have let anything happen: another file, a closed window, a newer
    // version, which the password typed opens too.
    if (password) {
        forget_reload_password();
        reload_password_ = password->toStdString();
    }
    r = reload_underway(n);
    if (!r)
        return;
    if (!password) {
        reload_failed(QStringLiteral("암호를 입력하지 않았습니다."));
        return;
    }
    r->session->authenticate(reload_password_)
        .when_done(this, [this, n](const Job<bool> &accepted) {
            Reload *underway = reload_underway(n);
            if (!underway)
                return;
            if (accepted.failed() || !accepted.value())
                reload_failed(QStringLiteral("PDF 암호가 올바르지 않습니다."));
            else
                reload_read_layout(underway, true);
        });
}

void MainWindow::reload_read_layout(Reload *r, bool authenticated)
{
    // Without a password the layout was asked with the opening.
    if (authenticated)
        r->steps.layout = r->session->read_layout();
    r->steps.layout.when_done(this, [this, n = r->number](const auto &) {
        if (Reload *underway = reload_underway(n))
            reload_laid_out(underway);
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
