#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <stdexcept>

// Writing files so that a failure never leaves a half-written file under the final name and
// never destroys the file that was there before.
namespace safe_write
{

// A file-system failure; what() is a message for the user, naming the file and the reason.
class Error : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// Writes destination through a temporary file in the same folder: fill gets the temporary's
// path and writes the whole file there. When fill returns, the file is renamed over
// destination in one step (after flushing it to disk when it replaces a file); when fill
// throws or anything else fails, the temporary is removed, destination is untouched and the
// error passes on. As when writing in place, a
// symbolic link is followed, a replaced file keeps its permission bits, and a file we may not
// write is refused.
void replace(const QString &destination, const std::function<void(const QString &temp)> &fill);

// Writes bytes as destination, as replace() writes.
void write_file(const QString &destination, QByteArrayView bytes);

// A byte copy of source at destination carrying source's permission bits and access and
// modification times, written as replace() writes. Refused, before anything is written, when
// destination already is source (the same device and inode, through any link).
void copy_file(const QString &source, const QString &destination);

// True when both paths name the same existing file, links followed.
bool same_file(const QString &a, const QString &b);

} // namespace safe_write
