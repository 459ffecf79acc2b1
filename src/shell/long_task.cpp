#include "shell/long_task.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace
{

// How often the window gets to repaint while no dialog is shown.
constexpr qint64 EVENTS_EVERY_MS = 100;

} // namespace

LongTask::LongTask(QWidget *window, const QString &label, int total, int delay_ms)
    : window_(window), label_(label), total_(total), delay_ms_(delay_ms)
{
    clock_.start();
}

LongTask::~LongTask() = default;

bool LongTask::step(int done)
{
    if (cancelled_)
        return false;
    const qint64 now = clock_.elapsed();
    if (!dialog_ && now >= delay_ms_ && done < total_) {
        dialog_ =
            std::make_unique<QProgressDialog>(label_, QStringLiteral("취소"), 0, total_, window_);
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setMinimumDuration(0);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setValue(done);
        dialog_->show();
    }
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
