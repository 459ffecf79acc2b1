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

#include <cmath>
#include <tuple>

namespace
{

// Builds a wheel event over the middle of the target and delivers it with sendEvent, which runs
// the handlers before it returns, so a caller can check the result on the next line. A positive y
// turns forward and a negative one back; 120 is one notch of an ordinary mouse wheel.
void wheel(QWidget *target, QPoint delta, Qt::KeyboardModifiers modifiers)
{
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    // The empty point is the pixel delta; the turn is given as an angle delta, as a plain mouse
    // reports it.
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), delta, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// Finds the button by its visible text, so these tests depend on the exact labels that initial_bar
// pins: a label changed in the bar has to be changed in the callers too.
void click(MainWindow &w, const QString &text)
{
    QTest::mouseClick(top_button(w, text), Qt::LeftButton);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the test of the same name. Each test makes its own WindowFixture, so no zoom, rotation or
// page carries over from one to the next.
class NavigationTest : public QObject
{
    Q_OBJECT

  private slots:
    // Pins the bar as it stands before a document is opened: texts, ranges, fixed widths, object
    // names and the place of each control in the row.
    void initial_bar()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        QCOMPARE(w.topbar->objectName(), QStringLiteral("topBar"));
        QCOMPARE(w.page_spin->value(), 1);
        // With no document the spin box still has the range 1 to 1, although the total beside it
        // reads 0.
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
        QCOMPARE(row->contentsMargins(), QMargins(12, 10, 12, 10));
        QCOMPARE(row->spacing(), 6);
        for (int i = 0; i < row->count(); ++i) {
            // For a spacer item widget() is null, the cast then gives null too, and the item is
            // skipped; found therefore holds just the buttons, in layout order.
            if (auto *b = qobject_cast<QPushButton *>(row->itemAt(i)->widget()))
                found << b;
        }
        // QCOMPARE leaves the test on a mismatch, so the loop below can index both lists with the
        // same i.
        QCOMPARE(found.size(), buttons.size());
        for (int i = 0; i < buttons.size(); ++i) {
            QCOMPARE(found[i]->text(), buttons[i].text);
            QCOMPARE(found[i]->objectName(), QStringLiteral("topButton"));
            if (buttons[i].width)
                QCOMPARE(found[i]->width(), buttons[i].width);
        }
        // Layout indices count spacers as well as widgets, so an item added near the front of the
        // row shifts every number after it.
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

    // With nothing open, the page, fit and search buttons must leave page, zoom and dialogs alone,
    // while rotation and zoom are still stored in the canvas.
    void controls_without_a_document()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        for (const char *text : {"\u2039", "\u203A", "너비 맞춤", "검색", "이전", "다음"})
            click(w, text);
        w.page_spin->setValue(1);
        // There is no page 3 to go to, so the spin box stays at 1 and the canvas at index 0.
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
        // The slider counts in percent and the canvas in factors, so 60 becomes 0.6.
        w.zoom_slider->setValue(60);
        QCOMPARE(w.canvas->zoom, 0.6);
    }

    // The buttons move by 15 points: from 100 six clicks out give 85, 70, 55, 40, 25 and then 25
    // again at the floor. The wheel multiplies or divides by 1.12: two notches in give 1.2544,
    // shown as 125, and one out gives 0.8929, shown as 89. Each row needs at least as many
    // percents as repeats, since the test indexes the list by repeat.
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
            // Checked after every step and without settling, so the slider and label have to
            // follow the input at once.
            QCOMPARE(w.zoom_slider->value(), percents[i]);
            QCOMPARE(w.zoom_label->text(), QStringLiteral("%1%").arg(percents[i]));
        }
    }

    // The slider and label show whole percents, but the canvas must keep the exact factor, or
    // errors would build up from one wheel notch to the next.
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
        // This is 1 / 1.12. Had the factor been taken back from the slider, it would be 0.89 here.
        QCOMPARE(w.canvas->zoom, 0.8928571428571428);
        w.zoom_slider->setValue(137);
        QCOMPARE(w.canvas->zoom, 1.37);
        QCOMPARE(w.zoom_label->text(), QStringLiteral("137%"));
        // 4.95 plus a step of 0.15 would be 5.10, so the button has to stop at the upper limit of
        // 5.0. The two calls after it check that set_zoom itself holds to 25 and 500 percent.
        w.set_zoom(4.95);
        click(w, "+");
        QCOMPARE(w.canvas->zoom, 5.0);
        w.set_zoom(0.1);
        QCOMPARE(w.zoom_slider->value(), 25);
        w.set_zoom(6);
        QCOMPARE(w.zoom_label->text(), QStringLiteral("500%"));
        // Whole percent with exact halves to the even neighbour.
        w.set_zoom(1.125);
        // 1.125 and 0.375 are exact in binary, so 112.5 and 37.5 are true halves: the first goes
        // down to 112 and the second up to 38. Rounding halves upward would show 113 here.
        QCOMPARE(w.zoom_label->text(), QStringLiteral("112%"));
        w.set_zoom(0.375);
        QCOMPARE(w.zoom_label->text(), QStringLiteral("38%"));
    }

    // The pages are 2000 points wide so that there is something to scroll sideways as well as
    // down.
    void wheel_without_ctrl_or_sideways_scrolls()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_numbered_pdf(f.path("wide.pdf"), 5, 2000, 800));
        f.settle();
        wheel(w.canvas->viewport(), QPoint(0, -120), Qt::NoModifier);
        QVERIFY(w.canvas->verticalScrollBar()->value() > 0);
        // Ctrl is held, but the turn has no vertical part, so it must scroll across and leave the
        // zoom at 1.0.
        wheel(w.canvas->viewport(), QPoint(-120, 0), Qt::ControlModifier);
        QVERIFY(w.canvas->horizontalScrollBar()->value() > 0);
        QCOMPARE(w.canvas->zoom, 1.0);
    }

    // Each step starts from the page the one before left, so the expected pages hold for this
    // order alone. go_to_page counts from 0 and the spin box from 1: spin 3 is page index 2. With
    // six pages, -5 is held to 0 and 99 to 5, and the previous and next buttons stop at the two
    // ends.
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
            // The page's place and the scroll value are both in the column's coordinates, so these
            // two checks together say that page and view overlap by at least a pixel.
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
        // Both middles come from integer halves, so they may differ by a pixel.
        QVERIFY(qAbs(middle - (page.y() + page.height() / 2)) <= 1);
    }

    // The current page changes when the scroll value passes halfway between the tops of two
    // neighbouring pages. Exactly halfway still belongs to the earlier page; one pixel further
    // belongs to the later.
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

    // An action is either a run of signs, each one a click on that zoom button, or a run of w+ and
    // w-, each one a Ctrl wheel notch at the pointer, or a single word for one use of the slider,
    // the fit button or a rotate button. A pointer of -1,-1 means that no pointer is involved.
    void zoom_and_rotation_keep_the_reading_place_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QPoint>("pointer"); // for the wheel, as a fraction (per mille) of the view
        QTest::addColumn<int>("pages");      // of mixed sizes; 2 is shorter than the view
        QTest::addColumn<int>("page");
        QTest::addColumn<double>("fraction"); // how far down the page the view's top starts
        QTest::addColumn<bool>("at_end");     // start at the end of the column instead
        const QPoint none(-1, -1);
        QTest::newRow("+ three steps") << "+++" << none << 40 << 17 << 0.3 << false;
        QTest::newRow("- three steps") << "---" << none << 40 << 17 << 0.6 << false;
        QTest::newRow("+ then -") << "+-" << none << 40 << 5 << 0.9 << false;
        QTest::newRow("slider to 250 %") << "slider" << none << 40 << 23 << 0.45 << false;
        QTest::newRow("fit width") << "fit" << none << 40 << 8 << 0.2 << false;
        QTest::newRow("rotate right") << "cw" << none << 40 << 12 << 0.7 << false;
        QTest::newRow("rotate left") << "ccw" << none << 40 << 31 << 0.1 << false;
        QTest::newRow("wheel in, top left") << "w+" << QPoint(100, 100) << 40 << 14 << 0.5 << false;
        QTest::newRow("wheel in, centre") << "w+w+" << QPoint(500, 500) << 40 << 14 << 0.5 << false;
        QTest::newRow("wheel out, bottom right")
            << "w-w-" << QPoint(900, 900) << 40 << 27 << 0.25 << false;
        // A negative fraction starts the view a little above the top of the page.
        QTest::newRow("in the gap between pages") << "++" << none << 40 << 9 << -0.01 << false;
        QTest::newRow("last page, zoom out") << "---" << none << 40 << 39 << 0.0 << true;
        QTest::newRow("shorter than the view") << "-+" << none << 2 << 0 << 0.0 << false;
    }
    // Notes which page, and how far down and across it, lies under a fixed point of the view,
    // applies the action, and requires the same place under that point afterwards, to within
    // rounding.
    void zoom_and_rotation_keep_the_reading_place()
    {
        QFETCH(QString, action);
        QFETCH(QPoint, pointer);
        QFETCH(int, pages);
        QFETCH(int, page);
        QFETCH(double, fraction);
        QFETCH(bool, at_end);
        WindowFixture f;
        MainWindow &w = *f.window;
        const std::vector<fixtures::Page> shapes = {{612, 792, {"letter"}, 0},
                                                    {842, 595, {"landscape"}, 0},
                                                    {300, 420, {"small"}, 0},
                                                    {1000, 1400, {"large"}, 0},
                                                    {400, 1800, {"long"}, 0}};
        // Forty pages repeat the five shapes, so page 17 has shape 17 % 5 = 2, the small one; the
        // document of two pages uses the small shape for both.
        std::vector<fixtures::Page> doc;
        for (int i = 0; i < pages; ++i)
            doc.push_back(shapes[pages == 2 ? 2 : size_t(i) % shapes.size()]);
        w.open_pdf(fixtures::write_pdf(f.path("mixed.pdf"), doc));
        // The place is kept over the pages' own sizes: on a slow machine opening reads only the
        // first ones, and the others arrive once the first view is painted.
        QTRY_VERIFY_WITH_TIMEOUT(w.document->page_size_read(pages - 1), 60000);
        // Wider than the view, so that the place across means something; two small pages at
        // 40 % are shorter than it.
        w.set_zoom(pages == 2 ? 0.4 : 1.3);
        f.settle();
        PdfCanvas *canvas = w.canvas;
        QScrollBar *down = canvas->verticalScrollBar();
        QScrollBar *across = canvas->horizontalScrollBar();
        // Read after the zoom has settled, because the start position is worked out from the
        // page's size at that zoom.
        const QRect start = canvas->layout->page_rect(page);
        down->setValue(at_end ? down->maximum()
                              : start.top() + int(std::lround(fraction * start.height())));
        // A third of the way leaves room on both sides, so that the place across is less likely to
        // be cut off by an end of the bar.
        across->setValue(across->maximum() / 3);
        f.settle();

        const QSize view = canvas->viewport()->size();
        // Without a pointer the point to keep is the middle of the view's top edge. Otherwise it
        // is given per mille: 100 in a view 800 wide is x = 80.
        const QPoint at = pointer == QPoint(-1, -1) ? QPoint(view.width() / 2, 0)
                                                    : QPoint(view.width() * pointer.x() / 1000,
                                                             view.height() * pointer.y() / 1000);
        // What the point shows: a page and how far down it, and the fraction of the column across.
        const auto shown = [&] {
            // The row of the whole column that lies under the point: the scroll value plus the
            // point's offset in the view.
            const qint64 row = qint64(down->value()) + at.y();
            const auto [first, last] = canvas->layout->pages_between(int(row), int(row));
            Q_UNUSED(last);
            // Keeps the index on a real page should the row lie below the last one.
            const int p = std::min(first, canvas->layout->page_count() - 1);
            const QRect r = canvas->layout->page_rect(p);
            return std::tuple{p, double(row - r.top()) / r.height(), r.height(),
                              double(across->value() + at.x()) / canvas->container->width()};
        };
        // Taken after scrolling and settling but before the action, as the state that the checks
        // at the end compare with.
        const auto [page_before, down_before, height_before, across_before] = shown();
        Q_UNUSED(height_before);
        const int current = canvas->current_page;
        const int spin = w.page_spin->value();
        const int row = w.thumbnails->currentRow();
        const int value_before = down->value();

        for (int i = 0; i < action.size(); ++i) {
            const QChar c = action[i];
            // No word action starts with w, and each word leaves the loop at its first character,
            // so the w in cw is never taken for a wheel notch. For a real notch the extra step of
            // i uses up the sign.
            if (c == 'w') {
                const QChar sign = action[++i];
                const QPointF pos(at);
                QWheelEvent event(pos, canvas->viewport()->mapToGlobal(pos), QPoint(),
                                  QPoint(0, sign == '+' ? 120 : -120), Qt::NoButton,
                                  Qt::ControlModifier, Qt::NoScrollPhase, false);
                // Sent directly and not through wheel(), which would put the pointer in the middle
                // of the view; here the place under the given point is what must stay.
                QApplication::sendEvent(canvas->viewport(), &event);
            } else if (action == "slider") {
                w.zoom_slider->setValue(250);
                break;
            } else if (action == "fit") {
                click(w, QStringLiteral("너비 맞춤"));
                break;
            } else if (action == "cw" || action == "ccw") {
                click(w, action == "cw" ? QStringLiteral("\u21BB") : QStringLiteral("\u21BA"));
                break;
            } else {
                click(w, c == '+' ? QStringLiteral("+") : QStringLiteral("\u2212"));
            }
        }
        // The place is restored some time after the zoom itself, so the scroll bars can't be
        // judged until the window has settled.
        f.settle();

        // The reader's page stays current, and the controls with it.
        QCOMPARE(canvas->current_page, current);
        QCOMPARE(w.page_spin->value(), spin);
        QCOMPARE(w.thumbnails->currentRow(), row);
        const int end = down->maximum();
        // The zoom goes from 40 down to 25 and back to 40 percent, and the column fits in the view
        // throughout, so there is no place to compare and the bar has to stay at 0.
        if (pages == 2) {
            QCOMPARE(end, 0); // nothing to scroll: the top stays at the top
            QCOMPARE(down->value(), 0);
            return;
        }
        if (at_end) {
            // Shorter than before: the place is past the end, which bounds it.
            QVERIFY(end < value_before);
            // Three clicks out take 130 percent to 85, so the old position would lie beyond the
            // new end and the bar must stop there. The place itself can't be kept, hence the
            // return before it is compared.
            QCOMPARE(down->value(), end);
            return;
        }
        const auto [page_after, down_after, height_after, across_after] = shown();
        QCOMPARE(page_after, page_before);
        // The change in the fraction is turned back into pixels by the new page height, so the
        // limit is 1.5 pixels whatever the page's size. A start in the gap between pages is
        // allowed 18 more.
        QVERIFY2(qAbs(down_after - down_before) * height_after <= 1.5 + (fraction < 0 ? 18 : 0),
                 qPrintable(QStringLiteral("%1 -> %2").arg(down_before).arg(down_after)));
        // At either end of the bar the position may have been cut off by the limit, so the place
        // across is compared just when the bar rests between its ends.
        if (across->maximum() > 0 && across->value() > 0 && across->value() < across->maximum())
            QVERIFY(qAbs(across_after - across_before) * canvas->container->width() <= 1.5);
    }

    // A zoom leaves a restore of the reading place pending. A jump made before it runs must win:
    // the restore may not pull the view back to the old page.
    void a_jump_right_after_a_zoom_stays()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_numbered_pdf(f.path("n.pdf"), 30));
        f.settle();
        w.set_zoom(1.6);
        w.go_to_page(20); // before the zoom's restore has run
        f.settle();
        QCOMPARE(w.canvas->current_page, 20);
        QCOMPARE(w.page_spin->value(), 21);
        const QRect page = w.canvas->layout->page_rect(20);
        const int top = w.canvas->verticalScrollBar()->value();
        // The rectangle takes its left and width from the page, so the overlap is decided by the
        // vertical position alone.
        QVERIFY(
            page.intersects(QRect(page.left(), top, page.width(), w.canvas->viewport()->height())));
    }

    // A maximum width of 0 means that the view is not limited.
    void fit_width_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<int>("max_view_width");
        QTest::newRow("upright") << 0 << 0;
        QTest::newRow("quarter turn") << 90 << 0;
        QTest::newRow("narrow view") << 0 << 380;
    }
    // Fitting takes the view's width less 68 pixels, but at least 320, and divides it by the
    // page's width at zoom 1, where a point is 1.35 pixels. In the narrow row the view is at most
    // 380 wide, 380 - 68 = 312 is below the floor, and the zoom becomes 320 / (600 * 1.35), about
    // 0.395.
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
        // After a quarter turn the page's height of 800 points lies across the view.
        const double base = rotation ? 800 : 600;
        click(w, "너비 맞춤");
        QCOMPARE(w.canvas->zoom, available / (base * 1.35));
        // 388 is 320 + 68, the widest view at which the floor decides; this makes sure the narrow
        // row really tests it.
        if (max_view_width)
            QVERIFY(view <= 388);
        QCOMPARE(w.canvas->layout->page_rect(0).width(), static_cast<int>(available));
    }
};

// Supplies a main that creates the application and runs the slots. The class is declared in a
// source file, so its moc output has to be included after it.
QTEST_MAIN(NavigationTest)
#include "test_navigation.moc"
