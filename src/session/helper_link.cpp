/*
 * Gives each helper two threads: a writer that drains the queue send() fills, and a reader that
 * passes on what arrives until the channel ends. The queue and stopping_ are shared under mutex_.
 * Once stopping_ is set, messages still queued are dropped, and a reader that finds it set reports
 * no loss.
 */
#include "session/helper_link.h"

#include <atomic>
#include <csignal>

namespace
{

std::atomic<int> helpers{0};

} // namespace

HelperLink::HelperLink(std::unique_ptr<HelperProcess> process, Events events)
    : process_(std::move(process)), events_(std::move(events))
{
    ++helpers;
    // Started last, with the other members built: events may fire before the constructor returns.
    writer_ = std::thread([this] { write_loop(); });
    reader_ = std::thread([this] { read_loop(); });
}

HelperLink::~HelperLink()
{
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        // Set before the shutdown below, or the reader would report a deliberate end as a loss.
        stopping_ = true;
    }
    wake_.notify_all();
    // The reader wakes at the socket's end; the helper goes, whatever it was doing.
    process_->channel().shut_down();
    process_->signal(SIGKILL);
    writer_.join();
    // An event handler must not destroy the link: the reader would be joining itself.
    reader_.join();
    --helpers;
}

int HelperLink::running()
{
    return helpers;
}

void HelperLink::send(protocol::Kind kind, uint64_t id, std::vector<unsigned char> body,
                      protocol::Descriptor descriptor)
{
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (stopping_)
            return;
        outgoing_.push_back({kind, id, std::move(body), std::move(descriptor)});
    }
    wake_.notify_one();
}

void HelperLink::kill()
{
    process_->signal(SIGKILL);
}

void HelperLink::write_loop()
{
    for (;;) {
        Outgoing next;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !outgoing_.empty(); });
            if (stopping_)
                return;
            // Moved out so that the send below, which may block, runs without the mutex.
            next = std::move(outgoing_.front());
            outgoing_.pop_front();
        }
        // A helper that is gone is the reader's to report.
        if (!process_->channel().send(next.kind, next.id, next.body, next.descriptor.get()))
            return;
    }
}

void HelperLink::read_loop()
{
    std::string why = "the helper ended";
    try {
        while (std::optional<protocol::Message> message = process_->channel().receive())
            events_.received(*message);
    } catch (const protocol::Malformed &e) {
        why = std::string("the helper broke the protocol: ") + e.what();
        process_->signal(SIGKILL);
    }
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (stopping_)
            return; // let go of on purpose
    }
    // The mutex is free again here, so the handler may call send().
    events_.lost(why);
}
