#pragma once

#include "protocol/channel.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace helper
{

// Memory the window shared for pixels, mapped here.
class MappedPixels
{
  public:
    MappedPixels(unsigned char *data, size_t bytes) : data_(data), bytes_(bytes) {}
    ~MappedPixels();
    MappedPixels(const MappedPixels &) = delete;
    MappedPixels &operator=(const MappedPixels &) = delete;
    unsigned char *data() const { return data_; }
    size_t bytes() const { return bytes_; }

  private:
    unsigned char *data_;
    size_t bytes_;
};

// The window lends the same memory again for later pages; it stays mapped until the window
// says it is gone, as a page of memory mapped anew costs a fault the first time it is written.
// Any thread.
class PixelMappings
{
  public:
    // The memory behind fd, mapped whole; throws pdf::Error when it holds fewer than bytes.
    std::shared_ptr<MappedPixels> map(const protocol::Descriptor &fd, size_t bytes);
    void let_go(uint64_t key);

    // A window that never says so still cannot make the helper keep more than this mapped.
    static constexpr size_t MOST_BYTES = 256u << 20;

  private:
    // Lets go of the longest unused mappings until at most most bytes stay mapped.
    void unmap_until(size_t most);

    struct Entry {
        uint64_t device = 0;
        std::shared_ptr<MappedPixels> pixels;
        uint64_t used = 0;
    };
    // Removes the entry, with the mutex held; the mapping it returns is to be let go outside
    // the lock, once no drawing holds it.
    std::shared_ptr<MappedPixels> take_out(std::map<uint64_t, Entry>::iterator it);

    std::mutex mutex_;
    std::map<uint64_t, Entry> mapped_; // by inode
    size_t bytes_ = 0;
    uint64_t uses_ = 0;
};

} // namespace helper
