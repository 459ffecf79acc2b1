// The document's helper as a program: each request answered over its socket as the pdf layer
// answers it in process, pixels in shared memory, and the process confined.

#include "pdf/document.h"
#include "pdf/links.h"
#include "pdf/page_text.h"
#include "protocol/channel.h"
#include "protocol/messages.h"
#include "session/helper_process.h"
#include "support/drawn.h"
#include "support/fixtures.h"
#include "support/link_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace protocol;

namespace
{

// Gives the path as bytes in the file system's encoding, for ::open and for pdf::Document::open.
std::string local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// Thrown by Client::answer when the helper replies with a failure. A helper that has gone raises a
// plain runtime_error instead, so a test that expects a refusal does not pass because the process
// died.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The window's end, asking one thing at a time and waiting for its answer.
class Client
{
  public:
    Client() : process_(VELUNOR_HELPER_PATH, 2) {}

    HelperProcess &process() { return process_; }

    // Sends without waiting and returns the id to pass to answer(). An fd of -1 means that no
    // descriptor goes along.
    template <class Request> uint64_t send(const Request &request, int fd = -1)
    {
        const uint64_t id = next_++;
        process_.channel().send(Request::KIND, id, encode_request(request, Urgency::now), fd);
        return id;
    }
    // The answer to id; sizes told meanwhile are kept.
    template <class Answer> Answer answer(uint64_t id)
    {
        // Reads until the reply to id arrives. Replies to other ids are dropped here, so with
        // several requests under way their answers have to be awaited in the order they come.
        for (;;) {
            std::optional<Message> m = process_.channel().receive();
            if (!m)
                throw std::runtime_error("the helper has gone");
            // Looked at before the id, because sizes are kept whichever request is being waited
            // for.
            if (m->kind == Kind::sizes) {
                sizes.push_back(decode<Sizes>(m->body));
                continue;
            }
            // A started message can carry the awaited id without being its answer, so it is passed
            // over.
            if (m->id != id || m->kind == Kind::started)
                continue;
            // Must come before the decoding below: a failure's body holds a Failure, not an
            // Answer.
            if (m->kind == Kind::failure)
                throw Refused(decode<Failure>(m->body).message);
            return decode<Answer>(m->body);
        }
    }
    // The reply's type comes from Request::Answer, so a request cannot be paired with the wrong
    // decoding by its caller.
    template <class Request> typename Request::Answer ask(const Request &request, int fd = -1)
    {
        return answer<typename Request::Answer>(send(request, fd));
    }
    bool open(const QString &path)
    {
        // The helper is handed an open descriptor and never the path. This end closes its own copy
        // once the answer is in; the helper's copy stays open.
        const int fd = ::open(local(path).c_str(), O_RDONLY | O_CLOEXEC);
        const bool needs_password = ask(Open{}, fd);
        ::close(fd);
        return needs_password;
    }

    // Appended to by answer() in order of arrival and never emptied there; a test that counts
    // batches clears it itself.
    std::vector<Sizes> sizes;

  private:
    HelperProcess process_;
    uint64_t next_ = 1;
};

// Shared memory as the window makes it: sized, sealed against shrinking, mapped.
struct Pixels {
    // Four bytes per pixel with no padding between rows: a box of 612 by 792 takes 1,938,816
    // bytes. The size has to be set before the seals, since afterwards the memory can neither
    // shrink nor grow, and F_SEAL_SEAL keeps further seals from being added.
    explicit Pixels(const pdf::IRect &box)
        : bytes(size_t(box.width()) * size_t(box.height()) * 4),
          fd(::memfd_create("page", MFD_CLOEXEC | MFD_ALLOW_SEALING))
    {
        if (::ftruncate(fd.get(), off_t(bytes)) != 0 ||
            ::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
            throw std::runtime_error("no shared memory");
        data = static_cast<unsigned char *>(
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0));
        // A pixel the helper leaves untouched keeps this pattern, so an incomplete drawing shows
        // up in the comparison.
        std::memset(data, 0x55, bytes);
    }
    ~Pixels() { ::munmap(data, bytes); }
    // Reads rows of the given box's width from the start of the memory, so the box may be smaller
    // than the one the memory was made for. The copy owns its pixels and outlives the mapping.
    QImage image(const pdf::IRect &box) const
    {
        return QImage(data, box.width(), box.height(), box.width() * 4, QImage::Format_RGB32)
            .copy();
    }
    size_t bytes;
    Descriptor fd;
    unsigned char *data = nullptr;
};

// Splits each line at its first colon, so "Seccomp:\t2" becomes the key "Seccomp" with the value
// "2". If the file can't be opened the map is empty, and a caller's at() then throws.
std::map<std::string, std::string> status_of(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    std::map<std::string, std::string> fields;
    if (!file.open(QIODevice::ReadOnly))
        return fields;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            fields[line.left(colon).toStdString()] = line.mid(colon + 1).trimmed().toStdString();
    }
    return fields;
}

