#include "actions/texts.h"
#include "core/file_names.h"
#include "core/safe_write.h"
#include "session/document_session.h"
#include "session/jobs_ahead.h"
#include "shell/dialogs.h"
#include "shell/long_task.h"
#include "shell/main_window.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QStatusBar>

#include <stdexcept>

namespace
{

constexpr float IMAGE_SCALE = 2.2f; // 158.4 dpi
constexpr int JPEG_QUALITY = 92;
constexpr int STATUS_MS = 4000;
// Pages being drawn and encoded while the window writes the one before them.
constexpr int EXPORT_AHEAD = 4;

const QString PNG = QStringLiteral("png");
const QString JPG = QStringLiteral("jpg");
const QString SAVE_AS_FILTERS =
    QStringLiteral("PDF 파일 (*.pdf);;PNG 이미지 (*.png);;JPEG 이미지 (*.jpg *.jpeg)");
const QString IMAGE_FILTERS = QStringLiteral("PNG 이미지 (*.png);;JPEG 이미지 (*.jpg *.jpeg)");

bool is_jpeg_extension(const QString &lower)
{
    return lower == ".jpg" || lower == ".jpeg";
}

bool is_image_extension(const QString &lower)
{
    return lower == ".png" || is_jpeg_extension(lower);
}

// The dialog asked about the name as chosen; a name changed afterwards by the extension fix
// may be another file that is already there, which is replaced only when the user agrees.
bool may_replace(Dialogs &dialogs, QWidget *parent, const QString &chosen, const QString &fixed)
{
    const QFileInfo info(fixed);
    if (fixed == chosen || (!info.exists() && !info.isSymLink()))
        return true;
    return dialogs.question(
        parent, QStringLiteral("덮어쓰기 확인"),
        QStringLiteral("%1 파일이 이미 있습니다.\n바꾸시겠습니까?").arg(file_names::name(fixed)));
}

// quality < 0 leaves the writer's default.
QByteArray jpeg_bytes(const QImage &image, int quality, const QString &where)
{
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image))
        throw safe_write::Error(
            QStringLiteral("%1: %2").arg(where, writer.errorString()).toStdString());
    return encoded;
}

// Which page of a long export failed is worth knowing.
std::string page_failure(int page_index)
{
    return QStringLiteral("페이지 %1: ").arg(page_index + 1).toStdString();
}

} // namespace

void MainWindow::save_as()
{
    if (refuse_while_busy())
        return;
    const Busy busy(*this);
    if (!document || !file_path || file_path->isEmpty()) {
        dialogs().information(this, QStringLiteral("저장"), action_texts::OPEN_FIRST);
        return;
    }
    QString filter;
    const QString chosen =
        dialogs().save_file_name(this, QStringLiteral("다른 이름으로 저장"),
                                 file_names::stem(*file_path), SAVE_AS_FILTERS, &filter);
    if (chosen.isEmpty())
        return;
    try {
        const QString extension = file_names::lower_extension(chosen);
        if (filter.contains(QLatin1String("PDF")) || extension == ".pdf") {
            const QString target =
                extension == ".pdf" ? chosen
                                    : file_names::replace_extension(chosen, QStringLiteral(".pdf"));
            // The open file is refused before any question about replacing it.
            safe_write::refuse_same_file(*file_path, target);
            if (!may_replace(dialogs(), this, chosen, target))
                return;
            // The version shown, as it was opened: not whatever the name leads to now.
            if (document->file_changed())
                throw safe_write::Error(
                    QStringLiteral("%1: 파일이 디스크에서 바뀌어, 보고 있는 내용을 저장할 수 "
                                   "없습니다. 새 내용을 불러온 뒤 다시 저장해 주세요.")
                        .arg(*file_path)
                        .toStdString());
            safe_write::copy_file(*file_path, document->file(), target);
            statusBar()->showMessage(QStringLiteral("PDF 저장 완료: ") + file_names::name(target),
                                     STATUS_MS);
        } else if (filter.contains(QLatin1String("PNG")) || extension == ".png") {
            _save_all_pages_as_images(chosen, PNG);
        } else {
            _save_all_pages_as_images(chosen, JPG);
        }
    } catch (const std::exception &e) {
        dialogs().critical(this, QStringLiteral("저장 실패"), QString::fromUtf8(e.what()));
    }
}

void MainWindow::save_images()
{
    if (refuse_while_busy())
        return;
    const Busy busy(*this);
    if (!document || !file_path || file_path->isEmpty()) {
        dialogs().information(this, QStringLiteral("이미지 저장"), action_texts::OPEN_FIRST);
        return;
    }
    QString filter;
    const QString chosen = dialogs().save_file_name(
        this, QStringLiteral("이미지 저장"), file_names::stem(*file_path), IMAGE_FILTERS, &filter);
    if (chosen.isEmpty())
        return;
    try {
        _save_all_pages_as_images(chosen, filter.contains(QLatin1String("PNG")) ? PNG : JPG);
    } catch (const std::exception &e) {
        dialogs().critical(this, QStringLiteral("이미지 저장 실패"), QString::fromUtf8(e.what()));
    }
}

