#include "shell/long_task.h"

#include "session/job.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include <functional>

namespace
{

// How often the window gets to repaint while no dialog is shown.
constexpr qint64 EVENTS_EVERY_MS = 100;
// How often a wait looks whether the dialog was cancelled without its button.
constexpr int CANCEL_LOOK_MS = 50;

// Tells of a close of a window before the window's own handler sees it.
class CloseWatch : public QObject
{
  public:
    CloseWatch(QWidget *window, std::function<void()> closing)
        : window_(window), closing_(std::move(closing))
    {
        window_->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window_ && event->type() == QEvent::Close)
            closing_();
        return false;
    }

  private:
    QWidget *window_;
    std::function<void()> closing_;
};

} // namespace

LongTask::LongTask(QWidget *window, const QString &label, int total, int delay_ms)
    : window_(window), label_(label), total_(total), delay_ms_(delay_ms),
      close_watch_(std::make_unique<CloseWatch>(window->window(), [this] { cancel(); }))
{
    clock_.start();
}

LongTask::~LongTask() = default;

void LongTask::show_dialog(int done)
{
    dialog_ = std::make_unique<QProgressDialog>(label_, QStringLiteral("취소"), 0, total_, window_);
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setMinimumDuration(0);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setValue(done);
    dialog_->show();
}

void LongTask::cancel()
{
    cancelled_ = true;
    if (dialog_)
        dialog_->cancel();
    if (loop_)
        loop_->quit();
}

bool LongTask::step(int done)
{
    if (cancelled_)
        return false;
    const qint64 now = clock_.elapsed();
    if (!dialog_ && now >= delay_ms_ && done < total_)
        show_dialog(done);
    if (dialog_) {
        // A window-modal progress dialog processes events as its value changes.
        dialog_->setValue(done);
        QCoreApplication::processEvents();
        cancelled_ = dialog_->wasCanceled();
    } else if (now - last_events_ms_ >= EVENTS_EVERY_MS) {
        last_events_ms_ = now;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return !cancelled_;
}

bool LongTask::wait(const JobBase &job, int done)
{
    if (cancelled_)
        return false;
    if (dialog_) {
        dialog_->setValue(done);
        cancelled_ = dialog_->wasCanceled();
    }
    QEventLoop loop;
    loop_ = &loop;
    job.when_done(&loop, [&loop] { loop.quit(); });
    QTimer due;
    due.setSingleShot(true);
    QObject::connect(&due, &QTimer::timeout, &loop, &QEventLoop::quit);
    while (!cancelled_ && !job.done()) {
        if (!dialog_) {
            const qint64 left = delay_ms_ - clock_.elapsed();
            if (left <= 0 && done < total_) {
                show_dialog(done);
            } else {
                if (left > 0)
                    due.start(static_cast<int>(left));
                // Until the dialog shows, input waits for the job: the window repaints and
                // answers, and nothing the user does reaches it half-way through the job.
                loop.exec(QEventLoop::ExcludeUserInputEvents);
                due.stop();
                continue;
            }
        }
        // The button signals; a cancel by other means (the dialog's cancel slot) is looked for.
        QMetaObject::Connection pressed =
            QObject::connect(dialog_.get(), &QProgressDialog::canceled, &loop, &QEventLoop::quit);
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &loop, [this, &loop] {
            if (dialog_->wasCanceled())
                loop.quit();
        });
        look.start(CANCEL_LOOK_MS);
        if (!cancelled_ && !dialog_->wasCanceled())
            loop.exec();
        QObject::disconnect(pressed);
        cancelled_ = cancelled_ || dialog_->wasCanceled();
    }
    loop_ = nullptr;
    if (cancelled_)
        job.cancel();
    return !cancelled_;
}
