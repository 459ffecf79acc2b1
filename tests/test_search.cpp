// Searching the document from the top bar and stepping through the hits.
#include "pdf/context.h"
#include "pdf/document.h"
#include "session/document_session.h"
#include "support/fixtures.h"
#include "support/window_fixture.h"
#include "view/pdf_canvas.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

namespace
{

// Five pages. "kiwi" is the three-hit case: twice on page 2, once on page 5. Occurrences that
// cross a line break are boxed by MuPDF in two pieces.
const std::vector<fixtures::Page> PAGES = {
    {612, 792, {"the quick brown fox jumps over", "the lazy dog", "한국어 문서", "검색 예제"}, 0},
    {612, 792, {"kiwi and mango", "a second kiwi here", "문서 검색 한국어"}, 0},
    {612, 792, {"a single walrus", "한국어 문서", "검색 끝"}, 0},
    {612, 792, {"Alpha report"}, 0},
    {612, 792, {"last kiwi", "한국어 검색 한국어"}, 0},
};

// Decomposition splits each syllable block into its jamo: 한 gives 3, 국 gives 3 and 어 gives 2, so
// three characters become eight. The needle shares no code point with the composed word, yet
// first_hit expects the same five hits for both.
QString korean_nfd()
{
    return QStringLiteral("한국어").normalized(QString::NormalizationForm_D);
}

// Replaces the box's text as a user would: select all, delete, then type. Latin text comes as
// key presses; anything else is committed by the input method, as a Korean input method does.
void type(QLineEdit *box, const QString &text)
{
    box->setFocus();
    // The backspace removes what this selects, so an empty text leaves the box empty instead of
    // keeping the old needle.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Backspace);
    qsizetype start = 0;
    // Cuts the text into runs that lie wholly below or wholly above 0x80. "문서 검색" becomes three
    // runs: a commit, a key press for the space, and a commit. U+3000 counts as non-Latin and is
    // committed.
    while (start < text.size()) {
        const bool latin = text[start].unicode() < 0x80;
        qsizetype end = start;
        // The character at start always matches its own test, so a run holds at least one
        // character and the outer loop advances.
        while (end < text.size() && (text[end].unicode() < 0x80) == latin)
            ++end;
        const QString run = text.mid(start, end - start);
        if (latin) {
            QTest::keyClicks(box, run);
        } else {
            // sendEvent delivers at once and takes no ownership, so the event can live on the
            // stack and the runs arrive in order.
            QInputMethodEvent event;
            event.setCommitString(run);
            QApplication::sendEvent(box, &event);
        }
        start = end;
    }
}

// What the user sees of the search and where the view is.
struct Seen {
    QString label;
    int spin;
    int page; // the canvas's current page, as a page number

    // Compares all three fields, so one QCOMPARE on a Seen checks the label, the spin box and the
    // canvas together.
    bool operator==(const Seen &) const = default;
};

// Settles the window before reading, so callers can compare straight after a key press or click.
// The canvas counts pages from 0 and the spin box from 1; adding 1 makes the two comparable.
Seen seen(const WindowFixture &f)
{
    f.settle();
    return {f.window->search_label->text(), f.window->page_spin->value(),
            f.window->canvas->current_page + 1};
}

// Highlight boxes MuPDF's page search returns, counted without our grouping into occurrences.
int raw_boxes(pdf::Document &doc, int index, const QString &needle)
{
    // Held in a named variable because the pointer taken from it on the next line must stay valid
    // through the search.
    const std::string utf8 = needle.toStdString();
    const char *text = utf8.c_str();
    // Both arrays need room for the 512 passed as the limit to fz_search_page; the count returned
    // cannot exceed it.
    fz_quad quads[512];
    int marks[512];
    int found = 0;
    fz_document *raw = doc.raw();
    doc.check_page(index);
    pdf::guarded([&](fz_context *c) {
        // Loaded outside fz_try: if this throws there is no page to drop yet, and the error goes
        // straight to guarded.
        fz_page *page = fz_load_page(c, raw, index);
        fz_try(c)
        {
            found = fz_search_page(c, page, text, marks, quads, 512);
        }
        // Runs whether the search succeeded or threw, so the page is dropped on both paths.
        fz_always(c)
        {
            fz_drop_page(c, page);
        }
        fz_catch(c)
        {
            // Passes the error on to guarded. Without it a failed search would end here and read
            // as 0 boxes.
            fz_rethrow(c);
        }
    });
    return found;
}

// One zero-based page index per hit, in the order of the hit list, so repeats stay: "kiwi" gives
// {1, 1, 4}.
QList<int> hit_pages(const MainWindow &w)
{
    QList<int> pages;
    for (const SearchHit &hit : w.search_hits)
        pages << hit.page_index;
    return pages;
}

// A window fixture with PAGES already open. The base is constructed first, so window and path()
// are usable in the constructor body.
struct Opened : WindowFixture {
    Opened()
    {
        window->open_pdf(fixtures::write_pdf(path("doc.pdf"), PAGES));
        settle();
    }
    QLineEdit *box() const { return window->search_box; }
    // Does not settle afterwards; callers that look at the view go through seen(), which does.
    void search(const QString &needle)
    {
        type(box(), needle);
        QTest::keyClick(box(), Qt::Key_Return);
    }
    void click(const QString &text)
    {
        QTest::mouseClick(top_button(*window, text), Qt::LeftButton);
    }
};

} // namespace

