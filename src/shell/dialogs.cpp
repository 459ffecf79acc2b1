/*
 * Runs each interaction as a modal Qt dialog over the parent widget and turns Qt's answer into the
 * plain value Dialogs promises. Nothing is kept between calls.
 */
#include "shell/dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

QString QtDialogs::open_file_name(QWidget *parent, const QString &title, const QString &dir,
                                  const QString &filter)
{
    // A cancelled dialog gives a null string.
    return QFileDialog::getOpenFileName(parent, title, dir, filter);
}

QString QtDialogs::save_file_name(QWidget *parent, const QString &title, const QString &suggested,
                                  const QString &filters, QString *selected_filter)
{
    return QFileDialog::getSaveFileName(parent, title, suggested, filters, selected_filter);
}

std::optional<QString> QtDialogs::password(QWidget *parent, const QString &title,
                                           const QString &label)
{
    bool ok = false;
    QString text = QInputDialog::getText(parent, title, label, QLineEdit::Password, QString(), &ok);
    // An empty password accepted with OK is still a value; only ok tells it from a cancel, whose
    // text is empty too.
    if (!ok)
        return std::nullopt;
    return text;
}

void QtDialogs::information(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::information(parent, title, text);
}

void QtDialogs::warning(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, title, text);
}

void QtDialogs::critical(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::critical(parent, title, text);
}

bool QtDialogs::question(QWidget *parent, const QString &title, const QString &text)
{
    // Escape or closing the box comes back as No, so it counts as a refusal.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

bool QtDialogs::print_dialog(QWidget *parent, QPrinter *printer, int page_count)
{
    QPrintDialog dialog(printer, parent);
    // The maximum must not fall below the minimum: a page_count of 0 gives 1 to 1, 12 gives 1 to
    // 12.
    dialog.setMinMax(1, std::max(1, page_count));
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    return dialog.exec() == QDialog::Accepted;
}
