/*
 * Runs one preview helper process at a time and turns its answer into images. Request ends any
 * running helper, makes a numbered folder under a temporary root, sends the encoded batch, helper
 * request and preview request on the helper's standard input, and starts a single-shot timeout.
 * When the helper finishes or fails to start, OnFinished reads the answer from standard output,
 * maps the two raw RGBA pictures with MapPreviewPicture, removes the folder and emits Finished.
 * process_ is the shared state: Cancel and OnFinished both clear it, so an ended helper's late
 * signals only remove its folder.
 */
#include "ui/preview_runner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include "base/path_util.h"
#include "batch/conversion_helper.h"
#include "engine/conversion_job.h"
#include "i18n/string_table.h"
#include "settings/app_settings.h"

namespace rk {

namespace {

QString Text(const char* key) { return QString::fromStdString(LookupText("Preview", key)); }

// The limits of a preview helper: those of a batch's helpers, with the same overrides.
IsolationConfig PreviewLimits() {
  IsolationConfig limits;
  ApplyIsolationEnvironment(limits);
  // A zero address-space limit left after the environment overrides is replaced by the default
  // before it goes on the helper's command line.
  if (limits.addressSpaceLimit == 0) limits.addressSpaceLimit = DefaultAddressSpaceLimit();
  return limits;
}

}  // namespace

BatchMessage CurrentBatch(const std::string& extension) {
  ConversionJob job;
  // A fresh job is started for the output format alone, so the batch reflects only the global
  // settings and that format.
  StartBatch(job, extension, std::string());
  IsolationConfig isolation;
  ApplyIsolationEnvironment(isolation);
  return CaptureBatch(gSettings, job, isolation.frontCheck);
}

QImage MapPreviewPicture(const PreviewPicture& picture, QString& problem) {
  // A zero or negative size means no picture: the result is null and `problem` is left as it was.
  if (picture.width <= 0 || picture.height <= 0) return {};
  auto file = std::make_unique<QFile>(QString::fromStdString(picture.path));
  // Four bytes per pixel with no row padding, formed in 64 bits: a 100x50 picture must be exactly
  // 20000 bytes, and any other file size counts as missing.
  const qint64 expected = qint64{4} * picture.width * picture.height;
  if (!file->open(QIODevice::ReadOnly) || file->size() != expected) {
    problem = Text("Picture missing");
    return {};
  }
  uchar* pixels = file->map(0, expected);
  if (pixels == nullptr) {
    problem = Text("Picture missing");
    return {};
  }
  // The image owns the file and its mapping; both go with the image's last copy.
  QFile* owner = file.release();
  // The row stride is width*4 because the file holds tightly packed rows.
  return QImage(
      pixels, picture.width, picture.height, picture.width * 4, QImage::Format_RGBA8888,
      [](void* info) { delete static_cast<QFile*>(info); }, owner);
}

PreviewRunner::PreviewRunner(std::string helperProgram, QObject* parent)
    : QObject(parent), helperProgram_(std::move(helperProgram)) {
  timeout_ = new QTimer(this);
  timeout_->setSingleShot(true);
  // The kill sets timedOut_ first, so OnFinished reports a timeout rather than a helper failure.
  connect(timeout_, &QTimer::timeout, this, [this] {
    if (process_ == nullptr) return;
    timedOut_ = true;
    process_->kill();
  });
}

PreviewRunner::~PreviewRunner() {
  // The helper ends with its parent anyway; it is ended here so that it never writes into the
  // folder that goes with the runner.
  Cancel();
  // Cancelled helpers still ending are children too; disconnecting them drops their
  // folder-removing handlers, and each is waited on for up to 2 s before root_ is destroyed.
  for (QProcess* process : findChildren<QProcess*>()) {
    process->disconnect(this);
    process->kill();
    process->waitForFinished(2000);
  }
}

void PreviewRunner::Cancel() {
  // Stopping the timer before anything else keeps an old timeout from killing the next request's
  // helper.
  timeout_->stop();
  if (process_ == nullptr) return;
  QProcess* process = process_;
  process_ = nullptr;
  // Its answer is no longer wanted; its folder goes once it has ended.
  process->disconnect(this);
  const QString folder = process->property("folder").toString();
  connect(process, &QProcess::finished, this, [process, folder] {
    QDir(folder).removeRecursively();
    process->deleteLater();
  });
  // The kill ends the helper; its finished signal, seen later through the event loop, removes the
  // folder and deletes the process.
  process->kill();
}

void PreviewRunner::Request(const PreviewTarget& target, const BatchMessage& batch) {
  Cancel();
  // The root is made on the first request and kept for the runner's life.
  if (!root_)
    root_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/rasterkit-preview-XXXXXX");
  PreviewShown failed;
  failed.target = target;
  // Folder failures emit Finished at once, from inside Request, with only the target and failure
  // set.
  if (!root_->isValid()) {
    failed.failure = Text("No folder") + " (" + root_->errorString() + ")";
    emit Finished(failed);
    return;
  }
  // Folders are numbered by a running count ("1", "2", ...), so a cancelled helper still ending
  // never shares a folder with the new request.
  const QString folder = root_->filePath(QString::number(++requests_));
  if (!QDir().mkdir(folder)) {
    failed.failure = Text("No folder");
    emit Finished(failed);
    return;
  }

  BatchMessage message = batch;
  message.outputFolder = WithTrailingSeparator(folder.toStdString());
  HelperRequest request;
  request.inputPath = target.inputPath;
  request.inputSubfolder = target.inputSubfolder;
  request.counter = target.counter;
  PreviewRequest preview;
  preview.folder = folder.toStdString();
  // 0 asks the helper for full size; otherwise the longest side is kPaneLargestSide.
  preview.largestSide = target.fullSize ? 0 : kPaneLargestSide;
  const std::string input =
      EncodeBatch(message) + EncodeRequest(request) + EncodePreviewRequest(preview);

  const IsolationConfig limits = PreviewLimits();
  auto* process = new QProcess(this);
  process->setProperty("folder", folder);
  process->setProcessChannelMode(QProcess::SeparateChannels);
  // Only standard output carries the answer; the helper's error output is discarded.
  process->setStandardErrorFile(QProcess::nullDevice());
  connect(process, &QProcess::finished, this,
          [this, process, folder, target](int, QProcess::ExitStatus status) {
            OnFinished(process, folder, target, status == QProcess::CrashExit);
          });
  // A helper that never starts sends no finished signal, so that one error is handled here.
  connect(process, &QProcess::errorOccurred, this, [this, process, folder, target](auto error) {
    if (error == QProcess::FailedToStart) OnFinished(process, folder, target, true);
  });
  // process_ and timedOut_ are set before start so that OnFinished, reached from either signal,
  // recognises this process.
  process_ = process;
  timedOut_ = false;
  process->start(QString::fromStdString(helperProgram_),
                 {QString::fromUtf8(kPreviewModeArgument),
                  QString("--address-space-limit=%1").arg(limits.addressSpaceLimit)});
  // The request is small: it fits the pipe, so this write never waits on the helper.
  process->write(input.data(), static_cast<qint64>(input.size()));
  process->closeWriteChannel();
  // The timeout is in seconds; zero or less runs no timer.
  if (limits.fileTimeoutSeconds > 0) timeout_->start(limits.fileTimeoutSeconds * 1000);
}

void PreviewRunner::OnFinished(QProcess* process, const QString& folder,
                               const PreviewTarget& target, bool crashed) {
  // A second call for the same process, or a call for one that was replaced or cancelled, returns
  // here.
  if (process != process_) return;
  process_ = nullptr;
  timeout_->stop();
  PreviewShown shown;
  shown.target = target;
  MessageReader in(process->readAllStandardOutput().toStdString());
  const bool answered = ReadPreviewAnswer(in, shown.answer) == ReadStatus::kOk;
  // Precedence: a timeout wins over a garbled answer, a crash or a nonzero exit code.
  if (timedOut_) {
    shown.failure = Text("Timed out");
  } else if (!answered || crashed || process->exitCode() != 0) {
    shown.failure = Text("Helper failed");
  } else {
    QString problem;
    shown.original = MapPreviewPicture(shown.answer.original, problem);
    // The helper's own problem text is kept; the mapping problem fills only an empty one.
    if (shown.original.isNull() && shown.answer.originalProblem.empty()) {
      shown.answer.originalProblem = problem.toStdString();
    }
    problem.clear();
    shown.result = MapPreviewPicture(shown.answer.converted, problem);
    if (shown.result.isNull() && shown.answer.convertedProblem.empty()) {
      shown.answer.convertedProblem = problem.toStdString();
    }
  }
  // The pictures stay mapped; their files and the folder go now.
  QDir(folder).removeRecursively();
  process->deleteLater();
  emit Finished(shown);
}

}  // namespace rk
