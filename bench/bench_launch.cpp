// Times a launch, from starting a process to the first page of a PDF being visible on screen,
// for three programs in the same run, interleaved: our real window (tools/show_window FILE),
// the peer viewer (MuPDF's X11 viewer, when installed) and a bare Qt window that shows page 1
// drawn by MuPDF (launch_bare_window, the floor). Prints medians, min-max and ratios.
//
//   build/bench/bench_launch [--runs N] [--timeout SECONDS] [--file PATH ...] [--no-defaults]
//                            [--ours PATH] [--peer PATH] [--bare PATH] [--shots DIR]
//                            [--text-floor]
//
// Without --no-defaults the files are the R reference manual, generated files of 5,000 and 100
// pages, and R-intro. --text-floor adds the bare window with two lines of Korean text
// ("bare+text"): what a window's first text costs before anything else is added. Needs Xvfb; starts
// its own and reads its frame buffer in place. The peer viewer is looked up in PATH; without it the
// other figures are printed all the same.
//
// The programs are not touched: each opens a copy of the file whose page 1 ends with two
// magenta bars, drawn last over the page's content, and a frame shows page 1 once both bars are
// whole on screen. The copy is the original plus an incremental update, so opening it costs
// what opening the original does.

#include "shell/version.h"
#include "support/fixtures.h"

#include "pdf/context.h"

#include <mupdf/pdf.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char **environ;

namespace
{

const QString MANUAL = QStringLiteral("/usr/share/R/doc/manual/fullrefman.pdf");
const QString INTRO = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");

// The bars' place on page 1, as fractions of the page's shown width and height. Every viewer's
// first view of a Letter page must show both: ours at 100 % shows about its top 65 %.
constexpr double BAR_LEFT = 0.15, BAR_RIGHT = 0.85;
constexpr double TOP_BAR[2] = {0.06, 0.09};
constexpr double LOWER_BAR[2] = {0.40, 0.43};

// Every STEP-th pixel of every STEP-th row is looked at: a bar is tens of pixels high and
// hundreds wide.
constexpr int STEP = 4;
// A row holds a bar when this many pixels of it in a row are magenta; a thumbnail's bars are
// shorter.
constexpr int MIN_BAR_WIDTH = 160;

double now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void sleep_ms(double ms)
{
    const auto ns = static_cast<long>(ms * 1e6);
    timespec t{ns / 1000000000L, ns % 1000000000L};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &t, nullptr);
}

// ---------------------------------------------------------------------------------------------
// The screen: with -fbdir, Xvfb keeps its frame buffer in a memory-mapped XWD file, which is
// mapped here read-only and read in place.

