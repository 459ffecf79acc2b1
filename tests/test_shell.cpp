// The window's face: the sidebar's layout, texts and wiring, and the theme as it is drawn.
#include "shell/app_info.h"
#include "shell/scroll_bar_style.h"
#include "shell/sidebar.h"
#include "support/fixtures.h"
#include "support/window_fixture.h"
#include "view/page_label.h"
#include "view/pdf_canvas.h"
#include "view/thumbnail_list.h"

#include <algorithm>

#include <QBoxLayout>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRawFont>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextDocument>

namespace
{

QImage grab(QWidget *w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// What a person sees of w: drawn as part of its parent. A widget grabbed alone is first
// filled as a window would be, which hides round corners and missing backgrounds.
QImage seen(QWidget *w)
{
    QWidget *parent = w->parentWidget();
    return grab(parent).copy(QRect(w->mapTo(parent, QPoint(0, 0)), w->size()));
}

QColor rgb(const char *hex)
{
    return QColor(QString::fromLatin1(hex));
}

// Colour distance, for text whose glyph edges are blended into the background.
int distance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// Columns (x) of the pixels in image within tolerance of colour.
QList<int> columns_of(const QImage &image, const QColor &colour, int tolerance = 6)
{
    QList<int> xs;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (distance(image.pixelColor(x, y), colour) <= tolerance)
                xs.append(x);
    return xs;
}

bool contains_colour(const QImage &image, const QColor &colour, int tolerance = 6)
{
    return !columns_of(image, colour, tolerance).isEmpty();
}

QList<QPushButton *> buttons(const Sidebar *s)
{
    return {s->open_btn, s->save_btn, s->print_btn, s->extract_btn, s->image_btn};
}

} // namespace

class ShellTest : public QObject
{
    Q_OBJECT

  private slots:
    void sidebar_leads_the_root_row()
    {
        WindowFixture f;
        Sidebar *sidebar = f.window->sidebar;
        QVERIFY(sidebar);
        QCOMPARE(sidebar->objectName(), QStringLiteral("sidebar"));
        auto *row = qobject_cast<QHBoxLayout *>(f.window->centralWidget()->layout());
        QVERIFY(row);
        QCOMPARE(row->itemAt(0)->widget(), sidebar);
        QCOMPARE(row->stretch(0), 0);
        QCOMPARE(row->stretch(1), 1);
        QVERIFY(row->itemAt(1)->widget()->isAncestorOf(f.window->topbar));

        // The window shows the application's icon (the logo, see test_desktop) rather than a
        // copy of its own, which Qt would send to the window system once more.
        QVERIFY(!f.window->testAttribute(Qt::WA_SetWindowIcon));
        QCOMPARE(f.window->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
    }

    void every_character_of_the_window_has_a_font()
    {
        // Texts the window itself shows: sidebar, top bar, empty card and status bar. A
        // character no installed face covers is drawn as an empty box.
        WindowFixture f;
        QString shown;
        for (QWidget *w : f.window->findChildren<QWidget *>()) {
            if (auto *label = qobject_cast<QLabel *>(w)) {
                QTextDocument rich;
                rich.setHtml(label->text());
                shown += Qt::mightBeRichText(label->text()) ? rich.toPlainText() : label->text();
            } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
                shown += button->text();
            } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
                shown += edit->placeholderText() + edit->text();
            }
        }
        QVERIFY(shown.contains(QStringLiteral("\u2399   인쇄")));
        QVERIFY(shown.contains(QStringLiteral("PDF 파일을 여기에 끌어놓으세요")));

