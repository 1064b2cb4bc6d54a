#include "ui/about_window.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <vector>

#include "i18n/string_table.h"
#include "settings/app_settings.h"
#include "ui/shell_open.h"

namespace rk {

namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 240;
constexpr int kBannerHeight = 40;
// Links are drawn in pure blue, whatever the style's colours.
const QColor kLinkColour(0, 0, 255);
constexpr qreal kSmallestLinkPoints = 6.0;
// The caption and link rows: the window's side margins, the gap between caption and link, and
// the height of one row.
constexpr int kMargin = 12;
constexpr int kCaptionGap = 6;
constexpr int kRowHeight = 20;

QString Text(const char* group, const char* key) {
  return QString::fromStdString(LookupText(group, key));
}

QLabel* AddLabel(QWidget& parent, const QString& text, const QRect& where,
                 Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
  auto* label = new QLabel(text, &parent);
  label->setGeometry(where);
  label->setAlignment(alignment);
  return label;
}

// A link to `address` showing `shown`; a click hands the address to the system.
QLabel* AddLink(QWidget& parent, const std::string& address, const std::string& shown) {
  const QString href = QString::fromStdString(address).toHtmlEscaped();
  auto* link = AddLabel(parent,
                        QStringLiteral("<a href=\"%1\">%2</a>")
                            .arg(href, QString::fromStdString(shown).toHtmlEscaped()),
                        QRect());
  link->setTextFormat(Qt::RichText);
  // Mouse only: Return belongs to the OK button.
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  link->setOpenExternalLinks(false);
  QPalette palette = link->palette();
  palette.setColor(QPalette::Link, kLinkColour);
  palette.setColor(QPalette::LinkVisited, kLinkColour);
  link->setPalette(palette);
  QObject::connect(link, &QLabel::linkActivated, link,
                   [](const QString& target) { OpenWithShell(target.toStdString()); });
  return link;
}

struct LinkRow {
  QLabel* caption;
  QLabel* link;
  QString shown;  // the link's text, as measured
};

// Places the caption and link rows from `top` down, one below the other, as a block centred in
// the window: captions in one column, links in the next. Both links share one font, the
// window's unless the longer address needs a smaller one to fit within the margins.
void PlaceLinkRows(QWidget& window, const std::vector<LinkRow>& rows, int top) {
  int captionWidth = 0;
  for (const LinkRow& row : rows) {
    captionWidth =
        std::max(captionWidth, row.caption->fontMetrics().horizontalAdvance(row.caption->text()));
  }
  const int room = kWidth - 2 * kMargin - captionWidth - kCaptionGap;
  QFont font = window.font();
  auto widest = [&rows](const QFont& f) {
    int width = 0;
    for (const LinkRow& row : rows)
      width = std::max(width, QFontMetrics(f).horizontalAdvance(row.shown));
    return width;
  };
  while (widest(font) > room && font.pointSizeF() > kSmallestLinkPoints) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
  }
  const int linkWidth = std::min(room, widest(font) + 2);
  const int left = std::max(kMargin, (kWidth - captionWidth - kCaptionGap - linkWidth) / 2);
  int y = top;
  for (const LinkRow& row : rows) {
    row.caption->setGeometry(left, y, captionWidth, kRowHeight);
    row.link->setFont(font);
    row.link->setGeometry(left + captionWidth + kCaptionGap, y, linkWidth, kRowHeight);
    y += kRowHeight;
  }
}

}  // namespace

QPixmap AboutBanner(const std::string& title, qreal pixelRatio) {
  QPixmap banner(QSize(kWidth, kBannerHeight) * pixelRatio);
  banner.setDevicePixelRatio(pixelRatio);
  QPainter painter(&banner);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, kWidth, 0);
  sky.setColorAt(0.0, QColor(24, 46, 92));
  sky.setColorAt(1.0, QColor(70, 130, 190));
  painter.fillRect(QRect(0, 0, kWidth, kBannerHeight), sky);
  // Three staggered frames, standing for a batch of pictures.
  for (int i = 0; i < 3; ++i) {
    const QRectF frame(12 + i * 7, 7 + i * 4, 22, 16);
    painter.setPen(QPen(QColor(255, 255, 255, 220), 1.5));
    painter.setBrush(QColor(255, 200, 80, 90 + i * 60));
    painter.drawRoundedRect(frame, 2, 2);
  }
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(16);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(60, 0, kWidth - 70, kBannerHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromStdString(title));
  return banner;
}

std::unique_ptr<QDialog> MakeAboutWindow(QWidget* owner, const std::string& title) {
  auto window = std::make_unique<QDialog>(owner);
  QDialog& w = *window;
  w.setObjectName("aboutWindow");
  w.setWindowTitle(Text("About", "Title"));
  w.setFixedSize(kWidth, kHeight);
  w.setModal(true);

  auto* banner = new QLabel(&w);
  banner->setObjectName("aboutBanner");
  banner->setGeometry(0, 0, kWidth, kBannerHeight);
  banner->setPixmap(AboutBanner(title, w.devicePixelRatioF()));

  auto* box = new QFrame(&w);
  box->setGeometry(0, kBannerHeight, kWidth, 150);
  box->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  box->setLineWidth(1);

  AddLabel(w, QString::fromStdString(title), QRect(20, 50, 320, 20), Qt::AlignCenter);
  AddLabel(w, QString::fromUtf8(kDefaultWatermarkText), QRect(20, 70, 320, 20), Qt::AlignCenter);
  const std::string site = MakerSiteAddress();
  const std::string host = QUrl(QString::fromStdString(site)).host().toStdString();
  QLabel* siteLink = AddLink(w, site, host);
  siteLink->setObjectName("siteLink");
  std::string mail = "mailto:";
  mail.append(SupportMailAddress());
  QLabel* mailLink = AddLink(w, mail, SupportMailAddress());
  mailLink->setObjectName("mailLink");
  PlaceLinkRows(
      w,
      {{AddLabel(w, Text("About", "Website"), QRect()), siteLink, QString::fromStdString(host)},
       {AddLabel(w, Text("About", "Email"), QRect()), mailLink,
        QString::fromStdString(SupportMailAddress())}},
      100);

  auto* ok = new QPushButton(Text("Dialog", "OK"), &w);
  ok->setObjectName("okButton");
  ok->setGeometry(140, 200, 80, 25);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &w, &QDialog::accept);
  ok->setFocus();
  return window;
}

void RunAboutWindow(QWidget* owner, const std::string& title) {
  const std::unique_ptr<QDialog> window = MakeAboutWindow(owner, title);
  window->exec();
}

}  // namespace rk