// Lets a Seen travel through a QTest data table, as the "after" column needs. The macro
// specialises a template, so it stands outside any namespace.
Q_DECLARE_METATYPE(Seen)

namespace QTest
{
// Used by QCOMPARE to print both sides when they differ. It has to come before the first
// comparison of two Seen values, or the general template would be used instead.
template <> char *toString(const Seen &s)
{
    return toString(
        QStringLiteral("label \"%1\", spin %2, page %3").arg(s.label).arg(s.spin).arg(s.page));
}
} // namespace QTest

// Each test builds its own fixture, so no hits or page position carry over between tests or data
// rows.
class SearchTest : public QObject
{
    Q_OBJECT

  private slots:
    void first_hit_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("by_button");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("page"); // of the first hit; 3 (where the view starts) for none

        QTest::newRow("English, other letter case") << "ALPHA" << false << 1 << 4;
        QTest::newRow("English, by the button") << "Kiwi" << true << 3 << 2;
        // One hit each on pages 1, 2 and 3 and two on page 5, which makes 5.
        QTest::newRow("Korean") << "한국어" << false << 5 << 1;
        QTest::newRow("Korean by the button") << "검색" << true << 4 << 1;
        // Pages 1 and 3 have the two words on either side of a line break, page 2 on one line: 3
        // occurrences.
        QTest::newRow("Korean across line breaks") << "문서 검색" << false << 3 << 1;
        QTest::newRow("Korean decomposed") << korean_nfd() << false << 5 << 1;
        QTest::newRow("across a line break") << "over the lazy" << false << 1 << 1;
        QTest::newRow("inner space") << "brown fox" << true << 1 << 1;
        QTest::newRow("Korean inner space") << "검색 한국어" << false << 2 << 2;
        // The hit is on the page where the view starts, so here only the label and the index show
        // that it was found.
        QTest::newRow("outer spaces dropped") << "   walrus  " << false << 1 << 3;
        QTest::newRow("full-width spaces dropped") << "\u3000 last kiwi\u3000" << true << 1 << 5;
        QTest::newRow("no hits") << "zebra" << false << 0 << 3;
    }
    void first_hit()
    {
        QFETCH(QString, needle);
        QFETCH(bool, by_button);
        QFETCH(int, count);
        QFETCH(int, page);

        Opened f;
        // Zero-based, so the view starts on page 3. Needles with hits on pages 1 and 2 then show
        // that the first hit is counted from the start of the document, not from the current page.
        f.window->go_to_page(2);
        type(f.box(), needle);
        // The box keeps the needle exactly as entered, outer spaces and decomposed jamo included,
        // so any clean-up the search needs has to happen on its own copy.
        QCOMPARE(f.box()->text(), needle);
        if (by_button)
            f.click(QStringLiteral("검색"));
        else
            QTest::keyClick(f.box(), Qt::Key_Return);

        const QString label =
            count ? QStringLiteral("1 / %1").arg(count) : QStringLiteral("검색 결과 없음");
        QCOMPARE(seen(f), (Seen{label, page, page}));
        QCOMPARE(f.window->search_hits.size(), count);
        // Zero-based, while the label counts from 1; -1 stands for no current hit.
        QCOMPARE(f.window->search_index, count ? 0 : -1);
        // A search without hits is reported in the label alone, with no message box.
        QVERIFY(f.dialogs->calls.isEmpty());
    }

    void fixture_splits_occurrences_into_boxes()
    {
        // Without this the rows above that cross a line break would not show that occurrences,
        // not highlight boxes, are counted.
        Opened f;
        struct Case {
            const char *needle;
            int boxes;
            int occurrences;
        };
        // "문서 검색" gives two boxes on page 1, one on page 2 and two on page 3: 5 boxes for 3
        // occurrences.
        for (const Case &c : {Case{"over the lazy", 2, 1}, Case{"문서 검색", 5, 3}}) {
            int boxes = 0;
            size_t occurrences = 0;
            pdf::Document doc = reopened(*f.window);
            for (int i = 0; i < 5; ++i) {
                boxes += raw_boxes(doc, i, QString::fromUtf8(c.needle));
                occurrences += doc.search(i, c.needle).size();
            }
            QCOMPARE(boxes, c.boxes);
            QCOMPARE(occurrences, size_t(c.occurrences));
        }
    }

    void stepping_wraps_both_ways()
    {
        Opened f;
        f.search(QStringLiteral("kiwi"));
        QCOMPARE(seen(f), (Seen{"1 / 3", 2, 2}));

        struct Step {
            const char *button;
            Seen after;
        };
        // Two hits share page 2, so a step between them changes only the label. Three steps
        // forward and three back each come round to the first hit, crossing the end of the list
        // once in each direction.
        const Step steps[] = {
            {"다음", {"2 / 3", 2, 2}}, {"다음", {"3 / 3", 5, 5}}, {"다음", {"1 / 3", 2, 2}},
            {"이전", {"3 / 3", 5, 5}}, {"이전", {"2 / 3", 2, 2}}, {"이전", {"1 / 3", 2, 2}},
        };
        for (const Step &step : steps) {
            f.click(QString::fromUtf8(step.button));
            QCOMPARE(seen(f), step.after);
        }

        // Other ways of moving leave the search where it was.
        f.window->page_spin->setValue(4);
        QCOMPARE(seen(f), (Seen{"1 / 3", 4, 4}));
        f.click(QStringLiteral("다음"));
        // Stepping goes on from the current hit, not from the page in view: from page 4 the
        // nearest hit ahead would be "3 / 3" on page 5.
        QCOMPARE(seen(f), (Seen{"2 / 3", 2, 2}));

        // The same needle again starts over at the first hit.
        f.search(QStringLiteral("kiwi"));
        QCOMPARE(seen(f), (Seen{"1 / 3", 2, 2}));
    }

    void single_hit_stays()
    {
        Opened f;
        f.search(QStringLiteral("alpha"));
        QCOMPARE(seen(f), (Seen{"1 / 1", 4, 4}));
        // With one hit, both directions wrap onto that same hit.
        for (const char *text : {"다음", "이전", "이전", "다음"}) {
            f.click(QString::fromUtf8(text));
            QCOMPARE(seen(f), (Seen{"1 / 1", 4, 4}));
        }
    }

    void no_hits_steps_nowhere()
    {
        Opened f;
        f.search(QStringLiteral("kiwi"));
        f.search(QStringLiteral("zebra"));
        // The failed search replaces the "kiwi" hits but leaves the view on page 2, where they had
        // taken it.
        QCOMPARE(seen(f), (Seen{"검색 결과 없음", 2, 2}));
        QVERIFY(f.window->search_hits.isEmpty());
        f.click(QStringLiteral("다음"));
        f.click(QStringLiteral("이전"));
        QCOMPARE(seen(f), (Seen{"검색 결과 없음", 2, 2}));
        // Stepping through an empty list must leave the index at -1, since there is no count to
        // wrap around.
        QCOMPARE(f.window->search_index, -1);
    }

    void blank_needle_changes_nothing_data()
    {
        QTest::addColumn<QString>("blank");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "    ";
        QTest::newRow("full-width spaces") << "\u3000\u3000 \u3000";
    }
    void blank_needle_changes_nothing()
    {
        QFETCH(QString, blank);
        Opened f;
        f.search(QStringLiteral("kiwi"));
        f.click(QStringLiteral("다음"));
        // Moves to page 4, which has no hit, so a blank search that jumped to any hit would show
        // up as a page change.
        f.window->go_to_page(3);
        const Seen before = seen(f);
        QCOMPARE(before, (Seen{"2 / 3", 4, 4}));

        type(f.box(), blank);
        QTest::keyClick(f.box(), Qt::Key_Return);
        f.click(QStringLiteral("검색"));
        QCOMPARE(seen(f), before);
        QCOMPARE(f.window->search_hits.size(), 3);
        QCOMPARE(f.window->search_index, 1);
        // The previous hits can still be stepped through.
        f.click(QStringLiteral("다음"));
        QCOMPARE(seen(f), (Seen{"3 / 3", 5, 5}));
    }

    void no_document_does_nothing()
    {
        // The plain fixture, with no document opened. The needle mixes scripts, so both ways of
        // typing are used on the box.
        WindowFixture f;
        type(f.window->search_box, QStringLiteral("kiwi 한국어"));
        QTest::keyClick(f.window->search_box, Qt::Key_Return);
        QTest::mouseClick(top_button(*f.window, QStringLiteral("검색")), Qt::LeftButton);
        QTest::mouseClick(top_button(*f.window, QStringLiteral("다음")), Qt::LeftButton);
        QTest::mouseClick(top_button(*f.window, QStringLiteral("이전")), Qt::LeftButton);
        QCOMPARE(f.window->search_label->text(), QString());
        QVERIFY(f.window->search_hits.isEmpty());
        QCOMPARE(f.window->search_index, -1);
        QVERIFY(f.dialogs->calls.isEmpty());
    }

    void opening_another_document_forgets_the_hits()
    {
        Opened f;
        f.search(QStringLiteral("kiwi"));
        f.click(QStringLiteral("다음"));
        QCOMPARE(seen(f), (Seen{"2 / 3", 2, 2}));

        f.window->open_pdf(fixtures::write_pdf(
            f.path("other.pdf"), {{612, 792, {"kiwi"}, 0}, {612, 792, {"more kiwi"}, 0}}));
        QCOMPARE(seen(f), (Seen{"", 1, 1}));
        // The needle survives the change of document, so the click on the search button below
        // needs no typing.
        QCOMPARE(f.box()->text(), QStringLiteral("kiwi"));
        QVERIFY(f.window->search_hits.isEmpty());
        f.click(QStringLiteral("다음"));
        f.click(QStringLiteral("이전"));
        QCOMPARE(seen(f), (Seen{"", 1, 1}));

        // The next search starts over in the new document.
        f.click(QStringLiteral("검색"));
        QCOMPARE(seen(f), (Seen{"1 / 2", 1, 1}));
        f.click(QStringLiteral("이전"));
        QCOMPARE(seen(f), (Seen{"2 / 2", 2, 2}));
    }

    void unreadable_page_is_skipped()
    {
        WindowFixture f;
        const QString path = fixtures::write_pdf(
            f.path("broken.pdf"),
            {{612, 792, {"kiwi"}, 0}, {612, 792, {"kiwi"}, 0}, {612, 792, {"kiwi"}, 0}});
        // The third leaf of the page tree claims to be an empty subtree: it counts as a page,
        // but MuPDF cannot load it.
        QByteArray bytes = fixtures::read_bytes(path);
        // Overwritten at each match, so it ends at the last page leaf. "/Type/Page" also begins
        // "/Type/Pages", hence the comparison of 11 bytes to pass over tree nodes.
        qsizetype third = -1;
        for (qsizetype at = bytes.indexOf("/Type/Page"); at >= 0;
             at = bytes.indexOf("/Type/Page", at + 1))
            if (bytes.mid(at, 11) != "/Type/Pages")
                third = at;
        QVERIFY(third >= 0);
        // "/Type/Page" is 10 bytes long, so the letter lands right behind it and turns the leaf's
        // type into "/Type/Pages".
        bytes.insert(third + 10, "s");
        fixtures::write_bytes(path, bytes);

        f.window->open_pdf(path);
        f.settle();
        QCOMPARE(f.window->document->page_count(), 3);
        // Confirms that page 3 really fails when searched directly; otherwise the two-hit result
        // below would prove nothing.
        QVERIFY_THROWS_EXCEPTION(pdf::Error, reopened(*f.window).search(2, "kiwi"));

        type(f.window->search_box, QStringLiteral("kiwi"));
        QTest::keyClick(f.window->search_box, Qt::Key_Return);
        QCOMPARE(seen(f), (Seen{"1 / 2", 1, 1}));
        QTest::mouseClick(top_button(*f.window, QStringLiteral("이전")), Qt::LeftButton);
        // Stepping back from the first hit wraps to page 2, so the broken page left no entry in
        // the list. No dialog reports it either.
        QCOMPARE(seen(f), (Seen{"2 / 2", 2, 2}));
        QVERIFY(f.dialogs->calls.isEmpty());
    }

    void long_search_shows_progress_data()
    {
        // What happens while the progress dialog is up, and what the search state is after.
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<Seen>("after");
        QTest::addColumn<QList<int>>("hits"); // their pages
        QTest::addColumn<int>("index");
        // Zero-based pages of the "kiwi" hits found before the long search; cancelling has to
        // leave these in place.
        const QList<int> before{1, 1, 4};
        QTest::newRow("left to finish") << "nothing" << Seen{"1 / 1", 4, 4} << QList<int>{3} << 0;
        QTest::newRow("cancelled") << "cancel" << Seen{"3 / 3", 5, 5} << before << 2;
        // The window takes no other document while the search runs.
        QTest::newRow("another document refused")
            << "open" << Seen{"1 / 1", 4, 4} << QList<int>{3} << 0;
    }
    void long_search_shows_progress()
    {
        QFETCH(QString, meanwhile);
        QFETCH(Seen, after);
        QFETCH(QList<int>, hits);
        QFETCH(int, index);

        Opened f;
        f.search(QStringLiteral("kiwi"));
        f.click(QStringLiteral("이전"));
        // Starts from the last hit, not the first, so a cancelled search that reset the index to 0
        // would be noticed.
        QCOMPARE(seen(f), (Seen{"3 / 3", 5, 5}));
        const QString other = fixtures::write_pdf(f.path("other.pdf"), {{612, 792, {"x"}, 0}});

        // Polls until the dialog is up, then acts once, as a user would.
        f.window->progress_delay_ms = 0;
        QTimer poll;
        // Stays -1 if the dialog is never caught on screen.
        int shown_maximum = -1;
        bool acted = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = f.window->findChild<QProgressDialog *>();
            if (acted || !dialog || !dialog->isVisible())
                return;
            // Set before acting, so a timer tick that arrives during cancel() or open_pdf() does
            // nothing.
            acted = true;
            shown_maximum = dialog->maximum();
            if (meanwhile == "cancel")
                dialog->cancel();
            else if (meanwhile == "open")
                f.window->open_pdf(other);
        });
        // A zero interval fires whenever events are processed. The search runs inside the key
        // press below, so the poll can act only if the search itself lets events through.
        poll.start(0);
        f.search(QStringLiteral("alpha"));
        poll.stop();

        // Without this a search that never showed its dialog could pass the "left to finish" row
        // unnoticed.
        QVERIFY(acted);
        // The bar's range is the document's five pages.
        QCOMPARE(shown_maximum, 5);
        // The dialog must be gone once the search returns, whether it finished or was cancelled.
        QVERIFY(!f.window->findChild<QProgressDialog *>());
        QCOMPARE(seen(f), after);
        QCOMPARE(hit_pages(*f.window), hits);
        QCOMPARE(f.window->search_index, index);
        QVERIFY(f.window->isVisible());
        QVERIFY(f.window->file_path->endsWith(QStringLiteral(".pdf")));
        // "doc.pdf" is still the open file, so the refused open changed neither the hits nor the
        // path.
        QVERIFY(!f.window->file_path->endsWith(QStringLiteral("other.pdf")));
    }
};

QTEST_MAIN(SearchTest)
#include "test_search.moc"
