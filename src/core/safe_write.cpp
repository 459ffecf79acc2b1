/*
 * Writes files by filling a temporary one in the target folder and renaming it over the final
 * name. Folder holds the directory descriptor that each lookup, creation and rename is relative
 * to; Folder::write examines what stands under the name, lets Temp create the new file, hands its
 * descriptor to the fill callback and then commits. Failures travel as exceptions, and Temp's
 * destructor removes the file unless commit() finished. chosen() and copy_file() are built on top
 * of that path.
 */
#include "core/safe_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safe_write
{

namespace
{

// Only name collisions use up these attempts; any other error ends the search at once.
constexpr int TEMP_ATTEMPTS = 100;
constexpr size_t COPY_CHUNK = 1 << 20;
// Enough of the final name to tell whose temporary a left-over file was, short enough that
// only the final rename can meet the file system's limit on a name's length.
constexpr qsizetype TEMP_NAME_CHARS = 40;

QString system_text(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

[[noreturn]] void fail(const QString &path, const QString &reason)
{
    throw Error(QStringLiteral("%1: %2").arg(path, reason).toStdString());
}

[[noreturn]] void fail(const QString &path, int err)
{
    fail(path, system_text(err));
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// The cleaning is textual: "a/../b" becomes "b" without looking at whether "a" is a link. It also
// drops a trailing slash, which make() relies on to get a non-empty file name.
QString absolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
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

// A new, empty file beside name in folder_fd, removed again unless committed.
class Temp
{
  public:
    Temp(int folder_fd, const QString &name, const QString &reported_as, mode_t mode)
        : folder_fd_(folder_fd), name_(native(name)), reported_as_(reported_as)
    {
        // The cut counts UTF-16 units, so it can fall inside a surrogate pair; the leftover half
        // is dropped because it could not be encoded as a file name.
        QString base = name.left(TEMP_NAME_CHARS);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
        for (int attempt = 0; attempt < TEMP_ATTEMPTS; ++attempt) {
            // A random 32-bit number as eight hex digits, zero-padded: 255 gives "000000ff".
            const QString tag = QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8,
                                                         16, QLatin1Char('0'));
            temp_ = native(QStringLiteral(".%1.%2.part").arg(base, tag));
            fd_ = ::openat(folder_fd_, temp_.constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            // Both fail() calls below happen with no file created. That matters because a
            // constructor that throws does not get its destructor run.
            if (fd_ >= 0)
                return;
            if (errno != EEXIST)
                fail(reported_as_, errno);
        }
        fail(reported_as_, EEXIST);
    }
    Temp(const Temp &) = delete;
    Temp &operator=(const Temp &) = delete;
    ~Temp()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!committed_)
            ::unlinkat(folder_fd_, temp_.constData(), 0);
    }

    int fd() const { return fd_; }

    void commit(bool replaces)
    {
        // Must come before the close, since it needs the open descriptor.
        if (replaces && ::fsync(fd_) != 0)
            fail(reported_as_, errno);
        // Closing can still report a write error, so it is checked before the rename. fd_ is
        // cleared first, whatever the result, so that the destructor does not close the same
        // number twice.
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0)
            fail(reported_as_, errno);
        // Both names are relative to the same folder, so the rename stays within one directory and
        // swaps the name in one step. committed_ is set only afterwards: a failure up to here
        // leaves the destructor to unlink the temporary.
        if (::renameat(folder_fd_, temp_.constData(), folder_fd_, name_.constData()) != 0)
            fail(reported_as_, errno);
        committed_ = true;
    }

  private:
    // Borrowed from the Folder, which must outlive this object: the destructor still unlinks
    // through it.
    int folder_fd_;
    QByteArray name_;
    QString reported_as_;
    QByteArray temp_;
    int fd_ = -1;
    bool committed_ = false;
};

// The whole chain of folders up to path, without error for those already there.
void make_folders(const QString &path)
{
    std::error_code error;
    std::filesystem::create_directories(native(path).toStdString(), error);
    if (error)
        fail(path, QString::fromLocal8Bit(error.message().c_str()));
}

bool writable_by_others(mode_t mode)
{
    return mode & (S_IWGRP | S_IWOTH);
}

void refuse_if_same(const struct stat &original, const QString &destination)
{
    struct stat there = {};
    // stat() follows links, so a link to the original counts as the original. A destination that
    // does not exist yet passes.
    if (::stat(native(destination).constData(), &there) == 0 && there.st_dev == original.st_dev &&
        there.st_ino == original.st_ino)
        fail(destination, QStringLiteral("원본과 같은 파일이므로 덮어쓰지 않습니다."));
}

} // namespace

