#include "shell/file_watch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace
{

FileWatch::Stamp stamp(const struct stat &st)
{
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
            static_cast<long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

} // namespace

std::optional<FileWatch::Stamp> FileWatch::stamp_of(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return stamp(st);
}

std::optional<FileWatch::Stamp> FileWatch::stamp_of(int fd)
{
    struct stat st = {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return stamp(st);
}

FileWatch::FileWatch(QObject *parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &FileWatch::look);
    // The folder too: a file replaced by a rename, or deleted and made again, is another file,
    // which a watch of the old one does not see.
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &FileWatch::noticed);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &FileWatch::noticed);
}

void FileWatch::watch(const QString &path, std::optional<Stamp> shown)
{
    stop();
    path_ = path;
    shown_ = shown;
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo(folder).isDir())
        watcher_.addPath(folder);
    // A change between the opening and this watch is seen at once.
    noticed();
}

void FileWatch::stop()
{
    timer_.stop();
    if (!watcher_.files().isEmpty())
        watcher_.removePaths(watcher_.files());
    if (!watcher_.directories().isEmpty())
        watcher_.removePaths(watcher_.directories());
    path_.clear();
    shown_.reset();
    seen_.reset();
    changing_since_.reset();
    unread_.reset();
    watched_.reset();
    gone_ = false;
}

void FileWatch::could_not_read()
{
    timer_.start(retry);
}

void FileWatch::noticed()
{
    if (path_.isEmpty())
        return;
    const std::optional<Stamp> now = stamp_of(path_);
    if (!now) {
        timer_.stop();
        seen_.reset();
        changing_since_.reset();
        if (!std::exchange(gone_, true))
            emit gone();
        return;
    }
    gone_ = false;
    // A new file under the name is watched anew: the old one may live on, held open.
    const std::pair file{now->device, now->inode};
    if (watched_ != file || !watcher_.files().contains(path_)) {
        if (watcher_.files().contains(path_))
            watcher_.removePath(path_);
        watcher_.addPath(path_);
        watched_ = file;
    }
    if (now == shown_ || now == unread_) {
        // Changes of other files in the folder, or a change undone.
        if (now == shown_)
            changing_since_.reset();
        return;
    }
    const auto clock = std::chrono::steady_clock::now();
    if (!changing_since_)
        changing_since_ = clock;
    seen_ = now;
    // A file that keeps changing is looked at once give_up has passed, whatever its writer does.
    const auto waited = clock - *changing_since_;
    if (waited + settle < give_up || !timer_.isActive())
        timer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::min<std::chrono::steady_clock::duration>(settle, std::max(
                give_up - waited, std::chrono::steady_clock::duration::zero()))));
}

void FileWatch::look()
{
    if (path_.isEmpty())
        return;
    const std::optional<Stamp> now = stamp_of(path_);
    if (!now) {
        noticed();
        return;
    }
    if (now == shown_ || now == unread_) {
        changing_since_.reset();
        return;
    }
    const bool rested = now == seen_;
    const bool waited_enough =
        changing_since_ && std::chrono::steady_clock::now() - *changing_since_ >= give_up;
    if (rested || waited_enough) {
        told(*now);
        return;
    }
    seen_ = now;
    if (!changing_since_)
        changing_since_ = std::chrono::steady_clock::now();
    timer_.start(settle);
}

void FileWatch::told(const Stamp &stamp)
{
    changing_since_.reset();
    seen_.reset();
    unread_ = stamp;
    emit changed();
}
