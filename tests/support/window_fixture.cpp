#include "support/window_fixture.h"

#include <QApplication>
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
