/*
 * Opens a directory, keeps it by descriptor and writes files into it through a temporary name
 * followed by a rename. open_private() creates the folder if needed and accepts it only when it is
 * a real directory, owned by the current user and not writable by group or others; open() takes an
 * existing folder without those checks. The object owns the descriptor, and contains() and
 * write_file() work relative to it. Errors are thrown as std::runtime_error with a message for the
 * user.
 */
#include "core/secure_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

QString system_text(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void fail_write(const QString &path, int error)
{
    fail(QStringLiteral("파일을 쓸 수 없습니다: %1\n%2").arg(path, system_text(error)));
}

} // namespace

SecureFolder SecureFolder::open_private(const QString &path)
{
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QByteArray name = QFile::encodeName(folder);
    const QString parent = QFileInfo(folder).path();
    if (!QDir().mkpath(parent))
        fail(QStringLiteral("내보내기 폴더를 만들 수 없습니다: %1").arg(folder));
    // An existing entry is not an error here; the checks below decide whether it is acceptable.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        // Kept in a local because building the message may itself change errno.
        const int error = errno;
        fail(QStringLiteral("내보내기 폴더를 만들 수 없습니다: %1\n%2")
                 .arg(folder, system_text(error)));
    }

    struct stat link_info {
    };
    // lstat() describes a link itself rather than its target, so a link can be named as the
    // reason.
    if (::lstat(name.constData(), &link_info) != 0) {
        const int error = errno;
        fail(QStringLiteral("내보내기 폴더를 열 수 없습니다: %1\n%2")
                 .arg(folder, system_text(error)));
    }
    if (S_ISLNK(link_info.st_mode))
        fail(QStringLiteral("내보내기 폴더가 심볼릭 링크이므로 사용하지 않습니다: %1").arg(folder));
    if (!S_ISDIR(link_info.st_mode))
        fail(QStringLiteral("내보내기 폴더 자리에 폴더가 아닌 파일이 있습니다: %1").arg(folder));

    // What was looked at is what gets used: the checks below run on the opened folder itself.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The entry may have changed since lstat(), so the link and non-folder cases are told apart
    // once more, this time from the error code.
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            fail(QStringLiteral("내보내기 폴더가 심볼릭 링크이므로 사용하지 않습니다: %1")
                     .arg(folder));
        if (error == ENOTDIR)
            fail(
                QStringLiteral("내보내기 폴더 자리에 폴더가 아닌 파일이 있습니다: %1").arg(folder));
        fail(QStringLiteral("내보내기 폴더를 열 수 없습니다: %1\n%2")
                 .arg(folder, system_text(error)));
    }
    // From here on the object closes fd if a check throws.
    SecureFolder result(fd, folder);
    struct stat info {
    };
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        fail(QStringLiteral("내보내기 폴더를 열 수 없습니다: %1\n%2")
                 .arg(folder, system_text(error)));
    }
    if (info.st_uid != ::geteuid())
        fail(QStringLiteral("내보내기 폴더의 소유자가 현재 사용자가 아니므로 사용하지 않습니다: %1")
                 .arg(folder));
    // Mode 0755 passes, since 0755 & 0022 is 0; 0775 leaves 0020 and is refused.
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        fail(QStringLiteral("다른 사용자가 쓸 수 있는 내보내기 폴더이므로 사용하지 않습니다: %1")
                 .arg(folder));
    return result;
}

SecureFolder SecureFolder::open(const QString &path)
{
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Without O_NOFOLLOW, a link to a folder is followed.
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        fail(QStringLiteral("폴더를 열 수 없습니다: %1\n%2").arg(folder, system_text(error)));
    }
    return SecureFolder(fd, folder);
}

// The moved-from object keeps -1, so only one destructor closes the descriptor.
SecureFolder::SecureFolder(SecureFolder &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_))
{
}

SecureFolder::~SecureFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString SecureFolder::file_path(const QString &name) const
{
    // A cleaned path ends in a slash only for the root, which needs no second one.
    return path_ == QLatin1String("/") ? path_ + name : path_ + QLatin1Char('/') + name;
}

bool SecureFolder::contains(const QString &name) const
{
    struct stat info {
    };
    return ::fstatat(fd_, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// Order matters: create the temporary, set its mode, fill, sync, close, rename. Until the rename
// the file under name is untouched, and each failure removes the temporary before throwing.
void SecureFolder::write_file(const QString &name, const std::function<void(int fd)> &write,
                              mode_t mode) const
{
    const QByteArray target = QFile::encodeName(name);
    const QString target_path = file_path(name);

    // A short name of its own, so that only the final rename can meet a name length limit.
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        // A 64-bit number takes at most 13 digits in base 36, so the name has at most 27
        // characters.
        temp = ".velunor-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) +
               ".part";
        fd = ::openat(fd_, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      mode);
        const int error = errno;
        // Only a collision is retried, up to attempt 100; other errors end the loop immediately.
        if (fd < 0 && (error != EEXIST || attempt >= 100))
            fail_write(target_path, error);
    }

    auto discard = [&] {
        ::close(fd);
        ::unlinkat(fd_, temp.constData(), 0);
    };
    try {
        struct stat old {
        };
        // A replaced regular file passes its permission bits on. The link itself is examined, not
        // its target, so a link under the name leaves the creation mode in place.
        if (::fstatat(fd_, target.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(old.st_mode))
            ::fchmod(fd, old.st_mode & 0777);
        write(fd);
        // The data reaches the disk before the rename makes it visible under the final name.
        if (::fsync(fd) != 0) {
            const int error = errno;
            fail_write(target_path, error);
        }
    } catch (...) {
        discard();
        throw;
    }
    // discard() is not used from here on, because it would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlinkat(fd_, temp.constData(), 0);
        fail_write(target_path, error);
    }
    if (::renameat(fd_, temp.constData(), fd_, target.constData()) != 0) {
        const int error = errno;
        ::unlinkat(fd_, temp.constData(), 0);
        fail_write(target_path, error);
    }
}
