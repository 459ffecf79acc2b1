/*
 * Keeps a job's outcome in shared state and tells the waiting side when it ends. The flags and the
 * error are under the mutex; on_done and context are not, so cancel and when_done belong on the
 * thread where gui_inbox delivers.
 */
#include "view/job.h"

bool JobBase::done() const
{
    const std::lock_guard<std::mutex> hold(state_->mutex);
    return state_->done;
}

bool JobBase::failed() const
{
    const std::lock_guard<std::mutex> hold(state_->mutex);
    return state_->done && state_->failed;
}

bool JobBase::cancelled() const
{
    const std::lock_guard<std::mutex> hold(state_->mutex);
    return state_->done && state_->cancelled;
}

QString JobBase::error() const
{
    const std::lock_guard<std::mutex> hold(state_->mutex);
    return state_->failed ? QString::fromStdString(state_->error) : QString();
}

void JobBase::cancel() const
{
    state_->cancel.abort();
    state_->on_done = nullptr;
    state_->context = nullptr;
}

void JobBase::when_done(QObject *context, std::function<void()> done) const
{
    state_->context = context;
    state_->on_done = std::move(done);
    // For a job already ended the callback runs here. The exchange empties on_done, so the
    // delivery posted by ended finds nothing and the callback runs once.
    if (this->done()) {
        auto run = std::exchange(state_->on_done, nullptr);
        if (run && state_->context)
            run();
    }
}

void JobBase::fail(const std::exception &e) const
{
    {
        const std::lock_guard<std::mutex> hold(state_->mutex);
        state_->done = true;
        state_->failed = true;
        // A cancelled job counts as failed too.
        state_->cancelled = dynamic_cast<const pdf::Cancelled *>(&e) != nullptr;
        state_->error = e.what();
    }
    ended();
}

void JobBase::ended() const
{
    gui_inbox::post([state = state_] {
        auto run = std::exchange(state->on_done, nullptr);
        if (run && state->context)
            run();
    });
}
