// What a worker thread of CThreadRun runs.
#pragma once

class CThreadRun;

class IThreadRunCallBack {
 public:
  virtual void OnThreadRun(CThreadRun* runner, int param) = 0;

 protected:
  ~IThreadRunCallBack() = default;
};
