#pragma once

#include <QElapsedTimer>
#include <QString>

#include <memory>

class QProgressDialog;
class QWidget;

// Progress of a long job run on the GUI thread. A window-modal dialog with a cancel button
// appears once the job has run for delay_ms; until then nothing is shown. Either way the
// window keeps repainting between steps.
class LongTask
{
  public:
    LongTask(QWidget *window, const QString &label, int total, int delay_ms);
    ~LongTask();
    LongTask(const LongTask &) = delete;
    LongTask &operator=(const LongTask &) = delete;

    // Reports that done of total steps are finished; false once the user has cancelled.
    bool step(int done);
    bool cancelled() const { return cancelled_; }

  private:
    QWidget *window_;
    QString label_;
    int total_;
    int delay_ms_;
    QElapsedTimer clock_;
    qint64 last_events_ms_ = 0;
    bool cancelled_ = false;
    std::unique_ptr<QProgressDialog> dialog_;
};
