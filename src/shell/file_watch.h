#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>
#include <utility>

// Follows the open document's file on disk: a rewrite in place, a rename over it (as editors
// save), a delete and a new file under its name. It tells once the file differs from the version
// shown and its writer seems done: no change for `settle`, and the same size and time at two
// looks that far apart. A file that never rests is told of after `give_up` anyway.
class FileWatch : public QObject
{
    Q_OBJECT
  public:
    // What tells one version of a file from another.
    struct Stamp {
        unsigned long long device = 0;
        unsigned long long inode = 0;
        long long bytes = 0;
        long long modified_ns = 0;
        bool operator==(const Stamp &) const = default;
    };
    static std::optional<Stamp> stamp_of(const QString &path);
    static std::optional<Stamp> stamp_of(int fd);

    explicit FileWatch(QObject *parent = nullptr);

    // Follows path, whose version shown is `shown`; replaces what was followed before.
    void watch(const QString &path, std::optional<Stamp> shown);
    void stop();
    // The version last told of could not be read: it is told of again only once it changes,
    // when a later look (`retry` on) finds it changed.
    void could_not_read();

    std::chrono::milliseconds settle{500};
    std::chrono::milliseconds give_up{10000};
    std::chrono::milliseconds retry{3000};

  signals:
    // The file is another version than the one shown, and has stopped changing.
    void changed();
    // The file is no longer there; changed follows if it comes back.
    void gone();

  private:
    void noticed();
    void look();
    void told(const Stamp &stamp);

    QFileSystemWatcher watcher_;
    QTimer timer_;
    QString path_;
    std::optional<Stamp> shown_;
    // The version seen at the last change, and when the changes began.
    std::optional<Stamp> seen_;
    std::optional<std::chrono::steady_clock::time_point> changing_since_;
    // The version told of and not read.
    std::optional<Stamp> unread_;
    // The file the watch of the name follows: an open descriptor keeps a file replaced or
    // deleted alive, and its watch with it, so a new file under the name is watched anew.
    std::optional<std::pair<unsigned long long, unsigned long long>> watched_;
    bool gone_ = false;
};