void MainWindow::_save_all_pages_as_images(const QString &path, const QString &fmt)
{
    const QString fixed = is_image_extension(file_names::lower_extension(path))
                              ? path
                              : file_names::replace_extension(path, QStringLiteral(".") + fmt);
    const int count = document->page_count();
    // A document without pages has nothing to write; saying it saved 0 images would be false.
    if (count == 0) {
        dialogs().information(this, QStringLiteral("이미지 저장"),
                              QStringLiteral("저장할 페이지가 없습니다."));
        return;
    }
    if (count == 1) {
        // The open file is refused before any question about replacing it.
        if (file_path)
            safe_write::refuse_same_file(*file_path, fixed);
        if (!may_replace(dialogs(), this, path, fixed))
            return;
        // A name the user chose (or agreed to): a link there writes its target.
        const safe_write::Chosen out = safe_write::chosen(fixed);
        if (!_save_page_image(0, out.folder, out.name, fmt))
            return;
        statusBar()->showMessage(QStringLiteral("이미지 저장 완료: ") + file_names::name(fixed),
                                 STATUS_MS);
        return;
    }

    const QString stem = file_names::stem(fixed);
    // The folder and the numbered names are the program's own: nothing is written through a
    // link, and a folder that is a link or open to strangers is refused before any page.
    const safe_write::Folder folder = safe_write::Folder::open_generated(
        QDir(QFileInfo(fixed).absolutePath()).filePath(stem + QStringLiteral("_images")));
    const Busy busy(*this);
    LongTask task(this, QStringLiteral("페이지를 이미지로 저장하는 중…"), count, progress_delay_ms);
    const auto name_of = [&](int index) {
        const QString number = QStringLiteral("%1").arg(index + 1, 3, 10, QLatin1Char('0'));
        return QStringLiteral("%1_%2.%3").arg(stem, number, fmt);
    };
    // Pages are drawn and encoded on every core, a few ahead, and written in page order.
    JobsAhead<QByteArray> ahead(count, EXPORT_AHEAD, [&](int index) {
        return encode_page(index, folder.file_path(name_of(index)), fmt);
    });
    std::vector<int> skipped;
    for (int index = 0; index < count; ++index) {
        const Job<QByteArray> job = ahead.next();
        if (!task.wait(job, index)) {
            statusBar()->showMessage(QStringLiteral("이미지 저장이 취소되었습니다."), STATUS_MS);
            return;
        }
        try {
            // A page that stopped the document's helper twice is left out, and named at the end.
            if (job.failed() && document->failed_pages().count(index))
                skipped.push_back(index);
            else if (job.failed())
                throw std::runtime_error(job.error().toStdString());
            else
                folder.write(name_of(index), QByteArrayView(job.value()));
        } catch (const std::exception &e) {
            // The pages before this one stay on disk; the user is told how many and where.
            throw std::runtime_error(
                QStringLiteral("%1\n\n%2개 페이지 중 %3개를 이미지로 저장했습니다.\n\n%4")
                    .arg(QString::fromUtf8(e.what()), QString::number(count),
                         QString::number(index), folder.path())
                    .toStdString());
        }
        const bool go_on = task.step(index + 1);
        // Stopping after the last page would change nothing: the export is complete.
        if (!go_on && index + 1 < count) {
            statusBar()->showMessage(QStringLiteral("이미지 저장이 취소되었습니다."), STATUS_MS);
            return;
        }
    }
    const QString left_out = skipped.empty() ? QString()
                                             : QStringLiteral("읽을 수 없어 건너뛴 페이지: %1\n\n")
                                                   .arg(action_texts::page_list(skipped));
    dialogs().information(
        this, QStringLiteral("이미지 저장 완료"),
        left_out + QStringLiteral("총 %1개 페이지를 이미지로 저장했습니다.\n\n%2")
                       .arg(QString::number(count - int(skipped.size())), folder.path()));
}

Job<QByteArray> MainWindow::encode_page(int page_index, const QString &where, const QString &fmt)
{
    // A page is drawn at the export's scale and encoded as the name's extension says, off the
    // GUI thread: PNG as it is drawn, JPEG from the drawn pixels.
    if (is_jpeg_extension(file_names::lower_extension(where))) {
        const int quality = fmt == JPG ? JPEG_QUALITY : -1;
        return document->render<QByteArray>(
            page_index, IMAGE_SCALE,
            [quality, where](const QImage &image) { return jpeg_bytes(image, quality, where); },
            DocumentSession::Urgency::now, page_failure(page_index));
    }
    return document->ask<QByteArray>(
        protocol::EncodePng{page_index, IMAGE_SCALE, page_failure(page_index)},
        [](protocol::Bytes png) {
            return QByteArray(reinterpret_cast<const char *>(png.data()), qsizetype(png.size()));
        });
}

bool MainWindow::_save_page_image(int page_index, const safe_write::Folder &folder,
                                  const QString &name, const QString &fmt)
{
    const Busy busy(*this);
    const Job<QByteArray> job = encode_page(page_index, folder.file_path(name), fmt);
    LongTask task(this, QStringLiteral("페이지를 이미지로 저장하는 중…"), 1, progress_delay_ms);
    if (!task.wait(job, 0)) {
        statusBar()->showMessage(QStringLiteral("이미지 저장이 취소되었습니다."), STATUS_MS);
        return false;
    }
    if (job.failed())
        throw std::runtime_error(job.error().toStdString());
    // Written in one piece through a temporary beside the destination.
    folder.write(name, QByteArrayView(job.value()));
    return true;
}
