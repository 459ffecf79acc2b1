// The protocol between the window and a document's helper: every request and answer survives
// the trip, and what no honest peer sends is refused before it is used.

#include "protocol/channel.h"
#include "protocol/messages.h"

#include <QTest>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace protocol;

namespace
{

// Each add_quad belongs to the latest add_hit, so the first hit has one quad and the second two.
// The hits start at pieces 0 and 1 of three, the numbers the hand-written refusals below distort.
pdf::PageHits two_hits()
{
    pdf::PageHits hits;
    hits.add_hit();
    hits.add_quad({{1, 2}, {3, 2}, {1, 4}, {3, 4}});
    hits.add_hit();
    hits.add_quad({{5, 6}, {7, 6}, {5, 8}, {7, 8}});
    hits.add_quad({{0, 9}, {2, 9}, {0, 11}, {2, 11}});
    return hits;
}

// Spans pages 2 to 5 and has a fractional coordinate, so a page or point lost or rounded on the
// way changes the bytes.
pdf::TextRange a_range()
{
    return {{2, {10, 20}}, {5, {30.5f, 40}}, pdf::SnapTo::words, false};
}

// A target of 0 or more makes a link within the document, a negative one a link to an outside
// address. -1 must survive the trip, while -2 is used as a refusal.
pdf::Link a_link(int target)
{
    pdf::Link link;
    link.rect = {10, 10, 50, 20};
    link.target_page = target;
    link.target_y = 300;
    link.uri = target >= 0 ? "#page=3" : "https://example.invalid/a";
    return link;
}

// Writes a value, reads it back and writes that again: the same bytes mean every field came
// through.
template <class T> bool survives(const T &value)
{
    // Comparing bytes spares the message types an equality operator. Where equal bytes say too
    // little, as for hits and bool, the cases also look at the decoded value.
    const std::vector<unsigned char> bytes = encode(value);
    return encode(decode<T>(bytes)) == bytes;
}

// The name becomes the test row's name, and check returns true when the value came through.
struct Case {
    const char *name;
    std::function<bool()> check;
};

const std::vector<Case> &round_trips()
{
    // Static, so the table is built once and an index handed out by round_trip_data still means
    // the same case in round_trip.
    static const std::vector<Case> cases{
        {"open", [] { return survives(Open{}); }},
        {"authenticate", [] { return survives(Authenticate{"비밀 pass"}); }},
        {"read_layout", [] { return survives(ReadLayout{true}); }},
        {"read_sizes", [] { return survives(ReadSizes{}); }},
        {"hold_background", [] { return survives(HoldBackground{500}); }},
        {"release_background", [] { return survives(ReleaseBackground{}); }},
        {"record_ahead", [] { return survives(RecordAhead{7}); }},
        {"draw",
         [] {
             // Includes a negative box edge, a fractional scale and text outside ASCII, each of
             // which a careless encoding could damage.
             return survives(Draw{3, 1.25f, 270, {-4, 0, 100, 50}, true, "페이지 4: "});
         }},
        {"search",
         [] {
             return survives(Search{0, "함수 function"});
         }},
        {"text_lines", [] { return survives(ReadTextLines{9}); }},
        {"selection_marks",
         [] {
             return survives(SelectionMarks{a_range(), {2, 3, 4, 5}});
         }},
        {"copy_text",
         [] {
             return survives(CopyText{a_range(), 4});
         }},
        {"links", [] { return survives(ReadLinks{1}); }},
        {"extract",
         [] {
             return survives(Extract{{0, 2, 4}});
         }},
        {"encode_png",
         [] {
             return survives(EncodePng{0, 2.2f, "페이지 1: "});
         }},
        {"cancel", [] { return survives(Cancel{42}); }},
        {"let_go", [] { return survives(LetGo{7}); }},
        {"layout",
         [] {
             // Two sizes for three pages, one of them unknown: a layout may tell fewer sizes than
             // it has pages, but not more, as a refusal below checks.
             return survives(Layout{3, {pdf::Rect{0, 0, 612, 792}, std::nullopt}, true, false});
         }},
        {"sizes",
         [] {
             return survives(Sizes{2, {pdf::Rect{0, 0, 100, 200}}});
         }},
        {"failure",
         [] {
             return survives(Failure{"cannot tell in file", true});
         }},
        {"drawn",
         [] {
             return survives(Drawn{false, {0, 0, 612, 792}});
         }},
        {"hits",
         [] {
             const pdf::PageHits back = decode<pdf::PageHits>(encode(two_hits()));
             // The second hit's bounds join its quads, x 5 to 7, y 6 to 8 and x 0 to 2, y 9 to 11,
             // into {0, 6, 7, 11}.
             return survives(two_hits()) && back.size() == 2 && back.hit(1).size() == 2 &&
                    back.bounds(1) == pdf::Rect{0, 6, 7, 11};
         }},
        {"text_lines_answer",
         [] {
             const pdf::TextLines back =
                 decode<pdf::TextLines>(encode(pdf::TextLines({{0, 0, 100, 10}, {0, 20, 80, 30}})));
             // Both points are at the height of the second line, which ends at x = 80: 50 is over
             // it and 90 is not, although the first line reaches 100.
             return back.size() == 2 && back.over_text({50, 25}) && !back.over_text({90, 25});
         }},
        {"marks",
         [] {
             // A page with no marks at all must come through as well as one with several.
             return survives(std::vector<PageMarks>{{0, {}}, {3, two_hits().quads()}});
         }},
        {"links_answer",
         [] {
             return survives(std::vector<pdf::Link>{a_link(2), a_link(-1)});
         }},
        {"text", [] { return survives(std::string("줄 하나\n줄 둘\n")); }},
        {"bytes",
         [] {
             // A zero byte and 255 show that the bytes are neither treated as a terminated string
             // nor limited to text.
             return survives(Bytes{'%', 'P', 'D', 'F', 0, 255});
         }},
        {"bool", [] { return survives(true) && !decode<bool>(encode(false)); }},
    };
    return cases;
}

// Wraps the decoding so that it runs, and throws, inside the test and not while the table is being
// built. The bytes are copied into the lambda because the argument is gone by then.
template <class T> std::function<void()> decoding(std::vector<unsigned char> bytes)
{
    return [bytes] { decode<T>(bytes); };
}

// A valid body with some of its bytes replaced.
template <class T>
std::vector<unsigned char> altered(const T &value, size_t at, std::vector<unsigned char> with)
{
    // Overwrites in place and never grows the body, so at plus the length of with must stay inside
    // the encoding. For the page size case, offset 13 skips a 4-byte page count, an 8-byte number
    // of sizes and a 1-byte presence flag to reach the first float.
    std::vector<unsigned char> bytes = encode(value);
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

// The number's own bytes in the host's order, for bodies that no message type would produce.
template <class N> std::vector<unsigned char> raw(N n)
{
    std::vector<unsigned char> bytes(sizeof n);
    std::memcpy(bytes.data(), &n, sizeof n);
    return bytes;
}

// decode has to throw Malformed; returning normally or throwing another type fails the row.
struct Refusal {
    const char *name;
    std::function<void()> decode;
};

const std::vector<Refusal> &refusals()
{
    // Static, so that the lambdas below can use these values without capturing them.
    static const float nan = std::numeric_limits<float>::quiet_NaN();
    static const float inf = std::numeric_limits<float>::infinity();
    static const std::vector<Refusal> cases{
        {"trailing byte",
         [] {
             auto bytes = encode(RecordAhead{1});
             // The message before the extra byte is valid, so this fails only if decoding insists
             // on using up the whole body.
             bytes.push_back(0);
             decode<RecordAhead>(bytes);
         }},
        {"negative page", decoding<RecordAhead>(raw<int32_t>(-1))},
        {"page beyond any document", decoding<RecordAhead>(raw<int32_t>(MAX_PAGES))},
        {"count beyond the message", decoding<Extract>(raw<uint64_t>(1ULL << 40))},
        {"text longer than the message", decoding<std::string>(raw<uint64_t>(100))},
        {"bool other than 0 or 1", decoding<bool>({2})},
        {"layout with sizes of more pages than it has",
         [] {
             // encode writes the inconsistent value without complaint; the check under test
             // belongs to decode.
             decode<Layout>(encode(Layout{1, {pdf::Rect{0, 0, 1, 1}, pdf::Rect{0, 0, 1, 1}}}));
         }},
        {"layout with a negative count", decoding<Layout>(altered(Layout{}, 0, raw<int32_t>(-5)))},
        {"page size not finite",
         decoding<Layout>(altered(Layout{1, {pdf::Rect{0, 0, 1, 1}}}, 13, raw(nan)))},
        {"page size beyond any page",
         [] {
             // 1e8 is finite, so it is the limit on page size that must catch it, not the check
             // for NaN and infinity.
             decode<Layout>(encode(Layout{1, {pdf::Rect{0, 0, 1e8f, 1}}}));
         }},
        {"hits whose first does not start at the first piece",
         [] {
             // Written by hand because add_hit and add_quad cannot build such hits: the quads, the
             // number of hits, then the index of each hit's first piece. Starting at 1 would leave
             // piece 0 to no hit.
             Writer w;
             w.floats(two_hits().quads());
             w.number<uint64_t>(2);
             w.number<int32_t>(1);
             w.number<int32_t>(2);
             decode<pdf::PageHits>(w.data());
         }},
        {"hits out of order",
         [] {
             Writer w;
             w.floats(two_hits().quads());
             w.number<uint64_t>(2);
             w.number<int32_t>(0);
             // Both hits start at piece 0, which would leave the first one empty; the starts must
             // increase.
             w.number<int32_t>(0);
             decode<pdf::PageHits>(w.data());
         }},
        {"a hit past its pieces",
         [] {
             Writer w;
             w.floats(two_hits().quads());
             w.number<uint64_t>(2);
             w.number<int32_t>(0);
             // There are three pieces, numbered 0 to 2, so a hit starting at 3 would have none.
             w.number<int32_t>(3);
             decode<pdf::PageHits>(w.data());
         }},
        {"a quad not finite",
         [] {
             pdf::PageHits hits;
             hits.add_hit();
             hits.add_quad({{1, 2}, {inf, 2}, {1, 4}, {3, 4}});
             decode<pdf::PageHits>(encode(hits));
         }},
        {"a link with no area",
         [] {
             pdf::Link link = a_link(1);
             // Left and right are both 10, so the width is zero although the height is not.
             link.rect = {10, 10, 10, 20};
             decode<std::vector<pdf::Link>>(encode(std::vector<pdf::Link>{link}));
         }},
        {"a link leading below the first page",
         [] { decode<std::vector<pdf::Link>>(encode(std::vector<pdf::Link>{a_link(-2)})); }},
        {"a link without an address",
         [] {
             pdf::Link link = a_link(1);
             link.uri.clear();
             decode<std::vector<pdf::Link>>(encode(std::vector<pdf::Link>{link}));
         }},
        {"an inverted pixel box",
         [] {
             decode<Drawn>(encode(Drawn{true, {10, 0, 5, 5}}));
         }},
        {"a pixel box wider than an int",
         [] {
             // Each edge fits an int, but the width would be 4,000,000,000, above the largest
             // 32-bit int of 2,147,483,647.
             decode<Drawn>(encode(Drawn{true, {-2000000000, 0, 2000000000, 5}}));
         }},
        {"a drawing turned by other than quarters",
         [] {
             decode<Draw>(encode(Draw{0, 1, 45, {0, 0, 1, 1}, false, {}}));
         }},
        {"a scale that draws nothing",
         [] {
             decode<Draw>(encode(Draw{0, 0, 0, {0, 0, 1, 1}, false, {}}));
         }},
        {"a selection snapped to no known unit",
         [] {
             auto bytes = encode(CopyText{a_range(), 0});
             // The snap unit follows the two ends of the range, each a 4-byte page and two 4-byte
             // floats: 2 x 12 = 24. A new field ahead of it would move this offset.
             bytes[24] = 7;
             decode<CopyText>(bytes);
         }},
    };
    return cases;
}

// One end of a fresh socket pair for the channel under test, the other for the test to write
// raw bytes into.
struct Pair {
    // A constructor cannot fail a test, so on error the channel is left empty, and each test
    // checks it before use.
    Pair()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            // The Descriptor takes over the raw number and closes it, so neither end has to be
            // closed by hand.
            channel.emplace(Descriptor(fds[0]));
            peer.reset(fds[1]);
        }
    }
    std::optional<Channel> channel;
    Descriptor peer;
};

} // namespace

