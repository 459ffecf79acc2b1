#pragma once

#include <QElapsedTimer>
#include <QString>

#include <memory>

class JobBase;
class QEventLoop;
class QObject;
class QProgressDialog;
class QWidget;

// Progress of a long job of the window's. A window-modal dialog with a cancel button appears
// once the job has run for delay_ms; until then nothing is shown and the window keeps
// repainting, its input held back until the job ends or the dialog shows. A close of the
// window cancels the job as the cancel button does; the window closes once its command ends.
class LongTask
{
  public:
    LongTask(QWidget *window, const QString &label, int total, int delay_ms);
    ~LongTask();
    LongTask(const LongTask &) = delete;
    LongTask &operator=(const LongTask &) = delete;

    // Reports that done of total steps are finished; false once the user has cancelled.
    bool step(int done);
    // Waits for work done on another thread, in a local event loop: done steps are finished
    // meanwhile. The dialog shows when its time comes, even in the middle of the wait, and its
    // cancel cancels the job. False once the user has cancelled; true when the job has ended,
    // whether it succeeded or failed.
    bool wait(const JobBase &job, int done);
    bool cancelled() const { return cancelled_; }

  private:
    void show_dialog(int done);
    // The window is asked to close: the job stops where it is.
    void cancel();

    QWidget *window_;
    QString label_;
    int total_;
    int delay_ms_;
    QElapsedTimer clock_;
    qint64 last_events_ms_ = 0;
    bool cancelled_ = false;
    std::unique_ptr<QProgressDialog> dialog_;
    // wait's local event loop, while it runs.
    QEventLoop *loop_ = nullptr;
    std::unique_ptr<QObject> close_watch_;
};
