#include "helper/pixel_mappings.h"

#include "protocol/error.h"

#include <cerrno>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace helper
{

MappedPixels::~MappedPixels()
{
    ::munmap(data_, bytes_);
}

std::shared_ptr<MappedPixels> PixelMappings::map(const protocol::Descriptor &fd, size_t bytes)
{
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_size <= 0 ||
        static_cast<unsigned long long>(st.st_size) < bytes)
        throw pdf::Error("the memory for the page's pixels is too small");
    const auto size = static_cast<size_t>(st.st_size);
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        const auto it = mapped_.find(st.st_ino);
        if (it != mapped_.end() && it->second.device == st.st_dev &&
            it->second.pixels->bytes() == size) {
            it->second.used = ++uses_;
            return it->second.pixels;
        }
    }
    // Room is made first: what is mapped counts against the helper's memory ceiling. Should
    // that still leave too little, every mapping is let go and the mapping tried again.
    unmap_until(MOST_BYTES > size ? MOST_BYTES - size : 0);
    void *at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (at == MAP_FAILED && errno == ENOMEM) {
        unmap_until(0);
        at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    }
    if (at == MAP_FAILED)
        throw pdf::Error("cannot map the memory for the page's pixels");
    // The pages to be written are mapped in one call rather than one fault each. Kernels
    // before 5.14 do not know the advice, and fault them in as they are written.
    ::madvise(at, bytes, MADV_POPULATE_WRITE);
    auto pixels = std::make_shared<MappedPixels>(static_cast<unsigned char *>(at), size);
    std::shared_ptr<MappedPixels> replaced;
    const std::lock_guard<std::mutex> hold(mutex_);
    if (const auto it = mapped_.find(st.st_ino); it != mapped_.end())
        replaced = take_out(it);
    mapped_[st.st_ino] = {static_cast<uint64_t>(st.st_dev), pixels, ++uses_};
    bytes_ += size;
    return pixels;
}

std::shared_ptr<MappedPixels> PixelMappings::take_out(std::map<uint64_t, Entry>::iterator it)
{
    bytes_ -= it->second.pixels->bytes();
    std::shared_ptr<MappedPixels> pixels = std::move(it->second.pixels);
    mapped_.erase(it);
    return pixels;
}

void PixelMappings::unmap_until(size_t most)
{
    // Unmapped outside the lock, once no drawing holds them.
    std::vector<std::shared_ptr<MappedPixels>> dropped;
    const std::lock_guard<std::mutex> hold(mutex_);
    while (bytes_ > most && !mapped_.empty()) {
        auto oldest = mapped_.begin();
        for (auto it = mapped_.begin(); it != mapped_.end(); ++it) {
            if (it->second.used < oldest->second.used)
                oldest = it;
        }
        dropped.push_back(take_out(oldest));
    }
}

void PixelMappings::let_go(uint64_t key)
{
    std::shared_ptr<MappedPixels> dropped;
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto it = mapped_.find(key);
    if (it != mapped_.end())
        dropped = take_out(it);
}

} // namespace helper