// The two table-driven tests cover single messages, the channel tests the framing around them.
// Each channel test makes its own Pair, since a refused or closed stream cannot serve another
// test.
class ProtocolTest : public QObject
{
    Q_OBJECT
  private slots:
    void round_trip_data()
    {
        // Rows carry just an index, because a std::function would have to be registered as a
        // metatype to be a column.
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < round_trips().size(); ++i)
            QTest::newRow(round_trips()[i].name) << static_cast<int>(i);
    }
    void round_trip()
    {
        QFETCH(int, index);
        QVERIFY(round_trips()[size_t(index)].check());
    }

    void refuses_what_no_peer_sends_data()
    {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < refusals().size(); ++i)
            QTest::newRow(refusals()[i].name) << static_cast<int>(i);
    }
    void refuses_what_no_peer_sends()
    {
        QFETCH(int, index);
        // Any other exception, such as a failed allocation, does not count as a refusal.
        QVERIFY_THROWS_EXCEPTION(Malformed, refusals()[size_t(index)].decode());
    }

    // Every message cut anywhere short of its end is refused, whatever it holds.
    void refuses_every_cut()
    {
        const std::vector<std::vector<unsigned char>> bodies{
            encode(Layout{2, {pdf::Rect{0, 0, 612, 792}, std::nullopt}, false, true}),
            encode(two_hits()),
            encode(std::vector<pdf::Link>{a_link(0), a_link(-1)}),
            encode(std::vector<PageMarks>{{1, two_hits().quads()}}),
            encode(Draw{3, 2, 90, {0, 0, 10, 10}, false, "x"}),
        };
        for (size_t b = 0; b < bodies.size(); ++b) {
            // Begins at 0, so an empty body is tried too, and stops one byte short of the whole,
            // which would be valid.
            for (size_t cut = 0; cut < bodies[b].size(); ++cut) {
                const std::span<const unsigned char> part(bodies[b].data(), cut);
                const auto decode_cut = [&] {
                    // The type to decode is a template argument and cannot be picked by a value at
                    // run time. The cases must keep the order of bodies, and a body added at the
                    // end needs its own case, or it would be decoded as Draw.
                    switch (b) {
                    case 0:
                        return (void)decode<Layout>(part);
                    case 1:
                        return (void)decode<pdf::PageHits>(part);
                    case 2:
                        return (void)decode<std::vector<pdf::Link>>(part);
                    case 3:
                        return (void)decode<std::vector<PageMarks>>(part);
                    default:
                        return (void)decode<Draw>(part);
                    }
                };
                QVERIFY_THROWS_EXCEPTION(Malformed, decode_cut());
            }
        }
    }

    void channel_carries_messages_and_descriptors()
    {
        Pair a;
        QVERIFY(a.channel);
        // The channel takes over the peer's end, so a.peer must not be used after this.
        Channel other(std::move(a.peer));
        int pipe_fds[2];
        QCOMPARE(::pipe2(pipe_fds, O_CLOEXEC), 0);
        // Owned at once, so both pipe ends are closed even when a check below returns early.
        Descriptor read_end(pipe_fds[0]), write_end(pipe_fds[1]);
        // 3 MiB, meant to be more than the socket buffers at once, so that both sending and
        // receiving have to go on over several partial transfers.
        std::vector<unsigned char> big(3 << 20);
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = static_cast<unsigned char>(i * 7);
        // A large body is written while the other end reads it.
        std::thread writer([&] {
            other.send(Kind::search, 1, encode(Search{4, "needle"}));
            // The descriptor is only lent: the socket passes a duplicate, and write_end still owns
            // the original.
            other.send(Kind::answer, 2, big, write_end.get());
            other.send(Kind::sizes, 0, {});
        });
        std::optional<Message> first = a.channel->receive();
        std::optional<Message> second = a.channel->receive();
        std::optional<Message> third = a.channel->receive();
        // Joined before the first check, because a failing QVERIFY returns from the function, and
        // destroying a thread that is still joinable ends the program.
        writer.join();
        QVERIFY(first && second && third);
        QCOMPARE(first->kind, Kind::search);
        QCOMPARE(first->id, 1u);
        QCOMPARE(decode<Search>(first->body).needle, std::string("needle"));
        QVERIFY(!first->descriptor);
        QCOMPARE(second->kind, Kind::answer);
        QVERIFY(second->body == big);
        // The descriptor that arrived is the pipe's write end: what goes in comes out.
        QVERIFY(second->descriptor);
        QCOMPARE(::write(second->descriptor.get(), "ok", 2), 2);
        char got[2];
        // The pipe was empty until the write through the received descriptor, so these two bytes
        // can only have come that way.
        QCOMPARE(::read(read_end.get(), got, 2), 2);
        QCOMPARE(std::string(got, 2), std::string("ok"));
        QCOMPARE(third->kind, Kind::sizes);
        QVERIFY(third->body.empty());
        // The peer's end closed: no more messages.
        other.shut_down();
        // An end between two messages is an ordinary close and gives no message. An end inside one
        // throws, as the broken streams below show.
        QVERIFY(!a.channel->receive());
    }

    void channel_refuses_broken_streams_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Lays out the 24-byte header in the host's order: kind at 0, number of descriptors at 4,
        // id at 8, body length at 16.
        const auto header = [](uint32_t kind, uint32_t fds, uint64_t id, uint64_t length) {
            QByteArray h(24, 0);
            std::memcpy(h.data(), &kind, 4);
            std::memcpy(h.data() + 4, &fds, 4);
            std::memcpy(h.data() + 8, &id, 8);
            std::memcpy(h.data() + 16, &length, 8);
            return h;
        };
        // The other rows all use kind 100, so there the kind is not what gets refused.
        QTest::newRow("unknown kind") << header(77, 0, 1, 0);
        QTest::newRow("two descriptors") << header(100, 2, 1, 0);
        // One byte over the limit, so it must be turned down for its length alone.
        QTest::newRow("longer than any message") << header(100, 0, 1, MAX_MESSAGE_BYTES + 1);
        QTest::newRow("a descriptor announced, none sent") << header(100, 1, 1, 0);
        // Ten bytes are announced and four arrive before the stream ends.
        QTest::newRow("body cut short") << header(100, 0, 1, 10) + QByteArray(4, 'x');
        QTest::newRow("header cut short") << header(100, 0, 1, 0).left(10);
    }
    void channel_refuses_broken_streams()
    {
        QFETCH(QByteArray, bytes);
        Pair a;
        QVERIFY(a.channel);
        // Nobody is reading yet, which is fine because these few bytes fit in the socket's buffer.
        QCOMPARE(::write(a.peer.get(), bytes.constData(), size_t(bytes.size())),
                 ssize_t(bytes.size()));
        // Closing the peer turns a short message into an end of stream; with it open, receive
        // would wait for the rest forever.
        a.peer.reset();
        QVERIFY_THROWS_EXCEPTION(Malformed, a.channel->receive());
    }

    // A header claiming a huge body costs nothing until its bytes arrive.
    void channel_does_not_trust_a_length()
    {
        Pair a;
        QVERIFY(a.channel);
        const uint32_t kind = 100, fds = 0;
        // Exactly the largest length allowed, so the header itself passes and the refusal comes
        // from the body that never arrives.
        const uint64_t id = 1, length = MAX_MESSAGE_BYTES;
        QByteArray h(24, 0);
        std::memcpy(h.data(), &kind, 4);
        std::memcpy(h.data() + 4, &fds, 4);
        std::memcpy(h.data() + 8, &id, 8);
        std::memcpy(h.data() + 16, &length, 8);
        QCOMPARE(::write(a.peer.get(), h.constData(), 24), ssize_t(24));
        a.peer.reset();
        QVERIFY_THROWS_EXCEPTION(Malformed, a.channel->receive());
    }

    // Descriptors sent beside messages that announce none pile up in the reader; past a few
    // the peer is refused rather than allowed to fill the window's descriptor table.
    void channel_refuses_descriptors_for_no_message()
    {
        Pair a;
        QVERIFY(a.channel);
        // The header is complete and announces no descriptors and no body, so the extra
        // descriptors are the only thing to refuse.
        const uint32_t kind = 100, fds = 0;
        const uint64_t id = 1, length = 0;
        unsigned char h[24];
        std::memcpy(h, &kind, 4);
        std::memcpy(h + 4, &fds, 4);
        std::memcpy(h + 8, &id, 8);
        std::memcpy(h + 16, &length, 8);
        // Standard error serves as a descriptor that is sure to be a valid number here. The
        // receiver gets duplicates, so using it five times is allowed and the sender's own stays
        // open.
        int five[5] = {STDERR_FILENO, STDERR_FILENO, STDERR_FILENO, STDERR_FILENO, STDERR_FILENO};
        // CMSG_SPACE covers the header, the five numbers and the padding, while cmsg_len below
        // uses CMSG_LEN, which leaves out the trailing padding. The buffer must be aligned for
        // cmsghdr because it is accessed as one.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof five)] = {};
        iovec part{h, sizeof h};
        msghdr msg{};
        msg.msg_iov = &part;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof five);
        std::memcpy(CMSG_DATA(c), five, sizeof five);
        // Descriptors need at least one ordinary byte to travel with, here the header. The peer
        // stays open afterwards, so the refusal cannot come from an end of stream.
        QCOMPARE(::sendmsg(a.peer.get(), &msg, 0), ssize_t(sizeof h));
        QVERIFY_THROWS_EXCEPTION(Malformed, a.channel->receive());
    }
};

// Runs with a QCoreApplication only, so this test needs no display.
QTEST_GUILESS_MAIN(ProtocolTest)
#include "test_protocol.moc"
