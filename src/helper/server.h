#pragma once

#include "helper/pixel_mappings.h"
#include "pdf/threads.h"
#include "protocol/channel.h"
#include "protocol/work_queue.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pdf
{
class Document;
}

namespace helper
{

// The helper's side of the protocol: one document, opened from the descriptor the window hands
// over. Everything that touches the document runs on its own thread; recorded pages are drawn
// on a pool, one thread a core. Each request is answered once, when its work ends; a request
// the window cancels stops as soon as MuPDF looks.
class Server
{
  public:
    Server(protocol::Channel &channel, int drawing_threads);
    // Drops the work not started and waits for the work running.
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Serves requests until the window closes its end. Throws Malformed for a request that
    // breaks the protocol.
    void run();

  private:
    struct Slot;
    void handle(protocol::Message &message);
    template <class Request, class Work>
    void on_document(uint64_t id, protocol::Urgency urgency, const Request &request, Work work);
    template <class Work>
    void on_recording(uint64_t id, protocol::Urgency urgency, int page,
                      const std::string &failure_prefix, Work work);
    void draw(uint64_t id, protocol::Urgency urgency, const protocol::Draw &request,
              protocol::Descriptor pixels);
    void post(protocol::Urgency urgency, std::function<void()> work);
    std::shared_ptr<pdf::Cancel> track(uint64_t id);
    void untrack(uint64_t id);
    void cancel(uint64_t id);
    template <class T> void answer(uint64_t id, const T &value);
    void fail(uint64_t id, const std::exception &e);
    void started(uint64_t id);
    static void report_sizes(Slot &slot, protocol::Channel &channel, bool at_once);
    static protocol::Layout layout_of(Slot &slot);
    void read_sizes_slice();

    protocol::Channel &channel_;
    std::shared_ptr<Slot> slot_;
    // Declared before the threads, so that work still running can reach them while they join.
    std::mutex jobs_mutex_;
    std::unordered_map<uint64_t, std::shared_ptr<pdf::Cancel>> jobs_;
    // Stops the page being recorded ahead, while it may still be.
    std::shared_ptr<pdf::Cancel> ahead_;
    PixelMappings pixels_;
    // The pool outlives the document's thread, whose work hands pages to it.
    protocol::WorkQueue pool_;
    protocol::WorkQueue document_thread_{1};
};

} // namespace helper