class FrameBuffer
{
  public:
    explicit FrameBuffer(const QString &path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        struct stat st {
        };
        if (fd < 0 || fstat(fd, &st) != 0)
            throw std::runtime_error("cannot open the frame buffer " + path.toStdString());
        size_ = static_cast<size_t>(st.st_size);
        void *map = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED)
            throw std::runtime_error("cannot map the frame buffer");
        map_ = static_cast<const unsigned char *>(map);
        parse_header();
    }
    ~FrameBuffer() { munmap(const_cast<unsigned char *>(map_), size_); }
    FrameBuffer(const FrameBuffer &) = delete;
    FrameBuffer &operator=(const FrameBuffer &) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    uint32_t raw(int x, int y) const
    {
        const unsigned char *p = pixels_ + static_cast<size_t>(y) * bytes_per_line_ +
                                 static_cast<size_t>(x) * bytes_per_pixel_;
        if (bytes_per_pixel_ == 4 && msb_first_ == (Q_BYTE_ORDER == Q_BIG_ENDIAN)) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        uint32_t v = 0;
        for (int i = 0; i < bytes_per_pixel_; ++i) {
            const int b = msb_first_ ? i : bytes_per_pixel_ - 1 - i;
            v = (v << 8) | p[b];
        }
        return v;
    }
    QRgb rgb(uint32_t raw) const { return qRgb(channel(raw, 0), channel(raw, 1), channel(raw, 2)); }
    // Bright magenta, the bars' colour, decided on the raw pixel: the scan looks at a hundred
    // thousand of them a millisecond.
    bool magenta(uint32_t raw) const
    {
        return level(raw, 0) >= 200 && level(raw, 2) >= 200 && level(raw, 1) <= 80;
    }
    // The sampled pixels, raw: what a screen "back to its background" is compared with.
    std::vector<uint32_t> samples() const
    {
        std::vector<uint32_t> out;
        for (int y = 0; y < height_; y += STEP) {
            for (int x = 0; x < width_; x += STEP)
                out.push_back(raw(x, y));
        }
        return out;
    }
    QImage picture() const
    {
        QImage image(width_, height_, QImage::Format_RGB32);
        for (int y = 0; y < height_; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width_; ++x)
                line[x] = rgb(raw(x, y));
        }
        return image;
    }

  private:
    // XWD's header: 25 big-endian 32-bit fields, the window's name, then ncolors colour map
    // entries of 12 bytes before the pixels.
    uint32_t field(int index) const
    {
        const unsigned char *p = map_ + 4 * index;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    void parse_header()
    {
        if (size_ < 100)
            throw std::runtime_error("the frame buffer has no XWD header");
        const uint32_t header_size = field(0);
        width_ = static_cast<int>(field(4));
        height_ = static_cast<int>(field(5));
        msb_first_ = field(7) != 0;
        const int bits_per_pixel = static_cast<int>(field(11));
        bytes_per_line_ = static_cast<int>(field(12));
        for (int c = 0; c < 3; ++c) {
            masks_[c] = field(14 + c);
            shifts_[c] = masks_[c] ? __builtin_ctz(masks_[c]) : 0;
            eight_bits_[c] = masks_[c] >> shifts_[c] == 0xff;
        }
        const uint32_t ncolors = field(19);
        if (bits_per_pixel != 24 && bits_per_pixel != 32)
            throw std::runtime_error("the frame buffer is not 24 or 32 bits a pixel");
        bytes_per_pixel_ = bits_per_pixel / 8;
        const size_t offset = header_size + size_t(ncolors) * 12;
        if (offset + size_t(bytes_per_line_) * size_t(height_) > size_)
            throw std::runtime_error("the frame buffer is shorter than its header says");
        pixels_ = map_ + offset;
    }
    // A channel's value where 8 bits is all it has (depth 24), scaled to 0-255 otherwise.
    int level(uint32_t raw, int c) const
    {
        const uint32_t v = (raw & masks_[c]) >> shifts_[c];
        return eight_bits_[c] ? static_cast<int>(v) : channel(raw, c);
    }
    int channel(uint32_t raw, int c) const
    {
        const uint32_t max = masks_[c] >> shifts_[c];
        return max ? static_cast<int>(((raw & masks_[c]) >> shifts_[c]) * 255 / max) : 0;
    }

    const unsigned char *map_ = nullptr;
    size_t size_ = 0;
    const unsigned char *pixels_ = nullptr;
    int width_ = 0, height_ = 0, bytes_per_line_ = 0, bytes_per_pixel_ = 4;
    bool msb_first_ = false;
    uint32_t masks_[3] = {};
    int shifts_[3] = {};
    bool eight_bits_[3] = {};
};

// Bands of rows, every row_step-th row looked at, that hold a long magenta run.
struct Band {
    int first_row, rows, width; // rows as looked at; width in pixels
};

