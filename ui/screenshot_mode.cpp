#include "ui/screenshot_mode.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "engine/format_registry.h"
#include "settings/app_settings.h"
#include "ui/file_list_model.h"
#include "ui/main_window.h"
#include "ui/shell_open.h"
#include "ui/window_icons.h"

namespace rk {

namespace {

// clang-format off
constexpr const char* kSampleNames[] = {
    "pic0102", "picture_a", "picture_b", "brightwell", "layout-haus", "summer", "winter",
};
// clang-format on
constexpr char kSampleFolder[] = "/home/user/images/";
constexpr char kSampleOutputFolder[] = "/home/user/converted/";
constexpr int kSettleMs = 500;
// Longest wait for the window to reach the screen before the settling time starts.
constexpr int kExposeWaitMs = 5000;
constexpr int kJpegQuality = 90;
constexpr int kSmallWidth = 180;

// Writes `picture` as a JPEG file at `path`, replacing it only when the whole file was written.
bool SaveJpeg(const QImage& picture, const std::string& path) {
  QSaveFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (!picture.save(&file, "JPG", kJpegQuality)) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

// Runs the event loop for `ms` milliseconds, or until `window` is closed or gone.
void SettleFor(QWidget& window, int ms) {
  QPointer<QWidget> watched(&window);
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, &watched] {
    if (watched.isNull() || !watched->isVisible()) loop.quit();
  });
  poll.start(15);
  loop.exec();
}

// The window's picture as the screen shows it, frame included where a window manager draws
// one; where the screen cannot be read, the window's own painting.
QImage PictureOf(QWidget& window) {
  const QRect frame = window.frameGeometry();
  QScreen* screen = window.screen();
  if (QGuiApplication::platformName() == QLatin1String("xcb") && screen != nullptr) {
    const QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (!shot.isNull()) return shot.toImage().convertToFormat(QImage::Format_RGB32);
  }
  return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

std::vector<std::string> ScreenshotSampleRows() {
  std::vector<std::string> rows;
  // The input family; with "tga" the only one, every row carries it.
  const std::string extension = InputFormats().front();
  for (const char* name : kSampleNames) {
    std::string row = kSampleFolder;
    row.append(name).append(".").append(extension);
    rows.push_back(row);
  }
  return rows;
}

std::string ScreenshotSampleFolder() { return kSampleOutputFolder; }

void StampWebAddress(QImage& picture) {
  const QString address = QString::fromStdString(MakerSiteAddress());
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(8);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font);
  painter.setPen(Qt::black);
  const QFontMetricsF metrics(font, &picture);
  const qreal x = picture.width() - metrics.horizontalAdvance(address) - 35;
  const qreal top = picture.height() - 26;
  painter.drawText(QPointF(x, top + metrics.ascent()), address);
}

std::string ScreenshotMode(const std::string& folder, const std::string& title,
                           const std::string& programFolder) {
  std::string target = folder.empty() ? programFolder : folder;
  if (target.empty() || target.back() != '/') target.push_back('/');
  std::error_code ec;
  if (!std::filesystem::is_directory(target, ec)) {
    std::string error = "the folder for the screenshots does not exist: ";
    error.append(target);
    return error;
  }

  MainWindow window(title);
  window.move(400, 400);
  window.resize(510, 330);
  window.CompleteSetUp();
  window.show();
  window.activateWindow();

  // Rows only: nothing is queued and the names are not looked at.
  if (auto* model = qobject_cast<FileListModel*>(window.fileList()->model())) {
    model->Append(ScreenshotSampleRows());
    window.fileList()->scrollTo(model->index(5, 0));
  }
  QComboBox& folders = *window.outputFolderBox();
  folders.addItem(MenuIcon(CurrentWindowIcons(), "FavFolder"),
                  QString::fromLatin1(kSampleOutputFolder));
  folders.setCurrentIndex(folders.count() - 1);
  window.formatBox()->setFocus();
  folders.setFocus();
  window.convertButton()->setFocus();

  // The settling time counts from when the window is on the screen.
  QWindow* handle = window.windowHandle();
  for (int waited = 0; handle != nullptr && !handle->isExposed() && waited < kExposeWaitMs;
       waited += 20) {
    SettleFor(window, 20);
  }
  SettleFor(window, kSettleMs);

  QImage picture = PictureOf(window);
  StampWebAddress(picture);
  // Saves `image` as `name` in the target folder; the error line's text, or "".
  const auto save = [&target](const QImage& image, const char* name) {
    std::string path = target;
    path.append(name);
    if (SaveJpeg(image, path)) return std::string();
    std::string error = "cannot save the screenshot ";
    error.append(path);
    return error;
  };
  if (std::string error = save(picture, "rasterkit1.jpg"); !error.empty()) return error;
  const int w = picture.width();
  const int h = picture.height();
  const int smallHeight = std::max(1, static_cast<int>(std::lround(double(kSmallWidth) * h / w)));
  const QImage small =
      picture.scaled(kSmallWidth, smallHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  return save(small, "rasterkit1x.jpg");
}

std::string RunScreenshotMode(const ScreenshotStart& start) {
  std::string name = start.programName;
  std::vector<char*> arguments{name.data(), nullptr};
  int count = 1;
  QApplication application(count, arguments.data());
  // The icons and theme as a start of the window face loads them, from the settings in force
  // (the console defaults): the picture shows what a first start shows.
  LoadWindowIcons(CurrentWindowIcons(), gSettings.interface, start.programFolder);
  return ScreenshotMode(start.folder, start.title, start.programFolder);
}

}  // namespace rk