// The pages differ in size, so a page can be told by its bounds. "beta" stands twice on page 0,
// once on page 1 and not at all on page 2.
const std::vector<fixtures::Page> TEXT_PAGES{
    {612, 792, {QStringLiteral("alpha beta gamma"), QStringLiteral("beta again")}},
    {400, 300, {QStringLiteral("둘째 쪽 beta")}},
    {300, 500, {QStringLiteral("third")}},
};

} // namespace

// Each test makes its own Client and so its own helper process. What the tests share is the folder
// and the text PDF, which is written once before them and only read afterwards.
class HelperTest : public QObject
{
    Q_OBJECT
    QTemporaryDir dir_;
    QString text_pdf_;

  private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        text_pdf_ = fixtures::write_pdf(dir_.filePath(QStringLiteral("text.pdf")), TEXT_PAGES);
    }

    void opens_and_lays_out_from_a_descriptor()
    {
        Client c;
        QVERIFY(!c.open(text_pdf_));
        const Layout layout = c.ask(ReadLayout{true});
        QCOMPARE(layout.count, 3);
        QVERIFY(!layout.pages_missing);
        QVERIFY(layout.copy_allowed);
        // The layout may bring bounds for fewer pages than it counts; the others can follow as
        // Sizes messages.
        QVERIFY(!layout.bounds.empty() && layout.bounds.size() <= 3);
        QCOMPARE(*layout.bounds[0], (pdf::Rect{0, 0, 612, 792}));
    }

    // Each kind of page work comes back as the pdf layer gives it in this process.
    void answers_as_the_pdf_layer_does()
    {
        Client c;
        c.open(text_pdf_);
        c.ask(ReadLayout{true});
        // A second copy opened in this process supplies the expected results.
        pdf::Document doc = pdf::Document::open(local(text_pdf_));

        for (const auto &[page, rotation, scale] : std::vector<std::tuple<int, int, float>>{
                 {0, 0, 1.0f}, {1, 90, 1.5f}, {2, 270, 0.5f}}) {
            const pdf::IRect box = pdf::raster_box(*doc.page_bounds(page), scale, rotation);
            // An area inset unevenly from the page's box, so that a wrong origin or row width
            // changes the picture. For a box of 0, 0, 612, 792 it runs from 3, 5 to 605, 60, which
            // is 602 by 55 pixels.
            const pdf::IRect part{box.x0 + 3, box.y0 + 5, box.x1 - 7, box.y0 + 60};
            Pixels pixels(part);
            const Drawn drawn =
                c.ask(Draw{page, scale, rotation, part, false, {}}, pixels.fd.get());
            QVERIFY(drawn.drawn);
            QCOMPARE(pixels.image(part), drawn_area(doc, page, scale, rotation, part));
        }

        const pdf::PageHits hits = c.ask(Search{0, "beta"});
        const pdf::PageHits local_hits = doc.search(0, "beta");
        QCOMPARE(hits.size(), size_t(2));
        QVERIFY(hits.quads() == local_hits.quads() && hits.starts() == local_hits.starts());

        const pdf::TextLines lines = c.ask(ReadTextLines{0});
        QVERIFY(lines.lines() == doc.text(0)->lines().lines());

        const auto text = doc.text(0);
        // Runs from the start of page 0's text to a point near the lower right corner of page 1,
        // which is 400 by 300. Page 2 is asked about too but lies outside the range, so three
        // pages yield two entries.
        const pdf::TextRange range{{0, text->start()}, {1, {390, 290}}, pdf::SnapTo::chars};
        const std::vector<PageMarks> marks = c.ask(SelectionMarks{range, {0, 1, 2}});
        QCOMPARE(marks.size(), size_t(2));
        QCOMPARE(marks[0].page, 0);
        QVERIFY(marks[0].quads == text->highlight(pdf::selection_part(range, *text, 0)->first,
                                                  pdf::selection_part(range, *text, 0)->second));
        QCOMPARE(c.ask(CopyText{range, 0}), pdf::copy_selection(doc, range, 0, nullptr));
        // Fixes the actual text, since the comparison above would also hold if both sides were
        // empty.
        QCOMPARE(QString::fromStdString(c.ask(CopyText{range, 0})).split('\n').first(),
                 QStringLiteral("alpha beta gamma"));

        // Pages count from zero and keep the order asked for, so the 300 by 500 page comes first
        // in the new document.
        const Bytes extracted = c.ask(Extract{{2, 0}});
        pdf::Document out = pdf::Document::open_memory(extracted.data(), extracted.size());
        QCOMPARE(out.page_count(), 2);
        QCOMPARE(*out.page_bounds(0), (pdf::Rect{0, 0, 300, 500}));

        // Page 1 is 400 by 300, so a scale of 2 gives 800 by 600 pixels.
        const Bytes png = c.ask(EncodePng{1, 2.0f, {}});
        const QImage image = QImage::fromData(png.data(), int(png.size()), "PNG");
        QCOMPARE(image.size(), QSize(800, 600));
    }

    void links_as_the_pdf_layer_reads_them()
    {
        const QString path = fixtures::write_link_kinds_pdf(dir_.filePath(QStringLiteral("l.pdf")));
        Client c;
        c.open(path);
        c.ask(ReadLayout{true});
        pdf::Document doc = pdf::Document::open(local(path));
        doc.install_all_pages();
        const std::vector<pdf::Link> links = c.ask(ReadLinks{0});
        const std::vector<pdf::Link> local_links = pdf::read_links(doc, 0);
        // Two empty lists would match, so there must be links to compare.
        QVERIFY(!links.empty());
        QCOMPARE(links.size(), local_links.size());
        for (size_t i = 0; i < links.size(); ++i) {
            QCOMPARE(links[i].uri, local_links[i].uri);
            QCOMPARE(links[i].rect, local_links[i].rect);
            QCOMPARE(links[i].target_page, local_links[i].target_page);
        }
    }

    // The window draws a whole page on its estimate of the page's size: the helper says the
    // page's own box instead of drawing into memory of the wrong size.
    void tells_the_box_a_whole_page_needs()
    {
        Client c;
        c.open(text_pdf_);
        c.ask(ReadLayout{true});
        // This is page 0's size, used as a wrong guess for page 1, which is 400 by 300.
        const pdf::IRect guess{0, 0, 612, 792};
        Pixels small(guess);
        // The true marks a whole-page request. A mismatch is then a normal answer with drawn false
        // and the box to use, not a failure.
        const Drawn first = c.ask(Draw{1, 1.0f, 0, guess, true, {}}, small.fd.get());
        QVERIFY(!first.drawn);
        QCOMPARE(first.box.width(), 400);
        QCOMPARE(first.box.height(), 300);
        Pixels right(first.box);
        QVERIFY(c.ask(Draw{1, 1.0f, 0, first.box, true, {}}, right.fd.get()).drawn);
        // Memory smaller than the box is refused, not written past.
        Pixels tiny({0, 0, 10, 10});
        // An area of 612 by 792 would need far more than the 400 bytes lent here.
        QVERIFY_THROWS_EXCEPTION(
            Refused, c.ask(Draw{0, 1.0f, 0, {0, 0, 612, 792}, false, {}}, tiny.fd.get()));
    }

    // The window lends the same memory for later areas, a small one first: each is drawn whole
    // into it, also once the window has said memory is gone (mapped anew) and for memory the
    // helper never saw.
    void draws_again_into_memory_lent_before()
    {
        Client c;
        c.open(text_pdf_);
        c.ask(ReadLayout{true});
        pdf::Document doc = pdf::Document::open(local(text_pdf_));
        const pdf::IRect big = pdf::raster_box(*doc.page_bounds(0), 1.0f, 0);
        // Sized for page 0 at full scale, the largest drawing below, so the smaller ones fit in
        // the same memory.
        Pixels pixels(big);
        for (const auto &[page, scale, let_go] : std::vector<std::tuple<int, float, bool>>{
                 {1, 0.5f, false}, {0, 1.0f, false}, {2, 0.7f, true}, {0, 1.0f, false}}) {
            if (let_go) {
                struct stat st {};
                QCOMPARE(::fstat(pixels.fd.get(), &st), 0);
                // Memory is named by its inode number, which is the same through every duplicate
                // of the descriptor. No answer is awaited for these messages.
                c.send(LetGo{uint64_t(st.st_ino)});
                c.send(LetGo{uint64_t(st.st_ino) + 1});
            }
            const pdf::IRect box = pdf::raster_box(*doc.page_bounds(page), scale, 0);
            QVERIFY(c.ask(Draw{page, scale, 0, box, false, {}}, pixels.fd.get()).drawn);
            // Compared before the next round, which draws over the same memory.
            QCOMPARE(pixels.image(box), drawn_area(doc, page, scale, 0, box));
        }
    }

    void failures_carry_their_reason()
    {
        Client c;
        c.open(text_pdf_);
        c.ask(ReadLayout{true});
        try {
            // Page 7 of a three-page document. The helper must answer with a failure and go on
            // serving, as the same client is used again below.
            c.ask(Search{7, "x"});
            QFAIL("a page beyond the document was searched");
        } catch (const Refused &e) {
            QVERIFY(!std::string(e.what()).empty());
        }
        const pdf::IRect box{0, 0, 10, 10};
        Pixels pixels(box);
        try {
            // The text given with a drawing request is put in front of the failure's message.
            c.ask(Draw{9, 1.0f, 0, box, false, "페이지 10: "}, pixels.fd.get());
            QFAIL("a page beyond the document was drawn");
        } catch (const Refused &e) {
            QVERIFY(QString::fromUtf8(e.what()).startsWith(QStringLiteral("페이지 10: ")));
        }
    }

    void asks_for_a_password()
    {
        fixtures::Encryption locked;
        locked.user_password = QStringLiteral("열쇠");
        const QString path = fixtures::write_encrypted_pdf(
            dir_.filePath(QStringLiteral("locked.pdf")), TEXT_PAGES, locked);
        Client c;
        QVERIFY(c.open(path));
        // Until the password is accepted the layout is refused, yet the helper stays up for the
        // attempts that follow.
        QVERIFY_THROWS_EXCEPTION(Refused, c.ask(ReadLayout{true}));
        // A wrong password is answered with false rather than a failure, and a further attempt is
        // still allowed.
        QVERIFY(!c.ask(Authenticate{"wrong"}));
        QVERIFY(c.ask(Authenticate{"열쇠"}));
        QCOMPARE(c.ask(ReadLayout{false}).count, 3);
    }

    void cancels_what_waits()
    {
        const QString path =
            fixtures::write_numbered_pdf(dir_.filePath(QStringLiteral("many.pdf")), 200);
        Client c;
        c.open(path);
        c.ask(ReadLayout{true});
        // Many searches asked at once; the last ones are cancelled before their turn.
        std::vector<uint64_t> ids;
        for (int page = 0; page < 200; ++page)
            ids.push_back(c.send(Search{page, "Page"}));
        // Asks to cancel the last 100 of the 200 searches. A search may already be done when its
        // cancellation arrives, so the test accepts from 1 to 100 cancelled ones instead of
        // exactly 100.
        for (size_t i = 100; i < ids.size(); ++i)
            c.send(Cancel{ids[i]});
        int cancelled = 0;
        // Waited for in the order sent, because answer() drops replies to other ids. A cancelled
        // search still gets a reply, a failure, so no wait is left hanging.
        for (const uint64_t id : ids) {
            try {
                c.answer<pdf::PageHits>(id);
            } catch (const Refused &) {
                ++cancelled;
            }
        }
        QVERIFY(cancelled > 0 && cancelled <= 100);
    }

    void reads_sizes_in_the_background()
    {
        const QString path =
            fixtures::write_numbered_pdf(dir_.filePath(QStringLiteral("sizes.pdf")), 3000);
        Client c;
        c.open(path);
        const Layout layout = c.ask(ReadLayout{true});
        QCOMPARE(layout.count, 3000);
        // Not waited for by id: its sizes are picked up by answer() while the loop below waits for
        // other requests.
        c.send(ReadSizes{});
        // Sizes come in order, each page once, until all are told.
        int told = static_cast<int>(layout.bounds.size());
        while (told < layout.count) {
            QTest::qWait(20);
            c.ask(ReadTextLines{0}); // sizes told meanwhile come in before its answer
            for (const Sizes &s : c.sizes) {
                QCOMPARE(s.from, told);
                told += static_cast<int>(s.bounds.size());
            }
            // Emptied so that no batch is counted twice in the next round.
            c.sizes.clear();
        }
        QCOMPARE(told, 3000);
    }

    void is_confined()
    {
        Client c;
        c.open(text_pdf_);
        c.ask(ReadLayout{true});
        // Read after an answered request, when the helper is past its start and at work.
        const auto status = status_of(c.process().pid());
        // Mode 2 means that a seccomp filter is in force; NoNewPrivs at 1 means that running
        // another program can't gain privileges.
        QCOMPARE(status.at("Seccomp"), std::string("2"));
        QCOMPARE(status.at("NoNewPrivs"), std::string("1"));
        // What it holds: the standard three, its socket, and the file it was handed.
        const QStringList fds =
            QDir(QStringLiteral("/proc/%1/fd").arg(c.process().pid()))
                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        QStringList targets;
        for (const QString &fd : fds) {
            if (fd.toInt() > 2)
                targets << QFile::symLinkTarget(
                    QStringLiteral("/proc/%1/fd/%2").arg(c.process().pid()).arg(fd));
        }
        // An exact count, so any further descriptor inherited or left open fails the test.
        QCOMPARE(targets.size(), 2);
        QVERIFY2(targets.filter(QStringLiteral("socket:")).size() == 1,
                 qPrintable(targets.join(' ')));
        // The links under /proc show resolved paths, so the expected path has to be canonical as
        // well.
        QVERIFY2(targets.contains(QFileInfo(text_pdf_).canonicalFilePath()),
                 qPrintable(targets.join(' ')));
    }

    // A request that breaks the protocol ends the helper, not the window.
    void ends_on_a_broken_request()
    {
        Client c;
        // Sent straight through the channel, since Client::send would encode a well-formed
        // request. Three bytes are too few for a search.
        c.process().channel().send(Kind::search, 1, {0, 1, 2});
        // An empty result means that the connection closed without a reply.
        QVERIFY(!c.process().channel().receive());
        // The process may end slightly after its socket closes, so this is polled.
        QTRY_VERIFY(c.process().ended());
        // WIFEXITED rules out death by a signal: the helper has to leave by itself, with code 1.
        QVERIFY(WIFEXITED(c.process().status()) && WEXITSTATUS(c.process().status()) == 1);
    }

    void ends_when_the_window_lets_go()
    {
        Client c;
        c.open(text_pdf_);
        // Closing the connection is the normal way to end a helper, hence exit code 0 below where
        // a broken request gives 1.
        c.process().channel().shut_down();
        QTRY_VERIFY(c.process().ended());
        QVERIFY(WIFEXITED(c.process().status()));
        QCOMPARE(WEXITSTATUS(c.process().status()), 0);
    }
};

// No display is needed: images are only held in memory and compared.
QTEST_GUILESS_MAIN(HelperTest)
#include "test_helper.moc"
