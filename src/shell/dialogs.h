#pragma once

#include <QString>

#include <optional>

class QWidget;
class QPrinter;

// Every modal interaction of the window goes through this seam, so tests can script them.
class Dialogs
{
  public:
    virtual ~Dialogs() = default;

    virtual QString open_file_name(QWidget *parent, const QString &title, const QString &dir,
                                   const QString &filter) = 0;
    // selected_filter holds the initially selected filter on entry and the chosen one on return.
    virtual QString save_file_name(QWidget *parent, const QString &title, const QString &suggested,
                                   const QString &filters, QString *selected_filter) = 0;
    // None when cancelled.
    virtual std::optional<QString> password(QWidget *parent, const QString &title,
                                            const QString &label) = 0;
    virtual void information(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void warning(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void critical(QWidget *parent, const QString &title, const QString &text) = 0;
    // A yes/no question, No being the default; true for yes.
    virtual bool question(QWidget *parent, const QString &title, const QString &text) = 0;
    // Runs the print dialog on printer; true when accepted.
    virtual bool print_dialog(QWidget *parent, QPrinter *printer, int page_count) = 0;
};

// The real Qt dialogs.
class QtDialogs : public Dialogs
{
  public:
    QString open_file_name(QWidget *parent, const QString &title, const QString &dir,
                           const QString &filter) override;
    QString save_file_name(QWidget *parent, const QString &title, const QString &suggested,
                           const QString &filters, QString *selected_filter) override;
    std::optional<QString> password(QWidget *parent, const QString &title,
                                    const QString &label) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
    void warning(QWidget *parent, const QString &title, const QString &text) override;
    void critical(QWidget *parent, const QString &title, const QString &text) override;
    bool question(QWidget *parent, const QString &title, const QString &text) override;
    bool print_dialog(QWidget *parent, QPrinter *printer, int page_count) override;
};
