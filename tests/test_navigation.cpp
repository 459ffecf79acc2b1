// The top bar, going to pages, zooming and following the page in view.
#include "pdf/document.h"
#include "support/fixtures.h"
#include "support/window_fixture.h"
#include "view/page_label.h"
#include "view/pdf_canvas.h"
#include "view/thumbnail_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>

namespace
{

void wheel(QWidget *target, QPoint delta, Qt::KeyboardModifiers modifiers)
{
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), delta, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

void click(MainWindow &w, const QString &text)
{
    QTest::mouseClick(top_button(w, text), Qt::LeftButton);
}

} // namespace

class NavigationTest : public QObject
{
    Q_OBJECT

  private slots:
    void initial_bar()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        QCOMPARE(w.topbar->objectName(), QStringLiteral("topBar"));
        QCOMPARE(w.page_spin->value(), 1);
        QCOMPARE(w.page_spin->maximum(), 1);
        QCOMPARE(w.page_spin->buttonSymbols(), QAbstractSpinBox::NoButtons);
        QCOMPARE(w.page_total->text(), QStringLiteral("/ 0"));
        QCOMPARE(w.zoom_slider->value(), 100);
        QCOMPARE(w.zoom_slider->minimum(), 25);
        QCOMPARE(w.zoom_slider->maximum(), 500);
        QCOMPARE(w.zoom_label->text(), QStringLiteral("100%"));
        QCOMPARE(w.search_box->placeholderText(), QStringLiteral("PDF 내용 검색"));
        QVERIFY(w.search_box->isClearButtonEnabled());

