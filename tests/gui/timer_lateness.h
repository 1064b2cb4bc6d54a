#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace rk::test {

// A 50-ms timer on the GUI thread that records how late it fires while work runs: the measure
// of a window that stays responsive. It runs from construction until Stop().
class TimerLateness {
 public:
  static constexpr int kInterval = 50;

  TimerLateness() {
    timer_.setInterval(kInterval);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.elapsed();
      if (last_ >= 0) worst_ = std::max(worst_, now - last_ - kInterval);
      last_ = now;
      ++ticks_;
    });
    clock_.start();
    timer_.start();
  }

  void Stop() { timer_.stop(); }
  // How often the timer fired, and its worst lateness in milliseconds.
  int ticks() const { return ticks_; }
  qint64 worst() const { return worst_; }

 private:
  QElapsedTimer clock_;
  QTimer timer_;
  qint64 last_ = -1;
  qint64 worst_ = 0;
  int ticks_ = 0;
};

}  // namespace rk::test