std::vector<Band> magenta_bands(const FrameBuffer &fb, int row_step)
{
    std::vector<Band> bands;
    int last_hit = -2;
    for (int row = 0; row * row_step < fb.height(); ++row) {
        int run = 0, longest = 0;
        for (int x = 0; x < fb.width(); x += STEP) {
            run = fb.magenta(fb.raw(x, row * row_step)) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        const int width = longest * STEP;
        if (width < MIN_BAR_WIDTH)
            continue;
        if (last_hit == row - 1) {
            bands.back().rows += 1;
            bands.back().width = std::max(bands.back().width, width);
        } else {
            bands.push_back({row, 1, width});
        }
        last_hit = row;
    }
    return bands;
}

// Whether both bars of page 1 are on screen, whole: two bands of rows holding a long magenta
// run, as wide and as high as each other and well apart. A page drawn in tiles shows a bar
// only in part until every tile across it is drawn.
bool page_one_visible(const FrameBuffer &fb)
{
    // Most looks see no bar at all: every fourth of those rows says so for a quarter of the
    // cost, as a bar is higher than 4 * STEP pixels on any page shown 540 pixels high or more.
    if (magenta_bands(fb, 4 * STEP).size() < 2)
        return false;
    const std::vector<Band> bands = magenta_bands(fb, STEP);
    if (bands.size() != 2)
        return false;
    const Band &a = bands[0], &b = bands[1];
    const bool same_width = std::abs(a.width - b.width) <= std::max(a.width, b.width) / 20;
    const bool same_height = std::abs(a.rows - b.rows) <= 1;
    const bool apart = b.first_row - (a.first_row + a.rows) >= 4 * std::max(a.rows, b.rows);
    return same_width && same_height && apart;
}

// ---------------------------------------------------------------------------------------------
// Processes.

// Starts path with args, its output appended to log, in a process group of its own that dies
// with us. env is the whole environment, as NAME=value.
pid_t spawn(const std::string &path, const std::vector<std::string> &args,
            const std::vector<std::string> &env, const std::string &log, int keep_fd = -1)
{
    // Everything the child needs is made before the fork: after it, only system calls.
    std::vector<char *> argv{const_cast<char *>(path.c_str())};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keep_fd)
            ::close(fd);
    }
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
}

void kill_and_wait(pid_t pid)
{
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::vector<std::string> environment_for(int display)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("DISPLAY=:" + std::to_string(display));
    return env;
}

size_t count_environ()
{
    size_t n = 0;
    while (environ[n])
        ++n;
    return n;
}

