#pragma once

#include <QWidget>

class MainWindow;
class QLabel;
class QPushButton;

// The fixed left column: brand, the five document actions, a large logo and the footer. Each
// button calls one operation of the window; the sidebar has no logic of its own.
class Sidebar : public QWidget
{
    Q_OBJECT
  public:
    explicit Sidebar(MainWindow *window);

    QPushButton *open_btn = nullptr;
    QPushButton *save_btn = nullptr;
    QPushButton *print_btn = nullptr;
    QPushButton *extract_btn = nullptr;
    QPushButton *image_btn = nullptr;

  private:
    QLabel *_section_label(const QString &text);
    QPushButton *_button(const QString &text, bool primary = false);
};
