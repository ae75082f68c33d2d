#include "ui/qt/batch_job.h"

#include <QMetaObject>
#include <utility>

TBatchJob::TBatchJob(QObject* receiver, std::vector<std::string> paths,
                     std::function<void(const Progress&)> on_progress,
                     std::function<void(Ending)> on_end)
    : receiver_(receiver),
      paths_(std::move(paths)),
      on_progress_(std::move(on_progress)),
      on_end_(std::move(on_end)),
      thread_([this] { Run(); }) {}

TBatchJob::~TBatchJob() {
  Cancel();
  thread_.join();
}

TBatchJob::Ending TBatchJob::Convert() {
  ombrix::BatchOptions options;
  options.cancel = &cancel_;
  options.on_progress = [this](const ombrix::BatchProgress& progress) { Report(progress); };
  try {
    return {ombrix::RunBatch(paths_, options), paths_.size(), nullptr};
  } catch (...) {
    return {{}, paths_.size(), std::current_exception()};
  }
}

void TBatchJob::Run() {
  Ending ending = Convert();
  // The handler is copied into the call: the window may drop this job while it runs it.
  QMetaObject::invokeMethod(
      receiver_,
      [on_end = on_end_, ending = std::move(ending)]() mutable { on_end(std::move(ending)); },
      Qt::QueuedConnection);
}

void TBatchJob::Report(const ombrix::BatchProgress& progress) {
  if (!progress.current) return;  // the end is reported on its own
  {
    const std::lock_guard lock(mutex_);
    latest_.done = progress.done;
    latest_.total = progress.total;
    latest_.current = *progress.current;
    if (report_waiting_) return;
    report_waiting_ = true;
  }
  // Runs before the ending, which is queued after it to the same receiver.
  QMetaObject::invokeMethod(
      receiver_, [this] { Deliver(); }, Qt::QueuedConnection);
}

void TBatchJob::Deliver() {
  Progress progress;
  {
    const std::lock_guard lock(mutex_);
    progress = latest_;
    report_waiting_ = false;
  }
  on_progress_(progress);
}
