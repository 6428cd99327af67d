// Waits on the overlay's buffer events and turns every wake-up into
// frameUpdate(index).
#pragma once

#include <QMutex>
#include <QThread>

#include "winbase.h"

class CamBufferThread : public QThread {
  Q_OBJECT

 public:
  explicit CamBufferThread(QObject* parent = nullptr);

 signals:
  void frameUpdate(int);

 public slots:
  // Ends the worker whenever it comes: before run has made its stop event, while
  // the worker emits or while it waits.
  virtual void quit();

 protected:
  void run() override;

  HANDLE m_hStopEvent;

 private:
  QMutex m_stopLock;           // guards m_hStopEvent and m_quitRequested
  bool m_quitRequested = false;  // a quit() that found no stop event yet
};
