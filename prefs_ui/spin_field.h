#pragma once

#include <QAbstractSpinBox>

namespace rk {

// The spin field of a value pair. It holds an integer in low..high and shows it as an integer,
// or in hundredths with two decimals ("1.50" for 150). Any text may be typed; when the edit is
// finished (Return, the focus leaving) the text is read, clamped to the range and written back,
// and valueChanged tells the track bar. The arrows step the value by one.
class SpinField : public QAbstractSpinBox {
  Q_OBJECT

 public:
  SpinField(int low, int high, bool hundredths, QWidget* parent);

  // The text field, where the user types.
  using QAbstractSpinBox::lineEdit;

  int value() const { return value_; }
  int minimum() const { return low_; }
  int maximum() const { return high_; }
  bool hundredths() const { return hundredths_; }

  // Sets the value, clamped, and writes it into the text; emits valueChanged. Nothing happens
  // when the value is the one held already.
  void setValue(int value);

  // Reads the text as the pair reads it (an integer, or a decimal number in hundredths, rounded;
  // text that is no number reads as 0), clamps it and writes it back.
  void Normalise();

  // The value `text` stands for, clamped to low..high.
  int ValueOfText(const QString& text) const;

  void stepBy(int steps) override;

 signals:
  void valueChanged(int value);

 protected:
  StepEnabled stepEnabled() const override;
  QValidator::State validate(QString& input, int& pos) const override;

 private:
  QString TextOf(int value) const;

  int low_;
  int high_;
  bool hundredths_;
  int value_;
};

}  // namespace rk
