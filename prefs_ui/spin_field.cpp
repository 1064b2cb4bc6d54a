#include "prefs_ui/spin_field.h"

#include <QLineEdit>
#include <QLocale>
#include <algorithm>
#include <cmath>

#include "settings/settings_keys.h"

namespace rk {

SpinField::SpinField(int low, int high, bool hundredths, QWidget* parent)
    : QAbstractSpinBox(parent), low_(low), high_(high), hundredths_(hundredths), value_(low) {
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  setAccelerated(true);
  lineEdit()->setText(TextOf(value_));
  connect(this, &QAbstractSpinBox::editingFinished, this, &SpinField::Normalise);
  // While the user types, a complete number within the range moves the track bar at once; the
  // text itself is read and rewritten only when the edit ends.
  connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    bool ok = false;
    const QString typed = text.trimmed();
    const double number =
        hundredths_ ? QLocale::c().toDouble(typed, &ok) * 100.0 : typed.toInt(&ok);
    if (!ok || !(number >= low_ && number <= high_)) return;
    const int value = static_cast<int>(std::lround(number));
    if (value == value_) return;
    value_ = value;
    emit valueChanged(value);
  });
}

QString SpinField::TextOf(int value) const {
  if (!hundredths_) return QString::number(value);
  // Always with a point, whatever the locale.
  return QString::number(value / 100.0, 'f', 2);
}

int SpinField::ValueOfText(const QString& text) const {
  const std::string typed = text.trimmed().toStdString();
  if (hundredths_) {
    const double scaled = static_cast<double>(LeadingFloat(typed)) * 100.0;
    // NaN and every value below the range land on its low end.
    if (!(scaled >= low_)) return low_;
    if (scaled >= high_) return high_;
    return std::clamp(static_cast<int>(std::lround(scaled)), low_, high_);
  }
  const int64_t number = LeadingInteger(typed);
  return static_cast<int>(std::clamp<int64_t>(number, low_, high_));
}

void SpinField::setValue(int value) {
  value = std::clamp(value, low_, high_);
  // The value the text already stands for (while typing) keeps the text as typed.
  if (value == value_) return;
  value_ = value;
  lineEdit()->setText(TextOf(value));
  emit valueChanged(value);
}

void SpinField::Normalise() {
  const int value = ValueOfText(lineEdit()->text());
  // The text is written back even when the value stays, so "abc" or "2.5" read as they count.
  const bool changed = value != value_;
  value_ = value;
  lineEdit()->setText(TextOf(value));
  if (changed) emit valueChanged(value);
}

void SpinField::stepBy(int steps) {
  // From the text as typed so far, so an arrow after typing continues from what is shown.
  const int value = std::clamp(ValueOfText(lineEdit()->text()) + steps, low_, high_);
  value_ = value;
  lineEdit()->setText(TextOf(value));
  emit valueChanged(value);
}

QAbstractSpinBox::StepEnabled SpinField::stepEnabled() const {
  StepEnabled enabled = StepNone;
  if (value_ < high_) enabled |= StepUpEnabled;
  if (value_ > low_) enabled |= StepDownEnabled;
  return enabled;
}

QValidator::State SpinField::validate(QString&, int&) const {
  // Anything may be typed; Normalise reads it.
  return QValidator::Acceptable;
}

}  // namespace rk
