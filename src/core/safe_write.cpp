#include "core/safe_write.h"

#include "core/file_names.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safe_write
{

namespace
{

constexpr int TEMP_ATTEMPTS = 100;
constexpr size_t COPY_CHUNK = 1 << 20;
// Enough of the final name to tell whose temporary a left-over file was, short enough that
// the temporary's name stays within the file system's limit.
constexpr qsizetype TEMP_NAME_CHARS = 40;

[[noreturn]] void fail(const QString &path, int err)
{
    throw Error(QStringLiteral("%1: %2")
                    .arg(path, QString::fromLocal8Bit(std::strerror(err)))
                    .toStdString());
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Where a write of a destination lands and which permission bits the result gets: an
// existing file is written through its links and keeps its bits, as an in-place write would.
struct Target {
    QString path;
    std::optional<mode_t> mode; // set when a file is there
    bool replaces() const { return mode.has_value(); }
};

Target resolve(const QString &destination)
{
    const QByteArray name = native(destination);
    struct stat st = {};
    if (::stat(name.constData(), &st) != 0) {
        if (errno == ENOENT) // nothing there yet, or a dangling link, which is replaced
            return {destination, std::nullopt};
        fail(destination, errno);
    }
    if (S_ISDIR(st.st_mode))
        fail(destination, EISDIR);
    if (!S_ISREG(st.st_mode))
        throw Error(QStringLiteral("%1: 일반 파일이 아니어서 덮어쓸 수 없습니다.")
                        .arg(destination)
                        .toStdString());
    if (::access(name.constData(), W_OK) != 0)
        fail(destination, errno);
    char *real = ::realpath(name.constData(), nullptr);
    if (!real)
        fail(destination, errno);
    Target target{QFile::decodeName(real), static_cast<mode_t>(st.st_mode & 07777)};
    std::free(real);
    return target;
}

// A new, empty file beside the target, removed again unless committed.
class Temp
{
  public:
    explicit Temp(const QString &target) : target_(target)
    {
        const QString folder = target.left(target.size() - file_names::name(target).size());
        QString base = file_names::name(target).left(TEMP_NAME_CHARS);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
        for (int attempt = 0; attempt < TEMP_ATTEMPTS; ++attempt) {
            const QString tag = QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8,
                                                         16, QLatin1Char('0'));
            path_ = QStringLiteral("%1.%2.%3.part").arg(folder, base, tag);
            // 0666 lets the user's umask decide a new file's bits, as for any new file.
            fd_ = ::open(native(path_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0)
                return;
            if (errno != EEXIST)
                fail(target, errno);
        }
        fail(target, EEXIST);
    }
    Temp(const Temp &) = delete;
    Temp &operator=(const Temp &) = delete;
    ~Temp()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!committed_)
            ::unlink(native(path_).constData());
    }

    int fd() const { return fd_; }
    const QString &path() const { return path_; }

    // Sets the bits and moves the file over the target in one step. When a file is being
    // replaced, the new data goes to disk first, so that not even a crash can lose both; a new
    // name has nothing to lose and skips that wait of several milliseconds a file.
    void commit(std::optional<mode_t> mode, bool replaces)
    {
        if (mode && ::fchmod(fd_, *mode) != 0)
            fail(target_, errno);
        if (replaces && ::fsync(fd_) != 0)
            fail(target_, errno);
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0)
            fail(target_, errno);
        if (::rename(native(path_).constData(), native(target_).constData()) != 0)
            fail(target_, errno);
        committed_ = true;
    }

  private:
    QString target_;
    QString path_;
    int fd_ = -1;
    bool committed_ = false;
};

void write_all(int fd, const char *data, size_t size, const QString &path)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(path, errno);
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

class Fd
{
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

} // namespace

void replace(const QString &destination, const std::function<void(const QString &temp)> &fill)
{
    const Target target = resolve(destination);
    Temp temp(target.path);
    fill(temp.path());
    temp.commit(target.mode, target.replaces());
}

void write_file(const QString &destination, QByteArrayView bytes)
{
    const Target target = resolve(destination);
    Temp temp(target.path);
    write_all(temp.fd(), bytes.data(), static_cast<size_t>(bytes.size()), destination);
    temp.commit(target.mode, target.replaces());
}

void copy_file(const QString &source, const QString &destination)
{
    Fd in(::open(native(source).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        fail(source, errno);
    // Taken before reading, which may touch the access time.
    struct stat st = {};
    if (::fstat(in.get(), &st) != 0)
        fail(source, errno);
    struct stat existing = {};
    if (::stat(native(destination).constData(), &existing) == 0 && existing.st_dev == st.st_dev &&
        existing.st_ino == st.st_ino)
        throw Error(QStringLiteral("%1: 원본과 같은 파일에는 복사할 수 없습니다.")
                        .arg(destination)
                        .toStdString());

    const Target target = resolve(destination);
    Temp temp(target.path);
    std::vector<char> buffer(COPY_CHUNK);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(source, errno);
        }
        if (n == 0)
            break;
        write_all(temp.fd(), buffer.data(), static_cast<size_t>(n), destination);
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(temp.fd(), times) != 0)
        fail(destination, errno);
    temp.commit(static_cast<mode_t>(st.st_mode & 07777), target.replaces());
}

bool same_file(const QString &a, const QString &b)
{
    struct stat sa = {};
    struct stat sb = {};
    return ::stat(native(a).constData(), &sa) == 0 && ::stat(native(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace safe_write
