#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <stdexcept>

#include <sys/types.h>

// Writing files so that a failure never leaves a half-written file under the final name, never
// destroys the file that was there before, and never writes where a planted link points.
//
// Every file the program writes goes through Folder::write, with one link policy:
// - The file is written into a folder held open by descriptor: a new file beside the final name
//   (created with O_EXCL | O_NOFOLLOW) is filled and then renamed over the name in one step.
//   Whatever stands under the name, a symbolic link included, is replaced itself; its target is
//   never opened. So a name the program makes up (numbered page images, drag-out exports) is
//   never written through a link, and a folder the program makes up is opened without following
//   a link and checked for who else may write in it (open_generated, open_private).
// - A name the user chose in a save dialog may be a link the user meant. As editors do on Save
//   As, chosen() resolves it first, so that the link's target is what gets replaced and the
//   link stays a link. That resolution is the only place where a link is followed.
namespace safe_write
{

// A file-system failure; what() is a message for the user, naming the file and the reason.
class Error : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// Fills a new, empty file through its descriptor. May throw; a std::system_error is reported
// as a failure to write the file.
using Fill = std::function<void(int fd)>;

// Writes all of bytes to fd, throwing std::system_error on failure.
void write_all(int fd, QByteArrayView bytes);

class Folder
{
  public:
    // An existing folder the user chose; symbolic links on the way are followed.
    static Folder open(const QString &path);
    // A folder whose name the program makes up, beside a name the user chose: created (mode
    // 0777 less the umask) together with its missing parents when absent. An existing one is
    // refused when it is a symbolic link or not a folder, and when it belongs to another user
    // who lets others write in it: names could have been planted there for us to fill.
    static Folder open_generated(const QString &path);
    // A folder of the user's own in a place everyone shares, such as the temporary directory:
    // created with mode 0700 when absent; an existing one is used only when it is a real folder
    // owned by the user and writable by no one else.
    static Folder open_private(const QString &path);

    Folder(Folder &&other) noexcept;
    Folder &operator=(Folder &&) = delete;
    ~Folder();

    const QString &path() const { return path_; }
    QString file_path(const QString &name) const;
    // Whether anything stands under name, a symbolic link or a folder included.
    bool contains(const QString &name) const;

    // Writes name in this folder as described above. A regular file that is replaced keeps its
    // permission bits and is refused when the user may not write it; a new file gets mode less
    // the umask; a folder or any other kind of file under name is refused. When fill or anything
    // else fails, the new file is removed and name is left as it was. A replaced file's data
    // goes to disk before the rename, so that not even a crash loses both; a new name has
    // nothing to lose and skips that wait of several milliseconds a file.
    void write(const QString &name, const Fill &fill, mode_t mode = 0666) const;
    void write(const QString &name, QByteArrayView bytes, mode_t mode = 0666) const;

  private:
    enum class Owner { mine_alone, not_shared_by_a_stranger };
    static Folder make(const QString &path, mode_t mode, Owner rule);
    Folder(int fd, const QString &path) : fd_(fd), path_(path) {}

    int fd_ = -1;
    QString path_;
};

// Where writing a name the user chose lands: for an existing file, the file its links lead to
// (so that Save As onto a link writes the link's target, as the user may mean it); otherwise
// the name itself in its folder.
struct Chosen {
    Folder folder;
    QString name;
};
Chosen chosen(const QString &path);

// Refused, before anything is written, when destination already is original: the same device
// and inode, reached through the same name, a symbolic link or a hard link.
void refuse_same_file(const QString &original, const QString &destination);

// A byte copy of the file open as source_fd (named source, for messages) at a destination the
// user chose, carrying its permission bits and access and modification times; refused as
// refuse_same_file() says when destination is source. The descriptor's offset is left as it is.
// A file that changes while it is copied fails the copy: a copy is of one version, whole.
void copy_file(const QString &source, int source_fd, const QString &destination);

} // namespace safe_write
