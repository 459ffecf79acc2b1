#pragma once

#include "protocol/channel.h"

#include <chrono>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// Shared memory the helper draws a page's pixels into: made, sized and sealed here, so that the
// helper can neither shrink it under the window nor hand over memory of its own.
class SharedPixels
{
  public:
    explicit SharedPixels(size_t bytes);
    ~SharedPixels();
    SharedPixels(const SharedPixels &) = delete;
    SharedPixels &operator=(const SharedPixels &) = delete;

    unsigned char *data() const { return data_; }
    size_t capacity() const { return bytes_; }
    // The memory's inode: how the helper knows memory it has mapped before.
    uint64_t key() const { return key_; }
    // A descriptor of the memory for one request.
    protocol::Descriptor lend() const;

  private:
    size_t bytes_;
    uint64_t key_ = 0;
    protocol::Descriptor fd_;
    unsigned char *data_ = nullptr;
};

// Memory for pages' pixels, used again once the image that held it is let go. Memory mapped
// anew costs a fault a page the first time it is touched, in the helper that draws and here
// where it is painted: on a virtual machine that is most of a tile's time. The helper keeps its
// mappings too, until it is told the memory is gone. Any thread.
class PixelBuffers : public std::enable_shared_from_this<PixelBuffers>
{
  public:
    // Memory of at least bytes, back here once its last holder lets it go. Throws pdf::Error
    // when there is not enough.
    std::shared_ptr<SharedPixels> take(size_t bytes);
    // Memory let go since the last call, which the helper may stop mapping.
    std::vector<uint64_t> forgotten();
    // Lets go of memory unused for longer than idle: what a burst of work needed is not kept
    // once the reader has moved on.
    void let_go_unused_for(std::chrono::steady_clock::duration idle);

    // Free memory kept beyond this is let go, the longest unused first. A few pages of an
    // export at its scale fit, and a view's tiles at any zoom.
    static constexpr size_t KEEP_BYTES = 64u << 20;
    static constexpr std::chrono::seconds KEEP_UNUSED{3};

  private:
    using Clock = std::chrono::steady_clock;
    struct Free {
        std::unique_ptr<SharedPixels> pixels;
        Clock::time_point since;
    };
    void give_back(SharedPixels *pixels);
    // Called with the mutex held; the memory goes when dropped is.
    void let_go_oldest(std::vector<std::unique_ptr<SharedPixels>> &dropped);

    std::mutex mutex_;
    std::deque<Free> free_; // the longest unused first
    size_t free_bytes_ = 0;
    std::vector<uint64_t> forgotten_;
};
