#include "support/window_fixture.h"

#include "view/pdf_canvas.h"
#include "view/thumbnail_list.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

WindowFixture::WindowFixture(bool show) : window(std::make_unique<MainWindow>())
{
    auto fake = std::make_unique<FakeDialogs>();
    dialogs = fake.get();
    window->set_dialogs(std::move(fake));
    if (show) {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("window not exposed");
    }
}

void WindowFixture::settle() const
{
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

void WindowFixture::paint() const
{
    settle();
    window->canvas->viewport()->repaint();
    window->thumbnails->viewport()->repaint();
}

QPushButton *top_button(const MainWindow &window, const QString &text)
{
    for (QPushButton *b : window.topbar->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    qFatal("no top-bar button %s", qPrintable(text));
}