// An Xvfb of our own, on a display number it picks itself, its frame buffer in dir.
class XServer
{
  public:
    explicit XServer(const QString &dir)
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            throw std::runtime_error("Xvfb is not installed (Debian's xvfb package)");
        int ready[2];
        if (pipe(ready) != 0)
            throw std::runtime_error("pipe failed");
        // No reset when the last client leaves, no screen saver, no cursor drawn into the
        // frame buffer: the screen changes only with the windows on it.
        pid_ =
            spawn(xvfb.toStdString(),
                  {"-displayfd", std::to_string(ready[1]), "-screen", "0", "1600x1000x24", "-fbdir",
                   dir.toStdString(), "-nolisten", "tcp", "-noreset", "-nocursor", "-s", "0"},
                  std::vector<std::string>(environ, environ + count_environ()),
                  dir.toStdString() + "/xvfb.log", ready[1]);
        ::close(ready[1]);
        std::string number;
        char c;
        while (::read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(ready[0]);
        if (number.empty()) {
            waitpid(pid_, nullptr, 0);
            throw std::runtime_error("Xvfb did not start (see its log in the run's folder)");
        }
        display_ = std::stoi(number);
        fb_path_ = dir + QStringLiteral("/Xvfb_screen0");
    }
    ~XServer()
    {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    int display() const { return display_; }
    QString frame_buffer() const { return fb_path_; }

  private:
    pid_t pid_ = -1;
    int display_ = 0;
    QString fb_path_;
};

// ---------------------------------------------------------------------------------------------
// Marking page 1.

// Copies source to copy and appends to the copy's page 1 a content stream that draws the two
// bars, as an incremental update: the original's bytes stay as they are, page tree included.
void mark_page_one(const QString &source, const QString &copy)
{
    QFile::remove(copy);
    if (!QFile::copy(source, copy))
        throw std::runtime_error("cannot copy " + source.toStdString());
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray name = QFile::encodeName(copy);
    pdf::guarded([&](fz_context *c) {
        pdf_document *doc = nullptr;
        fz_buffer *before = nullptr;
        fz_buffer *after = nullptr;
        pdf_obj *contents = nullptr;
        fz_var(doc);
        fz_var(before);
        fz_var(after);
        fz_var(contents);
        fz_try(c)
        {
            doc = pdf_open_document(c, name.constData());
            if (!pdf_can_be_saved_incrementally(c, doc))
                fz_throw(c, FZ_ERROR_GENERIC, "the file cannot take an incremental update");
            pdf_obj *page = pdf_lookup_page_obj(c, doc, 0);
            // The bars are placed on the page as shown (crop box, rotation), then taken back
            // to the page's own space.
            fz_rect box;
            fz_matrix ctm;
            pdf_page_obj_transform(c, page, &box, &ctm);
            const fz_rect shown = fz_transform_rect(box, ctm);
            const fz_matrix to_page = fz_invert_matrix(ctm);
            const float w = shown.x1 - shown.x0, h = shown.y1 - shown.y0;
            // The page's own content runs inside q ... Q, so whatever state it leaves does
            // not move or hide the bars.
            before = fz_new_buffer_from_copied_data(
                c, reinterpret_cast<const unsigned char *>("q\n"), 2);
            after = fz_new_buffer(c, 256);
            fz_append_string(c, after, "Q\nq 1 0 1 rg\n");
            for (const double *bar : {TOP_BAR, LOWER_BAR}) {
                const fz_rect r = fz_transform_rect(
                    fz_make_rect(shown.x0 + w * float(BAR_LEFT), shown.y0 + h * float(bar[0]),
                                 shown.x0 + w * float(BAR_RIGHT), shown.y0 + h * float(bar[1])),
                    to_page);
                fz_append_printf(c, after, "%g %g %g %g re f\n", r.x0, r.y0, r.x1 - r.x0,
                                 r.y1 - r.y0);
            }
            fz_append_string(c, after, "Q\n");

            contents = pdf_new_array(c, doc, 4);
            pdf_array_push_drop(c, contents, pdf_add_stream(c, doc, before, nullptr, 0));
            pdf_obj *old = pdf_dict_get(c, page, PDF_NAME(Contents));
            if (pdf_is_array(c, old)) {
                for (int i = 0; i < pdf_array_len(c, old); ++i)
                    pdf_array_push(c, contents, pdf_array_get(c, old, i));
            } else if (old) {
                pdf_array_push(c, contents, old);
            }
            pdf_array_push_drop(c, contents, pdf_add_stream(c, doc, after, nullptr, 0));
            pdf_dict_put(c, page, PDF_NAME(Contents), contents);

            pdf_write_options opts = pdf_default_write_options;
            opts.do_incremental = 1;
            pdf_save_document(c, doc, name.constData(), &opts);
        }
        fz_always(c)
        {
            pdf_drop_obj(c, contents);
            fz_drop_buffer(c, after);
            fz_drop_buffer(c, before);
            pdf_drop_document(c, doc);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Runs.

struct Program {
    QString key; // ours, peer, bare, bare+text
    std::string path;
    QString about;
    std::vector<std::string> args = {}; // after the file
};

struct Document {
    QString label;
    QString marked;
    int pages = 0;
    bool generated = false;
};

struct Outcome {
    std::optional<double> ms;
    QString failure;
};

class Bench
{
  public:
    Bench(const XServer &x, const QString &dir, double timeout_ms)
        : fb_(x.frame_buffer()), env_(environment_for(x.display())), dir_(dir),
          timeout_ms_(timeout_ms)
    {
        background_ = fb_.samples();
    }

    // One launch: start the program on the file, wait for page 1 to be on screen, end it, and
    // wait for the screen to be back to its background.
    Outcome launch(const Program &p, const Document &doc, const QString &shot)
    {
        Outcome outcome;
        if (!wait_for_background(5000)) {
            outcome.failure = QStringLiteral("the screen did not clear before the run");
            return outcome;
        }
        const std::string log = (dir_ + '/' + p.key + ".log").toStdString();
        const double start = now_ms();
        std::vector<std::string> args{doc.marked.toStdString()};
        args.insert(args.end(), p.args.begin(), p.args.end());
        const pid_t pid = spawn(p.path, args, env_, log);
        bool ended = false;
        for (;;) {
            sleep_ms(1);
            const double scan_start = cpu_ms();
            const bool visible = page_one_visible(fb_);
            scan_cpu_ms_ += cpu_ms() - scan_start;
            scans_ += 1;
            if (visible) {
                outcome.ms = now_ms() - start;
                if (!shot.isEmpty())
                    fb_.picture().save(shot);
                break;
            }
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                outcome.failure =
                    QStringLiteral("ended before page 1 was seen (%1); see %2")
                        .arg(WIFSIGNALED(status)
                                 ? QStringLiteral("signal %1").arg(WTERMSIG(status))
                                 : QStringLiteral("exit code %1").arg(WEXITSTATUS(status)),
                             QString::fromStdString(log));
                break;
            }
            if (now_ms() - start > timeout_ms_) {
                outcome.failure =
                    QStringLiteral("page 1 not seen within %1 s").arg(timeout_ms_ / 1e3);
                if (!shot.isEmpty())
                    fb_.picture().save(shot);
                break;
            }
        }
        if (!ended)
            kill_and_wait(pid);
        if (!wait_for_background(5000) && outcome.failure.isEmpty())
            outcome.failure = QStringLiteral("the screen did not clear after the run");
        return outcome;
    }

    // What watching the screen cost this process: it shares the cores with the programs.
    double cpu_ms_per_scan() const { return scans_ ? scan_cpu_ms_ / scans_ : 0; }

  private:
    static double cpu_ms()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    }

    bool wait_for_background(double limit_ms)
    {
        const double start = now_ms();
        while (fb_.samples() != background_) {
            if (now_ms() - start > limit_ms)
                return false;
            sleep_ms(2);
        }
        return true;
    }

    FrameBuffer fb_;
    std::vector<std::string> env_;
    QString dir_;
    double timeout_ms_;
    std::vector<uint32_t> background_;
    double scan_cpu_ms_ = 0;
    long scans_ = 0;
};

struct Stats {
    double median = 0, min = 0, max = 0;
    int ok = 0, failed = 0;
};

Stats stats(std::vector<double> v, int failed)
{
    Stats s;
    s.failed = failed;
    s.ok = static_cast<int>(v.size());
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.min = v.front();
    s.max = v.back();
    return s;
}

QString load_average()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    const QList<QByteArray> parts = f.readAll().split(' ');
    return QString::fromLatin1(parts.mid(0, 3).join(' '));
}

QString peer_package_version()
{
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg-query"),
               {QStringLiteral("-W"), QStringLiteral("-f=${Version}"), QStringLiteral("mupdf")});
    if (!dpkg.waitForFinished(5000) || dpkg.exitCode() != 0)
        return {};
    return QString::fromUtf8(dpkg.readAllStandardOutput()).trimmed();
}

// The peer viewer: MuPDF's X11 viewer, by its own name first; Debian keeps the binary under
// /usr/lib/mupdf and puts a launcher script named mupdf in PATH.
QString find_peer()
{
    for (const QString &name : {QStringLiteral("mupdf-x11"), QStringLiteral("mupdf")}) {
        if (name == QLatin1String("mupdf") &&
            QFileInfo(QStringLiteral("/usr/lib/mupdf/mupdf-x11")).isExecutable())
            return QStringLiteral("/usr/lib/mupdf/mupdf-x11");
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

QString thousands(int n)
{
    QString digits = QString::number(n);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, ',');
    return digits;
}

QString option(QStringList &args, const QString &name, const QString &fallback = {})
{
    const qsizetype at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.size())
        return fallback;
    const QString value = args[at + 1];
    args.remove(at, 2);
    return value;
}

QString ms_cell(const Stats &s)
{
    if (s.ok == 0)
        return QStringLiteral("failed | -");
    QString cell = QStringLiteral("%1 | %2-%3")
                       .arg(s.median, 0, 'f', 0)
                       .arg(s.min, 0, 'f', 0)
                       .arg(s.max, 0, 'f', 0);
    if (s.failed)
        cell += QStringLiteral(" (%1 failed)").arg(s.failed);
    return cell;
}

// A reference without a target is printed as a ratio alone.
void print_ratio(const char *name, const Stats &ours, const Stats &other,
                 std::optional<double> target)
{
    if (ours.ok == 0 || other.ok == 0) {
        std::printf("%s: no figure\n", name);
        return;
    }
    const double ratio = ours.median / other.median;
    if (!target) {
        std::printf("%s = %.2f\n", name, ratio);
        return;
    }
    std::printf("%s = %.2f (target <= %.1f) meets: %s\n", name, ratio, *target,
                ratio <= *target ? "yes" : "no");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const int runs = option(args, QStringLiteral("--runs"), QStringLiteral("7")).toInt();
    const double timeout_s =
        option(args, QStringLiteral("--timeout"), QStringLiteral("20")).toDouble();
    const QString bin = QCoreApplication::applicationDirPath();
    const QString ours_path =
        option(args, QStringLiteral("--ours"),
               QDir(bin).absoluteFilePath(QStringLiteral("../tools/show_window")));
    const QString bare_path =
        option(args, QStringLiteral("--bare"),
               QDir(bin).absoluteFilePath(QStringLiteral("launch_bare_window")));
    const QString peer_path = option(args, QStringLiteral("--peer"), find_peer());
    const QString shots = option(args, QStringLiteral("--shots"));
    QStringList extra;
    for (QString f; !(f = option(args, QStringLiteral("--file"))).isEmpty();)
        extra << f;
    const bool defaults = !args.removeAll(QStringLiteral("--no-defaults"));
    const bool text_floor = args.removeAll(QStringLiteral("--text-floor")) > 0;
    if (runs < 5 || timeout_s <= 0 || !args.isEmpty()) {
        std::fprintf(stderr,
                     "usage: bench_launch [--runs N (>= 5)] [--timeout SECONDS] [--file PATH ...] "
                     "[--no-defaults] [--ours PATH] [--peer PATH] [--bare PATH] [--shots DIR] "
                     "[--text-floor]\n");
        return 2;
    }

    std::vector<Program> programs;
    for (const auto &[key, path] : {std::pair{QStringLiteral("ours"), ours_path},
                                    std::pair{QStringLiteral("bare"), bare_path}}) {
        if (!QFileInfo(path).isExecutable()) {
            std::fprintf(stderr, "%s: %s is not built\n", qPrintable(key), qPrintable(path));
            return 1;
        }
    }
    const QString qt = QStringLiteral("Qt %1").arg(QString::fromLatin1(qVersion()));
    programs.push_back({QStringLiteral("ours"),
                        QFileInfo(ours_path).absoluteFilePath().toStdString(),
                        QStringLiteral("VelunorPDF %1, %2, MuPDF %3")
                            .arg(QStringLiteral(VELUNOR_VERSION), qt, QStringLiteral(FZ_VERSION))});
    if (!peer_path.isEmpty() && QFileInfo(peer_path).isExecutable()) {
        const QString version = peer_path == find_peer() ? peer_package_version() : QString();
        programs.push_back({QStringLiteral("peer"),
                            QFileInfo(peer_path).absoluteFilePath().toStdString(),
                            version.isEmpty() ? QStringLiteral("MuPDF's viewer")
                                              : QStringLiteral("MuPDF's viewer, Debian package "
                                                               "mupdf %1")
                                                    .arg(version)});
    } else {
        std::printf("peer viewer: not found (MuPDF's X11 viewer, Debian's mupdf package; or "
                    "--peer PATH): its figures are left out\n");
    }
    programs.push_back({QStringLiteral("bare"),
                        QFileInfo(bare_path).absoluteFilePath().toStdString(),
                        QStringLiteral("%1, MuPDF %2").arg(qt, QStringLiteral(FZ_VERSION))});
    if (text_floor)
        programs.push_back({QStringLiteral("bare+text"),
                            programs.back().path,
                            programs.back().about + QStringLiteral(", two lines of Korean text"),
                            {"--with-text"}});

    QTemporaryDir dir;
    std::vector<Document> documents;
    auto add = [&](const QString &label, const QString &source, bool generated = false) {
        const QString marked = dir.filePath(
            QStringLiteral("marked-%1-%2").arg(documents.size()).arg(QFileInfo(source).fileName()));
        try {
            mark_page_one(source, marked);
        } catch (const std::exception &e) {
            std::printf("%s: skipped, cannot mark its page 1: %s\n", qPrintable(label), e.what());
            return;
        }
        documents.push_back({label, marked, fixtures::page_count(source), generated});
    };
    if (defaults) {
        if (QFileInfo::exists(MANUAL))
            add(QStringLiteral("R reference manual, fullrefman.pdf"), MANUAL);
        else
            std::printf("%s: missing, skipped (Debian's r-doc-pdf)\n", qPrintable(MANUAL));
        // The same page again and again: what grows between the two is the page count alone.
        for (int pages : {5000, 100})
            add(QStringLiteral("generated"),
                fixtures::write_numbered_pdf(dir.filePath(QStringLiteral("%1.pdf").arg(pages)),
                                             pages),
                true);
        if (QFileInfo::exists(INTRO))
            add(QStringLiteral("R-intro.pdf"), INTRO);
    }
    for (const QString &f : extra)
        add(f, f);
    if (documents.empty()) {
        std::fprintf(stderr, "no file to open\n");
        return 1;
    }
    if (!shots.isEmpty())
        QDir().mkpath(shots);

    const QString screen_dir = dir.filePath(QStringLiteral("screen"));
    QDir().mkpath(screen_dir);
    try {
        XServer x(screen_dir);
        Bench bench(x, dir.path(), timeout_s * 1e3);

        std::printf("launch to page 1 visible: median of %d runs after one warm-up round, "
                    "programs and files interleaved, Xvfb :%d at 1600x1000\n",
                    runs, x.display());
        for (const Program &p : programs)
            std::printf("  %s: %s (%s)\n", qPrintable(p.key), p.path.c_str(), qPrintable(p.about));
        std::printf("load average at start: %s\n", qPrintable(load_average()));
        std::fflush(stdout);

        // times[document][program]
        std::vector<std::vector<std::vector<double>>> times(
            documents.size(), std::vector<std::vector<double>>(programs.size()));
        std::vector<std::vector<int>> failures(documents.size(), std::vector<int>(programs.size()));
        bool any_failure = false;
        for (int round = 0; round <= runs; ++round) {
            for (size_t d = 0; d < documents.size(); ++d) {
                // Each round starts with another program, so none always runs right after
                // another's exit.
                for (size_t k = 0; k < programs.size(); ++k) {
                    const size_t p = (k + static_cast<size_t>(round)) % programs.size();
                    QString shot;
                    if (!shots.isEmpty() && round == 0)
                        shot =
                            QStringLiteral("%1/%2-%3.png").arg(shots).arg(d).arg(programs[p].key);
                    const Outcome o = bench.launch(programs[p], documents[d], shot);
                    if (!o.failure.isEmpty()) {
                        any_failure = true;
                        std::printf("  %s, %s, round %d: %s\n", qPrintable(documents[d].label),
                                    qPrintable(programs[p].key), round, qPrintable(o.failure));
                    }
                    if (round == 0)
                        continue;
                    if (o.ms)
                        times[d][p].push_back(*o.ms);
                    else
                        failures[d][p] += 1;
                }
            }
            std::fflush(stdout);
        }

        auto of = [&](size_t d, const QString &key) -> std::optional<Stats> {
            for (size_t p = 0; p < programs.size(); ++p) {
                if (programs[p].key == key)
                    return stats(times[d][p], failures[d][p]);
            }
            return std::nullopt;
        };
        for (size_t d = 0; d < documents.size(); ++d) {
            std::printf("\n%s, %s pages\n", qPrintable(documents[d].label),
                        qPrintable(thousands(documents[d].pages)));
            std::printf("| program | median (ms) | min-max (ms) |\n|---|---:|---:|\n");
            for (size_t p = 0; p < programs.size(); ++p)
                std::printf("| %s | %s |\n", qPrintable(programs[p].key),
                            qPrintable(ms_cell(stats(times[d][p], failures[d][p]))));
            const Stats ours = *of(d, QStringLiteral("ours"));
            if (const auto peer = of(d, QStringLiteral("peer")))
                print_ratio("ours / peer", ours, *peer, 1.0);
            print_ratio("ours / bare", ours, *of(d, QStringLiteral("bare")), 1.3);
            if (const auto text = of(d, QStringLiteral("bare+text")))
                print_ratio("bare+text / bare", *text, *of(d, QStringLiteral("bare")),
                            std::nullopt);
        }
        // Launch time should not grow with the page count.
        std::optional<Stats> many, few;
        for (size_t d = 0; d < documents.size(); ++d) {
            if (documents[d].generated)
                (documents[d].pages > 100 ? many : few) = of(d, QStringLiteral("ours"));
        }
        if (many && few && many->ok && few->ok)
            std::printf("\nours, 5,000 pages / 100 pages = %.2f\n", many->median / few->median);
        std::printf("load average at end: %s\n", qPrintable(load_average()));
        std::printf("one look at the screen: %.3f ms of CPU, about once a millisecond\n",
                    bench.cpu_ms_per_scan());
        if (any_failure) {
            dir.setAutoRemove(false);
            std::printf("the programs' output is kept in %s\n", qPrintable(dir.path()));
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