        // Controls in order, with their texts, widths and names.
        struct Expected {
            QString text;
            int width; // 0: natural width
        };
        const QList<Expected> buttons{{"\u2039", 30},   {"\u203A", 30}, {"\u2212", 30}, {"+", 30},
                                      {"너비 맞춤", 0}, {"\u21BA", 32}, {"\u21BB", 32}, {"검색", 0},
                                      {"이전", 0},      {"다음", 0}};
        QList<QPushButton *> found;
        auto *row = qobject_cast<QHBoxLayout *>(w.topbar->layout());
        QVERIFY(row);
        QCOMPARE(row->contentsMargins(), QMargins(16, 10, 16, 10));
        QCOMPARE(row->spacing(), 8);
        for (int i = 0; i < row->count(); ++i) {
            if (auto *b = qobject_cast<QPushButton *>(row->itemAt(i)->widget()))
                found << b;
        }
        QCOMPARE(found.size(), buttons.size());
        for (int i = 0; i < buttons.size(); ++i) {
            QCOMPARE(found[i]->text(), buttons[i].text);
            QCOMPARE(found[i]->objectName(), QStringLiteral("topButton"));
            if (buttons[i].width)
                QCOMPARE(found[i]->width(), buttons[i].width);
        }
        QCOMPARE(row->indexOf(w.page_spin), 2);
        QCOMPARE(row->indexOf(w.page_total), 3);
        QVERIFY(row->itemAt(4)->spacerItem()); // the fixed space of 10
        QCOMPARE(row->indexOf(w.zoom_slider), 6);
        QCOMPARE(row->indexOf(w.zoom_label), 8);
        QVERIFY(row->itemAt(12)->spacerItem()); // the stretch
        QCOMPARE(row->indexOf(w.search_box), 13);
        QCOMPARE(w.page_spin->width(), 54);
        QCOMPARE(w.zoom_slider->width(), 112);
        QCOMPARE(w.search_box->width(), 178);
        QCOMPARE(w.page_total->objectName(), QStringLiteral("toolbarInfo"));
        QCOMPARE(w.zoom_label->objectName(), QStringLiteral("toolbarInfo"));
    }

    void controls_without_a_document()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        for (const char *text : {"\u2039", "\u203A", "너비 맞춤", "검색", "이전", "다음"})
            click(w, text);
        w.page_spin->setValue(1);
        w.go_to_page(3);
        QCOMPARE(w.page_spin->value(), 1);
        QCOMPARE(w.canvas->current_page, 0);
        QCOMPARE(w.zoom_slider->value(), 100);
        QVERIFY(f.dialogs->calls.isEmpty());
        // The rotate buttons store a rotation but show nothing new.
        click(w, "\u21BB");
        QCOMPARE(w.canvas->rotation, 90);
        QVERIFY(w.canvas->page_labels.isEmpty());
        // Zoom still moves the slider, the label and the canvas's factor.
        click(w, "+");
        QCOMPARE(w.zoom_label->text(), QStringLiteral("115%"));
        QCOMPARE(w.zoom_slider->value(), 115);
        QCOMPARE(w.canvas->zoom, 1.15);
        w.zoom_slider->setValue(60);
        QCOMPARE(w.canvas->zoom, 0.6);
    }

    void zoom_inputs_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("repeat");
        QTest::addColumn<QList<int>>("percents");
        QTest::newRow("zoom out to the floor")
            << "\u2212" << 6 << QList<int>{85, 70, 55, 40, 25, 25};
        QTest::newRow("zoom in") << "+" << 3 << QList<int>{115, 130, 145};
        QTest::newRow("ctrl wheel forward") << "wheel+" << 2 << QList<int>{112, 125};
        QTest::newRow("ctrl wheel back") << "wheel-" << 1 << QList<int>{89};
    }
    void zoom_inputs()
    {
        QFETCH(QString, input);
        QFETCH(int, repeat);
        QFETCH(QList<int>, percents);
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_numbered_pdf(f.path("z.pdf"), 3));
        for (int i = 0; i < repeat; ++i) {
            if (input.startsWith("wheel"))
                wheel(w.canvas->viewport(), QPoint(0, input.endsWith('+') ? 120 : -120),
                      Qt::ControlModifier);
            else
                click(w, input);
            QCOMPARE(w.zoom_slider->value(), percents[i]);
            QCOMPARE(w.zoom_label->text(), QStringLiteral("%1%").arg(percents[i]));
        }
    }

    void zoom_factor_is_never_quantised()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_numbered_pdf(f.path("z.pdf"), 3));
        wheel(w.canvas->viewport(), QPoint(0, 120), Qt::ControlModifier);
        QCOMPARE(w.canvas->zoom, 1.12);
        wheel(w.canvas->viewport(), QPoint(0, -120), Qt::ControlModifier);
        QCOMPARE(w.canvas->zoom, 1.0);
        wheel(w.canvas->viewport(), QPoint(0, -120), Qt::ControlModifier);
        QCOMPARE(w.canvas->zoom, 0.8928571428571428);
        w.zoom_slider->setValue(137);
        QCOMPARE(w.canvas->zoom, 1.37);
        QCOMPARE(w.zoom_label->text(), QStringLiteral("137%"));
        w.set_zoom(4.95);
        click(w, "+");
        QCOMPARE(w.canvas->zoom, 5.0);
        w.set_zoom(0.1);
        QCOMPARE(w.zoom_slider->value(), 25);
        w.set_zoom(6);
        QCOMPARE(w.zoom_label->text(), QStringLiteral("500%"));
        // Whole percent with exact halves to the even neighbour.
        w.set_zoom(1.125);
        QCOMPARE(w.zoom_label->text(), QStringLiteral("112%"));
        w.set_zoom(0.375);
        QCOMPARE(w.zoom_label->text(), QStringLiteral("38%"));
    }

    void wheel_without_ctrl_or_sideways_scrolls()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_numbered_pdf(f.path("wide.pdf"), 5, 2000, 800));
        f.settle();
        wheel(w.canvas->viewport(), QPoint(0, -120), Qt::NoModifier);
        QVERIFY(w.canvas->verticalScrollBar()->value() > 0);
        wheel(w.canvas->viewport(), QPoint(-120, 0), Qt::ControlModifier);
        QVERIFY(w.canvas->horizontalScrollBar()->value() > 0);
        QCOMPARE(w.canvas->zoom, 1.0);
    }

    void pages_by_buttons_spin_and_index()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_numbered_pdf(f.path("n.pdf"), 6));
        f.settle();
        struct Step {
            QString action;
            int value;
            int expected_page;
        };
        const QList<Step> steps{{"prev", 0, 0}, {"next", 0, 1}, {"goto", -5, 0}, {"goto", 99, 5},
                                {"next", 0, 5}, {"prev", 0, 4}, {"spin", 3, 2},  {"goto", 0, 0}};
        for (const Step &s : steps) {
            if (s.action == "prev")
                click(w, "\u2039");
            else if (s.action == "next")
                click(w, "\u203A");
            else if (s.action == "goto")
                w.go_to_page(s.value);
            else
                w.page_spin->setValue(s.value);
            QCOMPARE(w.canvas->current_page, s.expected_page);
            QCOMPARE(w.page_spin->value(), s.expected_page + 1);
            QCOMPARE(w.thumbnails->currentRow(), s.expected_page);
            // The page is in view.
            const QRect page = w.canvas->layout->page_rect(s.expected_page);
            const int top = w.canvas->verticalScrollBar()->value();
            QVERIFY(page.y() < top + w.canvas->viewport()->height());
            QVERIFY(page.y() + page.height() > top);
            QVERIFY(w.canvas->label_for(s.expected_page)->isVisible());
        }
    }

    void a_page_taller_than_the_view_is_centred()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_numbered_pdf(f.path("n.pdf"), 4));
        f.settle();
        w.go_to_page(2);
        const QRect page = w.canvas->layout->page_rect(2);
        const int middle =
            w.canvas->verticalScrollBar()->value() + w.canvas->viewport()->height() / 2;
        QVERIFY(qAbs(middle - (page.y() + page.height() / 2)) <= 1);
    }

    void current_page_changes_at_the_midpoint()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_numbered_pdf(f.path("n.pdf"), 5, 612, 400));
        f.settle();
        QScrollBar *bar = w.canvas->verticalScrollBar();
        const int top1 = w.canvas->layout->page_rect(1).y();
        const int top2 = w.canvas->layout->page_rect(2).y();
        const int midpoint = (top1 + top2) / 2;
        QCOMPARE((top1 + top2) % 2, 0); // the fixture makes the midpoint a whole pixel
        bar->setValue(midpoint);
        QCOMPARE(w.canvas->current_page, 1);
        bar->setValue(midpoint + 1);
        QCOMPARE(w.canvas->current_page, 2);
        QCOMPARE(w.page_spin->value(), 3);
        QCOMPARE(w.thumbnails->currentRow(), 2);
        // Scrolling moves the controls, never the view.
        QCOMPARE(bar->value(), midpoint + 1);
        bar->setValue(0);
        QCOMPARE(w.canvas->current_page, 0);
        QCOMPARE(w.page_spin->value(), 1);
    }

    void zoom_chooses_the_page_at_the_top_again()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_numbered_pdf(f.path("n.pdf"), 30));
        f.settle();
        w.go_to_page(10);
        const int offset = w.canvas->verticalScrollBar()->value();
        w.set_zoom(2.0);
        f.settle();
        QCOMPARE(w.canvas->verticalScrollBar()->value(), offset);
        // The same offset over larger pages shows an earlier page; the controls say which.
        QVERIFY(w.canvas->current_page < 10);
        QCOMPARE(w.page_spin->value(), w.canvas->current_page + 1);
        QVERIFY(w.canvas->layout->page_rect(w.canvas->current_page).y() <=
                offset + w.canvas->viewport()->height());
    }

    void fit_width_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<int>("max_view_width");
        QTest::newRow("upright") << 0 << 0;
        QTest::newRow("quarter turn") << 90 << 0;
        QTest::newRow("narrow view") << 0 << 380;
    }
    void fit_width()
    {
        QFETCH(int, rotation);
        QFETCH(int, max_view_width);
        WindowFixture f;
        MainWindow &w = *f.window;
        if (max_view_width)
            w.canvas->setMaximumWidth(max_view_width);
        w.open_pdf(fixtures::write_numbered_pdf(f.path("n.pdf"), 3, 600, 800));
        w.canvas->rotate(rotation);
        f.settle();
        const int view = w.canvas->viewport()->width();
        const double available = std::max(320, view - 68);
        const double base = rotation ? 800 : 600;
        click(w, "너비 맞춤");
        QCOMPARE(w.canvas->zoom, available / (base * 1.35));
        if (max_view_width)
            QVERIFY(view <= 388);
        QCOMPARE(w.canvas->layout->page_rect(0).width(), static_cast<int>(available));
    }
};

QTEST_MAIN(NavigationTest)
#include "test_navigation.moc"
