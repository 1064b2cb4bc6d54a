/*
 * Shows a chosen file beside its converted result, above a block of facts. Show stores the wanted
 * target and restarts a single-shot pause. When the pause runs out, Start builds the batch for the
 * target's extension and hands both to the runner, unless the same target and encoded batch were
 * started last. The runner's Finished answer reaches Present, which fills both picture views and
 * the facts. A failure or a clearing resets started_, so the next request is made again.
 */
#include "ui/preview_pane.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "i18n/string_table.h"
#include "ui/file_facts.h"
#include "ui/picture_view.h"

namespace rk {

namespace {

std::string Text(const char* key) { return LookupText("Preview", key); }
QString QText(const char* key) { return QString::fromStdString(Text(key)); }

// Long enough that moving through the list with the arrow keys asks for the file it stops at,
// short enough to feel immediate.
constexpr int kPauseMs = 150;

// Upper-cases byte by byte; used for the extension in the result facts.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Gives "640 × 480" for 640 and 480.
std::string SizeOf(int32_t width, int32_t height) {
  return std::to_string(width) + " \u00d7 " + std::to_string(height);
}

// True when the picture was made smaller than the image for the pane.
bool ScaledDown(const PreviewPicture& picture) {
  // A width of 0 means no picture, so it never counts; a picture 400 wide of an image 1600 wide
  // does.
  return picture.width > 0 && picture.width < picture.fullWidth;
}

// A flat checkable button added to `group` under `id`, the value idClicked later reports.
QToolButton* NewChoice(const char* key, QButtonGroup& group, int id, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(QText(key));
  button->setCheckable(true);
  button->setAutoRaise(true);
  group.addButton(button, id);
  return button;
}

}  // namespace

PreviewPane::PreviewPane(std::string helperProgram,
                         std::function<BatchMessage(const std::string&)> batchFor, QWidget* parent)
    : QWidget(parent), batchFor_(std::move(batchFor)) {
  setObjectName("previewPane");
  runner_ = new PreviewRunner(std::move(helperProgram), this);
  connect(runner_, &PreviewRunner::Finished, this, &PreviewPane::Present);
  pause_ = new QTimer(this);
  pause_->setSingleShot(true);
  // Each Show restarts this timer, so in a quick run of calls only the last target is requested.
  pause_->setInterval(kPauseMs);
  connect(pause_, &QTimer::timeout, this, &PreviewPane::Start);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(0, 0, 0, 0);
  layoutButtons_ = new QButtonGroup(this);
  bar->addWidget(NewChoice("Side by Side", *layoutButtons_, kSideBySide, this));
  bar->addWidget(NewChoice("Original", *layoutButtons_, kOriginalOnly, this));
  bar->addWidget(NewChoice("Result", *layoutButtons_, kResultOnly, this));
  bar->addStretch(1);
  scaleButtons_ = new QButtonGroup(this);
  bar->addWidget(NewChoice("Fit", *scaleButtons_, 0, this));
  bar->addWidget(NewChoice("One To One", *scaleButtons_, 1, this));
  // setChecked emits no idClicked, so these first marks don't run SetLayout or SetOneToOne.
  layoutButtons_->button(kSideBySide)->setChecked(true);
  scaleButtons_->button(0)->setChecked(true);
  // Only a click announces LayoutChosen; a SetLayout call from outside stays silent.
  connect(layoutButtons_, &QButtonGroup::idClicked, this, [this](int id) {
    SetLayout(static_cast<PreviewLayout>(id));
    emit LayoutChosen(id);
  });
  connect(scaleButtons_, &QButtonGroup::idClicked, this, [this](int id) { SetOneToOne(id == 1); });

  // Builds one column: a title above a picture view that takes the spare height. The title and
  // view are handed back through the references.
  const auto column = [this](QLabel*& title, PictureView*& view, const char* key) {
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    title = new QLabel(QText(key), box);
    view = new PictureView(box);
    layout->addWidget(title);
    layout->addWidget(view, 1);
    return box;
  };
  originalColumn_ = column(originalTitle_, original_, "Original");
  resultColumn_ = column(resultTitle_, result_, "Result");
  original_->setObjectName("originalPicture");
  result_->setObjectName("resultPicture");
  auto* pictures = new QHBoxLayout;
  pictures->setContentsMargins(0, 0, 0, 0);
  // Equal stretch gives each column half the width when both are shown.
  pictures->addWidget(originalColumn_, 1);
  pictures->addWidget(resultColumn_, 1);

  facts_ = new QLabel(this);
  facts_->setObjectName("previewFacts");
  facts_->setWordWrap(true);
  facts_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  facts_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(bar);
  layout->addLayout(pictures, 1);
  layout->addWidget(facts_);
  // Run last, once the views and the facts label exist, so the pane starts empty.
  Show(std::nullopt);
}

const QImage& PreviewPane::OriginalPicture() const { return original_->Picture(); }
const QImage& PreviewPane::ResultPicture() const { return result_->Picture(); }
QString PreviewPane::FactsText() const { return facts_->text(); }
// A pending pause counts as busy, so a waiting caller sees work between Show and the request.
bool PreviewPane::Busy() const { return runner_->Busy() || pause_->isActive(); }

void PreviewPane::Show(std::optional<PreviewTarget> target) {
  // A target asked for while 1:1 is on asks for full-size pictures at once.
  if (target) target->fullSize = oneToOne_;
  wanted_ = std::move(target);
  // Clearing also forgets started_, so showing the same file again is requested anew instead of
  // being skipped in Start.
  if (!wanted_) {
    pause_->stop();
    runner_->Cancel();
    started_.reset();
    original_->SetPicture({});
    result_->SetPicture({}, QText("Nothing Selected"));
    facts_->clear();
    return;
  }
  pause_->start();
}

void PreviewPane::SettingsChanged() {
  // Only restarts a pause that is not already running; Start then compares the encoded batch, so
  // settings that did not change ask for nothing.
  if (wanted_ && !pause_->isActive()) pause_->start();
}

void PreviewPane::SetLayout(PreviewLayout layout) {
  layout_ = layout;
  if (QAbstractButton* button = layoutButtons_->button(layout)) button->setChecked(true);
  ApplyLayout();
}

void PreviewPane::SetOneToOne(bool oneToOne) {
  oneToOne_ = oneToOne;
  scaleButtons_->button(oneToOne ? 1 : 0)->setChecked(true);
  original_->SetOneToOne(oneToOne);
  result_->SetOneToOne(oneToOne);
  // Pictures made smaller for the pane are made again at full size.
  if (oneToOne && wanted_ && !wanted_->fullSize) {
    // Only the switch to 1:1 asks again; going back to fit keeps the full-size pictures and scales
    // them in the view.
    wanted_->fullSize = true;
    pause_->start();
  }
}

void PreviewPane::ApplyLayout() {
  originalColumn_->setVisible(layout_ != kResultOnly);
  resultColumn_->setVisible(layout_ != kOriginalOnly);
}

void PreviewPane::Start() {
  if (!wanted_) return;
  // Asked for at each start, so the comparison below sees any change in what batchFor_ returns.
  const BatchMessage batch = batchFor_(wanted_->extension);
  const std::string encoded = EncodeBatch(batch);
  // The same file under the same settings is on show or on its way already.
  if (started_ == wanted_ && encoded == startedBatch_) return;
  started_ = wanted_;
  startedBatch_ = encoded;
  // The previous pictures stay until the answer arrives.
  facts_->setText(QText("Working"));
  runner_->Request(*wanted_, batch);
}

void PreviewPane::Present(const PreviewShown& shown) {
  const QString noPicture = QText("No Picture");
  // A null picture in the answer shows "No Picture" in its view.
  original_->SetPicture(shown.original, noPicture);
  result_->SetPicture(shown.result, noPicture);
  ShowFacts(shown);
  emit Updated();
}

void PreviewPane::ShowFacts(const PreviewShown& shown) {
  QStringList lines;
  // A failure of the request itself shows only its message.
  if (!shown.failure.isEmpty()) {
    lines << QString::fromStdString(
        FormatText(Text("Cannot Preview"), shown.failure.toStdString()));
    // A request that failed is made again when asked, not taken as shown.
    started_.reset();
    facts_->setText(lines.join('\n'));
    return;
  }
  const PreviewAnswer& answer = shown.answer;
  const HelperResult& result = answer.result;
  if (!answer.originalProblem.empty()) {
    lines << QString::fromStdString(FormatText(Text("Cannot Read"), answer.originalProblem));
  } else if (result.sourceWidth > 0) {
    lines << QString::fromStdString(FormatText(Text("Original Facts"),
                                               SizeOf(result.sourceWidth, result.sourceHeight),
                                               std::to_string(result.sourceDepth)));
  }
  if (result.converted) {
    lines << QString::fromStdString(
        FormatText(Text("Result Facts"), SizeOf(result.outputWidth, result.outputHeight),
                   std::to_string(result.outputDepth), Upper(shown.target.extension),
                   SizeText(answer.encodedSize)));
    for (const std::string& warning : result.warnings) {
      lines << QString::fromStdString(FormatText(Text("Loses"), warning));
    }
    if (!answer.convertedProblem.empty()) {
      lines << QString::fromStdString(FormatText(Text("Cannot Show"), answer.convertedProblem));
    }
  } else if (answer.originalProblem.empty() || answer.convertedProblem != answer.originalProblem) {
    // A conversion that fails for the same reason as reading the original is not reported twice.
    lines << QString::fromStdString(FormatText(Text("Would Fail"), answer.convertedProblem));
  }
  // Noted when either picture is smaller than its image.
  if (ScaledDown(answer.original) || ScaledDown(answer.converted)) lines << QText("Scaled Down");
  facts_->setText(lines.join('\n'));
}

}  // namespace rk
