#pragma once

#include "shell/dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

// Scripted dialogs: each call is recorded and answered from the planned answers, in order.
class FakeDialogs : public Dialogs
{
  public:
    struct Call {
        // "open", "save", "password", "information", "warning", "critical", "question", "print"
        QString kind;
        QString title;
        QString text;   // label or message text, suggested name for "save"
        QString filter; // filters of "open" and "save"
    };

    QList<Call> calls;
    std::deque<QString> file_names;               // answers of open and save
    std::deque<QString> selected_filters;         // chosen filter for save
    std::deque<std::optional<QString>> passwords; // none = cancelled
    std::deque<bool> questions;                   // answers of question; none left = no
    std::deque<bool> print_answers;
    // Called with the printer when a print dialog is accepted, to set it up as the user would.
    std::function<void(QPrinter *)> configure_printer;
    // Runs as each dialog shows, before it answers: what happens while the dialog is up.
    std::function<void()> while_shown;

    QString open_file_name(QWidget *, const QString &title, const QString &,
                           const QString &filter) override
    {
        calls.append({QStringLiteral("open"), title, {}, filter});
        shown();
        return take(file_names);
    }
    QString save_file_name(QWidget *, const QString &title, const QString &suggested,
                           const QString &filters, QString *selected_filter) override
    {
        calls.append({QStringLiteral("save"), title, suggested, filters});
        shown();
        QString chosen = take(file_names);
        if (selected_filter && !selected_filters.empty()) {
            *selected_filter = selected_filters.front();
            selected_filters.pop_front();
        }
        return chosen;
    }
    std::optional<QString> password(QWidget *, const QString &title, const QString &label) override
    {
        calls.append({QStringLiteral("password"), title, label, {}});
        shown();
        if (passwords.empty() || !passwords.front()) {
            if (!passwords.empty())
                passwords.pop_front();
            return std::nullopt;
        }
        const QString answer = *passwords.front();
        passwords.pop_front();
        return answer;
    }
    void information(QWidget *, const QString &title, const QString &text) override
    {
        calls.append({QStringLiteral("information"), title, text, {}});
        shown();
    }
    void warning(QWidget *, const QString &title, const QString &text) override
    {
        calls.append({QStringLiteral("warning"), title, text, {}});
        shown();
    }
    void critical(QWidget *, const QString &title, const QString &text) override
    {
        calls.append({QStringLiteral("critical"), title, text, {}});
        shown();
    }
    bool question(QWidget *, const QString &title, const QString &text) override
    {
        calls.append({QStringLiteral("question"), title, text, {}});
        shown();
        const bool yes = !questions.empty() && questions.front();
        if (!questions.empty())
            questions.pop_front();
        return yes;
    }
    bool print_dialog(QWidget *, QPrinter *printer, int) override
    {
        calls.append({QStringLiteral("print"), {}, {}, {}});
        shown();
        bool accepted = !print_answers.empty() && print_answers.front();
        if (!print_answers.empty())
            print_answers.pop_front();
        if (accepted && configure_printer)
            configure_printer(printer);
        return accepted;
    }

    QStringList kinds() const
    {
        QStringList out;
        for (const Call &c : calls)
            out << c.kind;
        return out;
    }

  private:
    void shown() const
    {
        if (while_shown)
            while_shown();
    }
    static QString take(std::deque<QString> &queue)
    {
        if (queue.empty())
            return {};
        QString value = queue.front();
        queue.pop_front();
        return value;
    }
};
