#include "session/pixel_buffers.h"

#include "protocol/error.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr size_t GRAIN = 64u << 10;
// Memory more than this many times larger than asked for is not used for it: it would keep
// pages of memory no one needs.
constexpr size_t MOST_SPARE_TIMES = 2;

// Memory is made in sizes a power of two apart, so that the tiles of a zoom that grows step by
// step fit in the memory of the steps before. Only the pages written are ever taken: the rest
// costs addresses, not memory.
size_t size_for(size_t bytes)
{
    size_t size = GRAIN;
    while (size < bytes)
        size *= 2;
    return size;
}

// A limit on the size of files the process writes (ulimit -f) is meant for the reader's files,
// yet binds shared memory too, and going past it would end the window: it is lifted for the
// sizing, as far as the hard limit allows.
bool size_to(int fd, size_t bytes)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    if (limit.rlim_cur == RLIM_INFINITY || bytes <= limit.rlim_cur)
        return ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    if (limit.rlim_max != RLIM_INFINITY && bytes > limit.rlim_max)
        return false;
    static std::mutex lifting;
    const std::lock_guard<std::mutex> hold(lifting);
    rlimit lifted = limit;
    lifted.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_FSIZE, &lifted) != 0)
        return false;
    const bool sized = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return sized;
}

} // namespace

SharedPixels::SharedPixels(size_t bytes) : bytes_(bytes)
{
    fd_.reset(::memfd_create("velunor-page", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    struct stat st {};
    if (!fd_ || !size_to(fd_.get(), bytes) ||
        ::fcntl(fd_.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0 ||
        ::fstat(fd_.get(), &st) != 0)
        throw pdf::Error("not enough memory for the page");
    key_ = st.st_ino;
    void *at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), 0);
    if (at == MAP_FAILED)
        throw pdf::Error("not enough memory for the page");
    data_ = static_cast<unsigned char *>(at);
}

SharedPixels::~SharedPixels()
{
    ::munmap(data_, bytes_);
}

protocol::Descriptor SharedPixels::lend() const
{
    return protocol::Descriptor(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
}

std::shared_ptr<SharedPixels> PixelBuffers::take(size_t bytes)
{
    std::unique_ptr<SharedPixels> found;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        auto best = free_.end();
        for (auto it = free_.begin(); it != free_.end(); ++it) {
            const size_t capacity = it->pixels->capacity();
            if (capacity >= bytes && capacity <= std::max(GRAIN, bytes * MOST_SPARE_TIMES) &&
                (best == free_.end() || capacity < best->pixels->capacity()))
                best = it;
        }
        if (best != free_.end()) {
            found = std::move(best->pixels);
            free_.erase(best);
            free_bytes_ -= found->capacity();
        }
    }
    if (!found)
        found = std::make_unique<SharedPixels>(size_for(bytes));
    return std::shared_ptr<SharedPixels>(
        found.release(), [weak = weak_from_this()](SharedPixels *pixels) {
            if (const auto buffers = weak.lock())
                buffers->give_back(pixels);
            else
                delete pixels;
        });
}

std::vector<uint64_t> PixelBuffers::forgotten()
{
    const std::lock_guard<std::mutex> hold(mutex_);
    return std::exchange(forgotten_, {});
}

void PixelBuffers::let_go_oldest(std::vector<std::unique_ptr<SharedPixels>> &dropped)
{
    free_bytes_ -= free_.front().pixels->capacity();
    forgotten_.push_back(free_.front().pixels->key());
    dropped.push_back(std::move(free_.front().pixels));
    free_.pop_front();
}

void PixelBuffers::give_back(SharedPixels *pixels)
{
    std::vector<std::unique_ptr<SharedPixels>> dropped;
    const std::lock_guard<std::mutex> hold(mutex_);
    free_.push_back({std::unique_ptr<SharedPixels>(pixels), Clock::now()});
    free_bytes_ += pixels->capacity();
    while (free_bytes_ > KEEP_BYTES)
        let_go_oldest(dropped);
}

void PixelBuffers::let_go_unused_for(std::chrono::steady_clock::duration idle)
{
    std::vector<std::unique_ptr<SharedPixels>> dropped;
    const auto before = Clock::now() - idle;
    const std::lock_guard<std::mutex> hold(mutex_);
    while (!free_.empty() && free_.front().since <= before)
        let_go_oldest(dropped);
}
