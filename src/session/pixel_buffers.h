#pragma once

#include "protocol/channel.h"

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

    // Free memory kept beyond this is let go, the longest unused first.
    static constexpr size_t KEEP_BYTES = 32u << 20;

  private:
    void give_back(SharedPixels *pixels);

    std::mutex mutex_;
    std::deque<std::unique_ptr<SharedPixels>> free_; // the longest unused first
    size_t free_bytes_ = 0;
    std::vector<uint64_t> forgotten_;
};
