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
    // Puts the logo in its two places. The window does it last as it is built: the pictures
    // are made on another thread meanwhile.
    void show_logos();

    QPushButton *open_btn = nullptr;
    QPushButton *save_btn = nullptr;
    QPushButton *print_btn = nullptr;
    QPushButton *extract_btn = nullptr;
    QPushButton *image_btn = nullptr;

  private:
    QLabel *logo_ = nullptr;
    QLabel *large_logo_ = nullptr;

    QLabel *_section_label(const QString &text);
    QPushButton *_button(const QString &text, bool primary = false);
};
