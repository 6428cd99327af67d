// Runs Qt's event loop of this thread until a condition holds (bounded).
#pragma once

#include <QCoreApplication>

#include <chrono>
#include <thread>

namespace testing_support {

// Processes Qt events until done() holds; false if it did not within the limit.
template <class F>
bool qt_pump_until(F done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testing_support
