#include "session/job.h"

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
    state_->aborted.store(true, std::memory_order_relaxed);
    state_->subscribers.clear();
    if (const auto stop = std::exchange(state_->stop, nullptr))
        stop();
}

void JobBase::when_done(QObject *context, std::function<void()> done) const
{
    state_->subscribers.push_back({context, std::move(done)});
    // Told on a later turn, as a job that ends later is: the caller never has its callback run
    // half-way through its own code.
    if (this->done())
        gui_inbox::post([state = state_] { deliver(state); });
}

void JobBase::fail(const std::exception &e) const
{
    {
        const std::lock_guard<std::mutex> hold(state_->mutex);
        state_->done = true;
        state_->failed = true;
        state_->cancelled = dynamic_cast<const pdf::Cancelled *>(&e) != nullptr;
        state_->error = e.what();
    }
    ended();
}

void JobBase::ended() const
{
    gui_inbox::post([state = state_] { deliver(state); });
}

void JobBase::deliver(const std::shared_ptr<State> &state)
{
    // A callback may ask for more, or cancel: it changes the list, not this turn's copy.
    const std::vector<Subscriber> now = std::exchange(state->subscribers, {});
    for (const Subscriber &s : now) {
        if (s.context)
            s.done();
    }
}

JobBase::State::~State()
{
    if (!subscribers.empty())
        gui_inbox::post([gone = std::move(subscribers)] {});
}
