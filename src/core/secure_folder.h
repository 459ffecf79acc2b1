#pragma once

#include <QString>

#include <functional>
#include <stdexcept>

#include <sys/types.h>

// A folder held open by descriptor, so that files are written into the folder that was checked
// and never through a symbolic link planted under their names. Errors are std::runtime_error
// with a user-facing message in UTF-8.
class SecureFolder
{
  public:
    // The folder at path, created with mode 0700 (its missing parents as usual) when absent.
    // A folder that exists is used only when it is a real folder, owned by the current user and
    // not writable by anyone else.
    static SecureFolder open_private(const QString &path);
    // An existing folder as the user chose it; symbolic links on the way are followed.
    static SecureFolder open(const QString &path);

    SecureFolder(SecureFolder &&other) noexcept;
    SecureFolder &operator=(SecureFolder &&) = delete;
    ~SecureFolder();

    const QString &path() const { return path_; }
    QString file_path(const QString &name) const;
    // Whether anything stands under name, a symbolic link or a folder included.
    bool contains(const QString &name) const;

    // Writes the file name: write fills a new file created beside it under a unique name, which
    // then replaces whatever stood under name (a symbolic link is replaced, not followed). When
    // write or anything else fails, the new file is removed and name is left as it was.
    // mode is that of a new file, before the umask; a replaced regular file keeps its own.
    void write_file(const QString &name, const std::function<void(int fd)> &write,
                    mode_t mode = 0666) const;

  private:
    SecureFolder(int fd, const QString &path) : fd_(fd), path_(path) {}

    int fd_ = -1;
    QString path_;
};