        QList<QRawFont> faces;
        for (const QString &family : QFontDatabase::families())
            faces.append(QRawFont::fromFont(QFont(family)));
        QStringList missing;
        QSet<QChar> looked_at;
        for (const QChar c : std::as_const(shown)) {
            if (c.isSpace() || c.isNonCharacter() || looked_at.contains(c))
                continue;
            looked_at.insert(c);
            const bool drawn = std::any_of(faces.cbegin(), faces.cend(), [c](const QRawFont &f) {
                return f.isValid() && f.supportsCharacter(c);
            });
            if (!drawn)
                missing.append(
                    QStringLiteral("%1 (U+%2)").arg(c).arg(c.unicode(), 4, 16, QChar('0')));
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("no installed font draws: ") +
                                               missing.join(QStringLiteral(", "))));
    }

    void the_window_keeps_its_size()
    {
        // Under a window manager a window grows to its layout's minimum by itself; offscreen the
        // layout does the same. Nothing the reader does may make that minimum wider.
        WindowFixture f;
        MainWindow &w = *f.window;
        const QSize size(1280, 760);
        const auto holds = [&](const char *step) {
            f.settle();
            QVERIFY2(w.size() == size, step);
            QVERIFY2(w.minimumSizeHint().width() <= size.width(), step);
            // Every control of the top bar whole: none squeezed below what its text needs (those
            // of a fixed width keep it).
            for (QWidget *control : w.topbar->findChildren<QWidget *>()) {
                if (control->parentWidget() == w.topbar &&
                    control->minimumWidth() != control->maximumWidth())
                    QVERIFY2(control->width() >= control->minimumSizeHint().width(),
                             qPrintable(QStringLiteral("%1: %2").arg(
                                 step, control->metaObject()->className())));
            }
        };
        holds("new window");
        const int zoom_width = w.zoom_label->width();
        const int total_width = w.page_total->width();

        // Five-digit page numbers, a long file name, the largest zoom, a search that reports.
        const QString path = fixtures::write_numbered_pdf(
            f.path(QString(180, QChar('n')) + QStringLiteral(".pdf")), 10000, 100, 100);
        w.open_pdf(path);
        QCOMPARE(w.page_total->text(), QStringLiteral("/ 10000"));
        holds("document open");
        w.set_zoom(5.0);
        QCOMPARE(w.zoom_label->text(), QStringLiteral("500%"));
        holds("largest zoom");
        w.search_box->setText(QStringLiteral("Page 1"));
        w.search_text();
        QVERIFY(!w.search_label->text().isEmpty());
        holds("search reported");
        // The labels that change keep one width, so the bar does not move as they change.
        QCOMPARE(w.zoom_label->width(), zoom_width);
        QCOMPARE(w.page_total->width(), total_width);
    }

    void sidebar_texts_and_sizes()
    {
        WindowFixture f;
        Sidebar *s = f.window->sidebar;
        const QStringList texts = {
            QStringLiteral("\u25A3   PDF 열기"), QStringLiteral("\u21E9   다른 이름으로 저장"),
            QStringLiteral("\u2399   인쇄"), QStringLiteral("\u2702   페이지 추출"),
            QStringLiteral("\u25A7   이미지 저장")};
        for (int i = 0; i < 5; ++i) {
            QPushButton *b = buttons(s)[i];
            QCOMPARE(b->text(), texts[i]);
            QCOMPARE(b->parentWidget(), s);
            QVERIFY(b->height() >= 48);
            QCOMPARE(b->width(), 326 - 22 - 22);
            QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
            QVERIFY(b->isEnabled());
            QVERIFY(b->toolTip().isEmpty());
            // Only the open button carries the property the theme keys its red on.
            if (i == 0) {
                QCOMPARE(b->property("primary"), QVariant(true));
            } else {
                QVERIFY(!b->property("primary").isValid());
                QVERIFY(!b->dynamicPropertyNames().contains("primary"));
            }
        }
        // Top to bottom in the stated order.
        for (int i = 1; i < 5; ++i)
            QVERIFY(buttons(s)[i]->y() > buttons(s)[i - 1]->y());

        auto *title = s->findChild<QLabel *>("brandTitle");
        QVERIFY(title);
        QCOMPARE(title->textFormat(), Qt::RichText);
        QVERIFY(!title->wordWrap());
        QVERIFY(title->width() >= 190);
        QCOMPARE(title->minimumWidth(), 190);
        QCOMPARE(title->sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
        QCOMPARE(title->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        // The two runs read as the name, nothing between them, dark then red.
        QTextDocument doc;
        doc.setHtml(title->text());
        QCOMPARE(doc.toPlainText(), APP_NAME);
        const QImage title_image = seen(title);
        const QList<int> dark = columns_of(title_image, rgb("#18201e"), 20);
        const QList<int> red = columns_of(title_image, rgb("#df3f36"), 20);
        QVERIFY(!dark.isEmpty() && !red.isEmpty());
        QVERIFY(*std::max_element(dark.begin(), dark.end()) <
                *std::min_element(red.begin(), red.end()));

        auto *subtitle = s->findChild<QLabel *>("brandSubtitle");
        QCOMPARE(subtitle->text(), QStringLiteral("PDF 문서를 빠르게 열고 확인합니다."));
        QVERIFY(subtitle->wordWrap());
        QCOMPARE(s->findChild<QLabel *>("sectionLabel")->text(), QStringLiteral("작업"));
        QVERIFY(s->findChild<QLabel *>("sectionLabel")->y() < s->open_btn->y());

        // The two logos: 62 in a 66 x 66 label, 166 in a 176-high label as wide as the column.
        QLabel *small = nullptr;
        for (QLabel *l : s->findChildren<QLabel *>())
            if (l->objectName().isEmpty() && !l->pixmap().isNull())
                small = l;
        QVERIFY(small);
        QCOMPARE(small->pixmap().size(), QSize(62, 62));
        QCOMPARE(small->size(), QSize(66, 66));
        QCOMPARE(small->alignment(), Qt::AlignCenter);
        QVERIFY(small->x() < title->x());
        auto *large = s->findChild<QLabel *>("largeAppLogo");
        QCOMPARE(large->pixmap().size(), QSize(166, 166));
        QCOMPARE(large->height(), 176);
        QCOMPARE(large->width(), 282);
        QCOMPARE(large->alignment(), Qt::AlignCenter);

        auto *version = s->findChild<QLabel *>("versionLabel");
        auto *dot = s->findChild<QLabel *>("readyDot");
        auto *ready = s->findChild<QLabel *>("readyText");
        QCOMPARE(version->text(), QStringLiteral("v1.2.2"));
        QCOMPARE(dot->text(), QStringLiteral("\u25CF"));
        QCOMPARE(ready->text(), QStringLiteral("준비됨"));
        QCOMPARE(version->x(), 22);
        QVERIFY(dot->x() < ready->x());
        QCOMPARE(ready->geometry().right(), 326 - 22 - 1);
        // The footer sits on the bottom margin.
        QCOMPARE(std::max({version->geometry().bottom(), dot->geometry().bottom(),
                           ready->geometry().bottom()}),
                 s->height() - 18 - 1);
    }

    void sidebar_keeps_its_width_and_gives_height_to_the_gap()
    {
        WindowFixture f;
        Sidebar *s = f.window->sidebar;
        auto *large = s->findChild<QLabel *>("largeAppLogo");
        struct Place {
            int open_top, image_bottom, logo_from_bottom;
        };
        const auto place = [&] {
            return Place{s->open_btn->y(), s->image_btn->geometry().bottom(),
                         s->height() - large->y()};
        };
        const Place first = place();
        for (const QSize size : {QSize(1700, 1000), QSize(1280, 900), QSize(1320, 760)}) {
            f.window->resize(size);
            f.settle();
            QCOMPARE(s->width(), 326);
            const Place now = place();
            QCOMPARE(now.open_top, first.open_top);
            QCOMPARE(now.image_bottom, first.image_bottom);
            QCOMPARE(now.logo_from_bottom, first.logo_from_bottom);
        }
        // Extra width goes to the canvas only.
        const int canvas_width = f.window->canvas->width();
        f.window->resize(f.window->width() + 200, f.window->height());
        f.settle();
        QCOMPARE(s->width(), 326);
        QCOMPARE(f.window->canvas->width(), canvas_width + 200);
    }

    void every_button_calls_its_operation_without_a_document()
    {
        WindowFixture f;
        MainWindow *w = f.window.get();
        Sidebar *s = w->sidebar;

        // The open button shows the file dialog (answered with nothing: no file).
        QTest::mouseClick(s->open_btn, Qt::LeftButton);
        QCOMPARE(f.dialogs->kinds(), QStringList{"open"});
        QCOMPARE(f.dialogs->calls[0].title, QStringLiteral("PDF 열기"));

        // The others each answer with their information box while no document is open.
        f.dialogs->calls.clear();
        for (QPushButton *b : {s->save_btn, s->print_btn, s->extract_btn, s->image_btn})
            QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(f.dialogs->kinds(), QStringList(4, QStringLiteral("information")));
        QStringList titles;
        for (const auto &call : f.dialogs->calls) {
            titles << call.title;
            QCOMPARE(call.text, QStringLiteral("먼저 PDF 파일을 열어주세요."));
        }
        QCOMPARE(titles, (QStringList{"저장", "인쇄", "페이지 추출", "이미지 저장"}));
        QVERIFY(!w->document);

        // Each button is wired to exactly its operation: the connection is found by its
        // target, and once it is removed nothing else listens.
        struct Wire {
            QPushButton *button;
            void (MainWindow::*operation)();
        };
        for (const Wire &wire :
             {Wire{s->open_btn, &MainWindow::choose_file}, Wire{s->save_btn, &MainWindow::save_as},
              Wire{s->print_btn, &MainWindow::print_pdf},
              Wire{s->extract_btn, &MainWindow::extract_pages},
              Wire{s->image_btn, &MainWindow::save_images}}) {
            QVERIFY2(QObject::disconnect(wire.button, &QPushButton::clicked, w, wire.operation),
                     qPrintable(wire.button->text()));
            QVERIFY(!QObject::disconnect(wire.button, &QPushButton::clicked, nullptr, nullptr));
        }
    }

    void sidebar_buttons_are_drawn_in_the_theme()
    {
        WindowFixture f;
        Sidebar *s = f.window->sidebar;
        const auto background = [](QPushButton *b) {
            return seen(b).pixelColor(b->width() - 12, b->height() / 2);
        };
        const auto border = [](QPushButton *b) {
            return seen(b).pixelColor(b->width() - 1, b->height() / 2);
        };

        // At rest: the open button red with white words, the others white with dark words.
        QCOMPARE(background(s->open_btn), rgb("#e33f37"));
        QVERIFY(contains_colour(seen(s->open_btn), Qt::white));
        QCOMPARE(seen(s->open_btn).pixelColor(0, 0), rgb("#f7faf8")); // a round corner
        for (QPushButton *b : {s->save_btn, s->print_btn, s->extract_btn, s->image_btn}) {
            QCOMPARE(background(b), rgb("#ffffff"));
            QCOMPARE(border(b), rgb("#d6ddda"));
            QVERIFY(contains_colour(seen(b), rgb("#27302d"), 12));
        }
        QCOMPARE(s->save_btn->font().pixelSize(), 13);
        QCOMPARE(s->save_btn->font().weight(), QFont::ExtraBold);

        // Under the mouse.
        QTest::mouseMove(s->save_btn);
        QTRY_VERIFY(s->save_btn->underMouse());
        QCOMPARE(background(s->save_btn), rgb("#fffafa"));
        QCOMPARE(border(s->save_btn), rgb("#efaaa5"));
        QTest::mouseMove(s->open_btn);
        QTRY_VERIFY(s->open_btn->underMouse());
        QCOMPARE(background(s->open_btn), rgb("#d73730"));
        QCOMPARE(border(s->open_btn), rgb("#d73730"));

        // Held down.
        QTest::mousePress(s->print_btn, Qt::LeftButton);
        QVERIFY(s->print_btn->isDown());
        QCOMPARE(background(s->print_btn), rgb("#fff2f1"));
        QTest::mouseRelease(s->print_btn, Qt::LeftButton);
    }

    void surfaces_are_drawn_in_the_theme()
    {
        WindowFixture f;
        MainWindow *w = f.window.get();

        // The sidebar panel shows its colour and its right border.
        const QImage side = seen(w->sidebar);
        QCOMPARE(side.pixelColor(4, side.height() / 2), rgb("#f7faf8"));
        QCOMPARE(side.pixelColor(side.width() - 1, side.height() / 2), rgb("#dde2de"));

        const QImage bar = seen(w->topbar);
        QCOMPARE(bar.pixelColor(4, 4), rgb("#fbfcfb"));
        QCOMPARE(bar.pixelColor(4, bar.height() - 1), rgb("#e0e5e1"));
        for (auto *b : w->topbar->findChildren<QPushButton *>()) {
            QCOMPARE(b->objectName(), QStringLiteral("topButton"));
            QCOMPARE(seen(b).pixelColor(b->width() / 2, 3), rgb("#ffffff"));
            QCOMPARE(seen(b).pixelColor(b->width() / 2, 0), rgb("#d8ded9"));
        }
        QCOMPARE(w->search_box->palette().color(QPalette::Highlight), rgb("#ef6c64"));

        // The slider's filled part is red, the rest grey.
        const QImage slider = seen(w->zoom_slider);
        QVERIFY(contains_colour(slider, rgb("#e44a42"), 0));
        QVERIFY(contains_colour(slider, rgb("#e4e7e4"), 0));

        const QImage status = seen(w->statusBar());
        QCOMPARE(status.pixelColor(status.width() / 2, status.height() / 2), rgb("#fbfcfb"));
        QCOMPARE(status.pixelColor(status.width() / 2, 0), rgb("#e0e5e1"));

        auto *splitter = w->findChild<QSplitter *>("contentSplitter");
        // A thin handle is a wider widget masked down to its contents.
        QSplitterHandle *handle = splitter->handle(1);
        QCOMPARE(
            seen(splitter).pixelColor(handle->mapTo(splitter, handle->contentsRect().center())),
            rgb("#e2e6e2"));

        // The canvas around the empty card, and the card itself: a dashed border on a pale
        // ground, at least 560 x 330, with a red disc for the arrow.
        QCOMPARE(seen(w->canvas->viewport()).pixelColor(4, 4), rgb("#f4f5f3"));
        auto *card = w->canvas->findChild<QFrame *>("emptyCard");
        QVERIFY(card->width() >= 560 && card->height() >= 330);
        const QImage card_image = seen(card);
        QCOMPARE(card_image.pixelColor(card->width() / 2, 24), rgb("#fffdfd"));
        int dashes = 0, gaps = 0;
        for (int y = 40; y < card->height() - 40; ++y) {
            const QColor c = card_image.pixelColor(0, y);
            if (c == rgb("#ef9d98"))
                ++dashes;
            else
                ++gaps;
        }
        QVERIFY(dashes > 20 && gaps > 20);
        auto *arrow = card->findChild<QLabel *>("emptyUploadIcon");
        const QImage disc = seen(arrow);
        QCOMPARE(disc.pixelColor(36, 6), rgb("#e33f37"));
        QCOMPARE(disc.pixelColor(2, 2), rgb("#fffdfd")); // round: the card shows at the corner
        QVERIFY(contains_colour(disc, Qt::white));
    }

    void text_colours_and_sizes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<int>("pixel_size"); // -1: the default size
        QTest::addColumn<int>("weight");     // -1: the default weight
        QTest::newRow("title") << "brandTitle"
                               << "#18201e" << 16 << 900;
        QTest::newRow("subtitle") << "brandSubtitle"
                                  << "#75807b" << 12 << -1;
        QTest::newRow("section") << "sectionLabel"
                                 << "#707a76" << 12 << 700;
        QTest::newRow("version") << "versionLabel"
                                 << "#858e8a" << 11 << -1;
        QTest::newRow("ready dot") << "readyDot"
                                   << "#e33f37" << 12 << -1;
        QTest::newRow("ready text") << "readyText"
                                    << "#d93c34" << 11 << 800;
        QTest::newRow("page total and zoom") << "toolbarInfo"
                                             << "#4a514f" << -1 << 800;
        QTest::newRow("card arrow") << "emptyUploadIcon"
                                    << "#ffffff" << 46 << 300;
        QTest::newRow("card title") << "emptyTitle"
                                    << "#202725" << 22 << 900;
        QTest::newRow("card text") << "emptyDesc"
                                   << "#7a8480" << 14 << -1;
        QTest::newRow("card hint") << "emptyHint"
                                   << "#d34a43" << 12 << 800;
    }

    void text_colours_and_sizes()
    {
        QFETCH(QString, name);
        QFETCH(QString, colour);
        QFETCH(int, pixel_size);
        QFETCH(int, weight);
        WindowFixture f;
        const QList<QLabel *> labels = f.window->findChildren<QLabel *>(name);
        QVERIFY(!labels.isEmpty());
        for (QLabel *label : labels) {
            QCOMPARE(label->palette().color(label->foregroundRole()), QColor(colour));
            if (pixel_size > 0)
                QCOMPARE(label->font().pixelSize(), pixel_size);
            if (weight > 0)
                QCOMPARE(label->font().weight(), weight);
        }
    }

    void focus_border_of_the_top_bar_fields_data()
    {
        QTest::addColumn<bool>("spin");
        QTest::newRow("search box") << false;
        QTest::newRow("page spin box") << true;
    }

    void focus_border_of_the_top_bar_fields()
    {
        QFETCH(bool, spin);
        WindowFixture f;
        QWidget *field = spin ? static_cast<QWidget *>(f.window->page_spin) : f.window->search_box;
        const auto edge = [field] { return seen(field).pixelColor(field->width() / 2, 0); };
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        f.window->canvas->setFocus();
        QCOMPARE(edge(), rgb("#d8ded9"));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(edge(), rgb("#e2554d"));
    }

    void pages_and_thumbnail_selection_are_drawn_in_the_theme()
    {
        WindowFixture f;
        MainWindow *w = f.window.get();
        w->open_pdf(fixtures::write_pdf(f.path("small.pdf"),
                                        {{300, 400, {"one"}, 0}, {300, 400, {"two"}, 0}}));
        f.settle();

        // A page: white, with a thin grey-green border, on the canvas colour.
        PageLabel *page = w->canvas->page_labels[0];
        const QImage page_image = seen(page);
        QCOMPARE(page_image.pixelColor(0, page->height() / 2), rgb("#d9dfdb"));
        QCOMPARE(page_image.pixelColor(4, 4), rgb("#ffffff"));
        const QPoint left_of_page =
            page->mapTo(w->canvas->viewport(), QPoint(-6, page->height() / 2));
        QCOMPARE(seen(w->canvas->viewport()).pixelColor(left_of_page), rgb("#f4f5f3"));

        // A selected thumbnail: a red border on white and red caption; its neighbour plain.
        ThumbnailList *strip = w->thumbnails;
        QCOMPARE(strip->count(), 2);
        strip->setCurrentRow(1);
        strip->clearSelection();
        strip->set_row_selected(1, true);
        f.settle();
        const QImage list = seen(strip->viewport());
        const auto pixels_in = [&list](QRect r, const QColor &colour, int tolerance) {
            return contains_colour(list.copy(r), colour, tolerance);
        };
        const QRect selected = strip->row_rect(1);
        const QRect plain = strip->row_rect(0);
        QVERIFY(pixels_in(selected, rgb("#e7665f"), 0));
        QVERIFY(pixels_in(selected, rgb("#ffffff"), 0));
        QVERIFY(pixels_in(selected, rgb("#d93c34"), 30));
        QVERIFY(!pixels_in(plain, rgb("#e7665f"), 0));
        QVERIFY(pixels_in(plain, rgb("#474e4b"), 30));
        QVERIFY(!pixels_in(plain, rgb("#d93c34"), 30));
        // Between the rows, the strip's own colour.
        QCOMPARE(list.pixelColor(2, (plain.bottom() + selected.top()) / 2), rgb("#f8f9f7"));
    }

    // The scroll bars keep their groove's picture and draw a long handle in slices; every bar
    // must still come out exactly as the base style paints it, wherever the handle stands, however
    // long it is and whatever part is hovered or held.
    void scroll_bars_look_as_the_base_style_paints_them_data()
    {
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("active");
        QTest::addColumn<bool>("right_to_left");
        const int on = QStyle::State_Enabled;
        const int hover = on | QStyle::State_MouseOver;
        const int held = on | QStyle::State_Sunken;
        QTest::newRow("vertical, top") << true << 0 << 100000 << on << 0 << false;
        QTest::newRow("vertical, middle") << true << 50000 << 100000 << on << 0 << false;
        QTest::newRow("vertical, bottom") << true << 100000 << 100000 << on << 0 << false;
        QTest::newRow("vertical, short content") << true << 30 << 60 << on << 0 << false;
        QTest::newRow("vertical, nothing to scroll") << true << 0 << 0 << on << 0 << false;
        QTest::newRow("vertical, disabled") << true << 0 << 100 << 0 << 0 << false;
        QTest::newRow("handle hovered")
            << true << 0 << 1000 << hover << int(QStyle::SC_ScrollBarSlider) << false;
        QTest::newRow("handle held")
            << true << 1000 << 1000 << held << int(QStyle::SC_ScrollBarSlider) << false;
        QTest::newRow("up arrow hovered")
            << true << 0 << 1000 << hover << int(QStyle::SC_ScrollBarSubLine) << false;
        QTest::newRow("down arrow held")
            << true << 1000 << 1000 << held << int(QStyle::SC_ScrollBarAddLine) << false;
        QTest::newRow("horizontal, left") << false << 0 << 5000 << on << 0 << false;
        QTest::newRow("horizontal, right") << false << 5000 << 5000 << on << 0 << false;
        QTest::newRow("horizontal, right to left") << false << 1200 << 5000 << on << 0 << true;
        QTest::newRow("horizontal, long handle") << false << 40 << 100 << on << 0 << false;
    }

    void scroll_bars_look_as_the_base_style_paints_them()
    {
        QFETCH(bool, vertical);
        QFETCH(int, value);
        QFETCH(int, maximum);
        QFETCH(int, state);
        QFETCH(int, active);
        QFETCH(bool, right_to_left);
        const std::unique_ptr<QStyle> base(QStyleFactory::create(QStringLiteral("Fusion")));
        ScrollBarStyle kept(QStringLiteral("Fusion"));

        QStyleOptionSlider bar;
        bar.palette = base->standardPalette();
        bar.orientation = vertical ? Qt::Vertical : Qt::Horizontal;
        bar.state =
            QStyle::State(state) | (vertical ? QStyle::State_None : QStyle::State_Horizontal);
        bar.rect = vertical ? QRect(0, 0, 16, 700) : QRect(0, 0, 700, 16);
        bar.minimum = 0;
        bar.maximum = maximum;
        bar.pageStep = 700;
        bar.singleStep = 20;
        bar.sliderPosition = bar.sliderValue = value;
        bar.subControls = QStyle::SC_All;
        bar.activeSubControls = QStyle::SubControl(active);
        bar.direction = right_to_left ? Qt::RightToLeft : Qt::LeftToRight;

        const auto paint = [&](const QStyle &style, const QStyleOptionSlider &option) {
            // Painted over a colour, at an offset, as a bar is painted in its window.
            QImage image(option.rect.size() + QSize(8, 8), QImage::Format_RGB32);
            image.fill(QColor("#f4f5f3"));
            QPainter painter(&image);
            painter.translate(4, 4);
            style.drawComplexControl(QStyle::CC_ScrollBar, &option, &painter);
            return image;
        };
        const QImage expected = paint(*base, bar);
        QCOMPARE(paint(kept, bar), expected);
        // Painted again from the kept groove, and after the handle has moved.
        QCOMPARE(paint(kept, bar), expected);
        QStyleOptionSlider moved = bar;
        moved.sliderPosition = moved.sliderValue = maximum - value;
        QCOMPARE(paint(kept, moved), paint(*base, moved));
    }

    // The style asks the base style for the clear button's picture only when it is first drawn;
    // what is drawn must be the base style's picture, at any size, scale, state and direction.
    void clear_button_shows_the_base_style_picture_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("right_to_left");
        QTest::newRow("plain") << 16 << 1.0 << int(QIcon::Normal) << false;
        QTest::newRow("disabled") << 16 << 1.0 << int(QIcon::Disabled) << false;
        QTest::newRow("held, larger") << 32 << 1.0 << int(QIcon::Active) << false;
        QTest::newRow("twice the pixels") << 16 << 2.0 << int(QIcon::Normal) << false;
        QTest::newRow("a quarter more pixels") << 20 << 1.25 << int(QIcon::Normal) << false;
        QTest::newRow("right to left") << 16 << 1.0 << int(QIcon::Normal) << true;
    }

    void clear_button_shows_the_base_style_picture()
    {
        QFETCH(int, side);
        QFETCH(qreal, scale);
        QFETCH(int, mode);
        QFETCH(bool, right_to_left);
        const std::unique_ptr<QStyle> base(QStyleFactory::create(QStringLiteral("Fusion")));
        ScrollBarStyle kept(QStringLiteral("Fusion"));
        QStyleOption option;
        option.direction = right_to_left ? Qt::RightToLeft : Qt::LeftToRight;
        const QIcon expected = base->standardIcon(QStyle::SP_LineEditClearButton, &option);
        const QIcon icon = kept.standardIcon(QStyle::SP_LineEditClearButton, &option);

        QVERIFY(!icon.isNull());
        QCOMPARE(icon.availableSizes(), expected.availableSizes());
        const QSize size(side, side);
        QCOMPARE(icon.actualSize(size), expected.actualSize(size));
        const QPixmap drawn = icon.pixmap(size, scale, QIcon::Mode(mode));
        const QPixmap wanted = expected.pixmap(size, scale, QIcon::Mode(mode));
        QCOMPARE(drawn.devicePixelRatio(), wanted.devicePixelRatio());
        QCOMPARE(drawn.toImage(), wanted.toImage());
    }
};

QTEST_MAIN(ShellTest)
#include "test_shell.moc"