void write_all(int fd, QByteArrayView bytes)
{
    const char *data = bytes.data();
    auto size = static_cast<size_t>(bytes.size());
    while (size > 0) {
        // A write may take fewer bytes than offered: if 300000 of 1048576 are accepted, the next
        // round offers the remaining 748576. An interrupted call is simply repeated.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category());
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

Folder Folder::open(const QString &path)
{
    const QString folder = absolute(path);
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(folder, errno);
    return Folder(fd, folder);
}

Folder Folder::open_generated(const QString &path)
{
    return make(path, 0777, Owner::not_shared_by_a_stranger);
}

Folder Folder::open_private(const QString &path)
{
    return make(path, 0700, Owner::mine_alone);
}

Folder Folder::make(const QString &path, mode_t mode, Owner rule)
{
    const QString folder = absolute(path);
    const QFileInfo info(folder);
    // The parents are where the user or the platform put them, links and all.
    make_folders(info.path());
    const Folder parent = open(info.path());
    const QByteArray name = native(info.fileName());
    // An existing entry is accepted for now; the open and the checks below decide whether it may
    // be used.
    if (::mkdirat(parent.fd_, name.constData(), mode) != 0 && errno != EEXIST)
        fail(folder, errno);

    const int fd =
        ::openat(parent.fd_, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved because fstatat() overwrites errno. The extra look only picks a clearer message;
        // without a match the original error is reported.
        const int error = errno;
        struct stat there = {};
        if (::fstatat(parent.fd_, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(there.st_mode))
                fail(folder, QStringLiteral("심볼릭 링크이므로 폴더로 사용하지 않습니다."));
            if (!S_ISDIR(there.st_mode))
                fail(folder, QStringLiteral("폴더가 아닌 파일이 있어 폴더로 사용할 수 없습니다."));
        }
        fail(folder, error);
    }
    // Takes ownership of fd at once, so that the failures below close it.
    Folder result(fd, folder);
    // What was looked at is what gets used: the checks run on the opened folder itself.
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        fail(folder, errno);
    // For example, a folder of another user with mode 0755 passes the looser rule, but 0775 does
    // not (0775 & 0022 is 0020). One's own 0775 folder passes the looser rule and fails
    // mine_alone.
    const bool mine = st.st_uid == ::geteuid();
    if (rule == Owner::mine_alone) {
        if (!mine)
            fail(folder, QStringLiteral("소유자가 현재 사용자가 아니므로 사용하지 않습니다."));
        if (writable_by_others(st.st_mode))
            fail(folder, QStringLiteral("다른 사용자도 쓸 수 있는 폴더이므로 사용하지 않습니다."));
    } else if (!mine && writable_by_others(st.st_mode)) {
        fail(folder, QStringLiteral("다른 사용자의 폴더이고 다른 사용자도 쓸 수 있으므로 "
                                    "사용하지 않습니다."));
    }
    return result;
}

// The source is left with -1, which its destructor skips, so the descriptor has one owner.
Folder::Folder(Folder &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_))
{
}

Folder::~Folder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString Folder::file_path(const QString &name) const
{
    // The root already ends in a slash; adding another would give "//name".
    return path_ == QLatin1String("/") ? path_ + name : path_ + QLatin1Char('/') + name;
}

bool Folder::contains(const QString &name) const
{
    struct stat info = {};
    return ::fstatat(fd_, native(name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

void Folder::write(const QString &name, const Fill &fill, mode_t mode) const
{
    const QByteArray target = native(name);
    const QString target_path = file_path(name);
    // Set only when a regular file is being replaced. It carries that file's mode and later tells
    // commit() whether to sync.
    std::optional<mode_t> kept;
    struct stat old = {};
    if (::fstatat(fd_, target.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(old.st_mode))
            fail(target_path, EISDIR);
        if (S_ISREG(old.st_mode)) {
            // The rename needs write permission on the folder only, so without this check a
            // read-only file would be replaced.
            if (::faccessat(fd_, target.constData(), W_OK, 0) != 0)
                fail(target_path, errno);
            kept = static_cast<mode_t>(old.st_mode & 07777);
        } else if (!S_ISLNK(old.st_mode)) {
            fail(target_path, QStringLiteral("일반 파일이 아니어서 덮어쓸 수 없습니다."));
        }
        // A symbolic link is replaced by the new file, never opened.
    } else if (errno != ENOENT) {
        fail(target_path, errno);
    }

    Temp temp(fd_, name, target_path, mode);
    // The mode given at creation is reduced by the umask; fchmod() is not, so the old bits are
    // restored exactly.
    if (kept && ::fchmod(temp.fd(), *kept) != 0)
        fail(target_path, errno);
    // Only std::system_error is turned into an Error naming the target. Other exceptions, such as
    // an Error that copy_file() raises about its source, pass through unchanged.
    try {
        fill(temp.fd());
    } catch (const std::system_error &e) {
        fail(target_path, system_text(e.code().value()));
    }
    temp.commit(kept.has_value());
}

void Folder::write(const QString &name, QByteArrayView bytes, mode_t mode) const
{
    write(
        name, [&](int fd) { write_all(fd, bytes); }, mode);
}

Chosen chosen(const QString &path)
{
    QString target = absolute(path);
    struct stat st = {};
    if (::stat(native(target).constData(), &st) == 0) {
        // With a null buffer realpath() allocates the result, which is freed here once decoded.
        char *real = ::realpath(native(target).constData(), nullptr);
        if (!real)
            fail(target, errno);
        target = QFile::decodeName(real);
        std::free(real);
    } else if (errno != ENOENT) {
        fail(target, errno);
    }
    // ENOENT: nothing there yet, or a link that leads nowhere, which is replaced.
    const QFileInfo info(target);
    return {Folder::open(info.path()), info.fileName()};
}

void refuse_same_file(const QString &original, const QString &destination)
{
    struct stat st = {};
    if (::stat(native(original).constData(), &st) == 0)
        refuse_if_same(st, destination);
}

void copy_file(const QString &source, int source_fd, const QString &destination)
{
    // Taken before reading, which may touch the access time.
    struct stat st = {};
    if (::fstat(source_fd, &st) != 0)
        fail(source, errno);
    refuse_if_same(st, destination);

    const Chosen out = chosen(destination);
    out.folder.write(out.name, [&](int fd) {
        std::vector<char> buffer(COPY_CHUNK);
        // At offsets of its own: the descriptor is shared with whoever else reads the file.
        for (off_t at = 0;;) {
            // Zero bytes means the end of the file; an interrupted read is retried at the same
            // offset.
            const ssize_t n = ::pread(source_fd, buffer.data(), buffer.size(), at);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail(source, errno);
            }
            if (n == 0)
                break;
            write_all(fd, QByteArrayView(buffer.data(), n));
            at += n;
        }
        // Size and modification time, to the nanosecond, are compared with those taken before the
        // first read. A difference throws inside the fill, so the destination stays as it was.
        struct stat after = {};
        if (::fstat(source_fd, &after) != 0)
            fail(source, errno);
        if (after.st_size != st.st_size || after.st_mtim.tv_sec != st.st_mtim.tv_sec ||
            after.st_mtim.tv_nsec != st.st_mtim.tv_nsec)
            fail(source, QStringLiteral("복사하는 동안 파일이 바뀌었습니다."));
        // Done after the last write, because writing would move the modification time again. The
        // source's mode also overrides the bits Folder::write kept from a replaced file.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::fchmod(fd, st.st_mode & 07777) != 0 || ::futimens(fd, times) != 0)
            throw std::system_error(errno, std::generic_category());
    });
}

} // namespace safe_write
