// Dispatch: empty tasks through the global concurrent queue against the
// platform's thread pool (TrySubmitThreadpoolCallback).
//   throughput: N empty tasks submitted from 1 and from 4 threads, from the
//     moment the submitters are released until the last task has run;
//   latency: one task on an idle queue, from just before submit to the
//     first line of the task, the median of a batch of single tasks with a
//     pause between them so that every worker waits again.
// The pool of the queue grows by one worker whenever a worker takes a task
// while no other worker waits; the row notes say how many workers it had.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/harness.h"
#include "support/dispatch/concurrent_queue.h"
#include "support/dispatch/global_queue.h"
#include "support/win/unique_handle.h"

namespace {

namespace dispatch = ktl::dispatch::internal;

constexpr DWORD kIdlePauseMs = 5;

struct Completion {
  std::atomic<long> left{0};
  ktl::unique_handle done{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};

  void Arm(long tasks) {
    left = tasks;
    ::ResetEvent(done.get());
  }
  void One() {
    if (left.fetch_sub(1, std::memory_order_acq_rel) == 1) ::SetEvent(done.get());
  }
  void Await() {
    if (::WaitForSingleObject(done.get(), 120000) != WAIT_OBJECT_0) bench::Fail("tasks did not finish");
  }
};

class CountingTask final : public dispatch::task {
 public:
  explicit CountingTask(Completion& completion) : completion_(completion) {}
  void run() override { completion_.One(); }

 private:
  Completion& completion_;
};

void CALLBACK CountingCallback(PTP_CALLBACK_INSTANCE, void* context) {
  static_cast<Completion*>(context)->One();
}

// Seconds from releasing `threads` submitters, each submitting its share of
// `tasks` with `submit_one`, until the last task has run.
template <typename SubmitOne>
double Burst(int threads, long tasks, Completion& completion, SubmitOne submit_one) {
  completion.Arm(tasks);
  const ktl::unique_handle go(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::vector<std::thread> submitters;
  for (int t = 0; t < threads; ++t) {
    const long share = tasks / threads + (t < tasks % threads ? 1 : 0);
    submitters.emplace_back([&, share] {
      ::WaitForSingleObject(go.get(), INFINITE);
      for (long i = 0; i < share; ++i) submit_one();
    });
  }
  ::Sleep(10);  // every submitter waits at the start line
  const double start = bench::Now();
  ::SetEvent(go.get());
  completion.Await();
  const double seconds = bench::Now() - start;
  for (std::thread& t : submitters) t.join();
  return seconds;
}

struct Stamp {
  std::atomic<long long> ran{0};
  ktl::unique_handle done{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
};

class StampTask final : public dispatch::task {
 public:
  explicit StampTask(Stamp& stamp) : stamp_(stamp) {}
  void run() override {
    stamp_.ran = bench::Counter();
    ::SetEvent(stamp_.done.get());
  }

 private:
  Stamp& stamp_;
};

void CALLBACK StampCallback(PTP_CALLBACK_INSTANCE, void* context) {
  auto* stamp = static_cast<Stamp*>(context);
  stamp->ran = bench::Counter();
  ::SetEvent(stamp->done.get());
}

// Median seconds from submit to run of `samples` single tasks on an idle
// pool.
template <typename SubmitOne>
double Latency(int samples, Stamp& stamp, SubmitOne submit_one) {
  std::vector<double> seconds;
  for (int i = 0; i < samples; ++i) {
    ::Sleep(kIdlePauseMs);
    const long long submitted = bench::Counter();
    submit_one();
    if (::WaitForSingleObject(stamp.done.get(), 10000) != WAIT_OBJECT_0) bench::Fail("a task did not run");
    seconds.push_back(bench::CounterToSeconds(stamp.ran - submitted));
  }
  return bench::Summarise(seconds).median;
}

LONG LiveWorkers() {
  const auto queue = std::dynamic_pointer_cast<dispatch::concurrent_queue>(dispatch::global_queue());
  return queue ? queue->live_workers() : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const long tasks = options.smoke ? 2000 : 100000;
  const int samples = options.smoke ? 5 : 25;
  const std::shared_ptr<dispatch::queue>& queue = dispatch::global_queue();
  // The first worker counts itself once its thread runs.
  for (int i = 0; i < 1000 && LiveWorkers() < 1; ++i) ::Sleep(1);
  Completion completion;

  auto ours = [&] { queue->submit(new CountingTask(completion)); };
  auto platform = [&] {
    if (!::TrySubmitThreadpoolCallback(CountingCallback, &completion, nullptr)) bench::Fail("thread pool refused");
  };
  const std::string count_text = std::to_string(tasks);
  for (int threads : {1, 4}) {
    const LONG workers_before = LiveWorkers();
    const auto results = bench::RunInterleaved(
        {{"global queue", [&] { return Burst(threads, tasks, completion, ours); }},
         {"TrySubmitThreadpoolCallback", [&] { return Burst(threads, tasks, completion, platform); }}},
        options.runs, options.warmups);
    bench::Row row = bench::RateRow("dispatch",
                                    count_text + " empty tasks from " + std::to_string(threads) +
                                        (threads == 1 ? " thread" : " threads"),
                                    results[0], results[1], 1.0, static_cast<double>(tasks), 1e3, "k tasks/s");
    row.note = "workers of the queue: " + std::to_string(workers_before) + " before, " +
               std::to_string(LiveWorkers()) + " after";
    bench::WriteRow(options, row);
  }

  // What one submission costs the queue, against one SetEvent (each
  // submission signals the work event once; under Wine that is a round trip
  // to the wineserver).
  const long small_burst = options.smoke ? 500 : 5000;
  const ktl::unique_handle unwaited(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  const auto per_task = bench::RunInterleaved(
      {{"global queue, per task", [&] { return Burst(1, small_burst, completion, ours) / small_burst; }},
       {"SetEvent", [&] {
          const double start = bench::Now();
          for (long i = 0; i < small_burst; ++i) ::SetEvent(unwaited.get());
          return (bench::Now() - start) / small_burst;
        }}},
      options.runs, options.warmups);
  bench::Row cost = bench::TimeRow("dispatch", "one task from 1 thread, against one SetEvent of an event nobody waits for",
                                   per_task[0], per_task[1], 0, 1e6, "us");
  cost.note = "context: the wineserver round trip in every submission";
  bench::WriteRow(options, cost);

  Stamp stamp;
  const LONG workers_before = LiveWorkers();
  const auto results = bench::RunInterleaved(
      {{"global queue", [&] { return Latency(samples, stamp, [&] { queue->submit(new StampTask(stamp)); }); }},
       {"TrySubmitThreadpoolCallback", [&] {
          return Latency(samples, stamp, [&] {
            if (!::TrySubmitThreadpoolCallback(StampCallback, &stamp, nullptr)) bench::Fail("thread pool refused");
          });
        }}},
      options.runs, options.warmups);
  bench::Row row = bench::TimeRow("dispatch", "one task on an idle queue, submit to run", results[0], results[1], 1.0,
                                  1e6, "us");
  row.note = "median of " + std::to_string(samples) + " single tasks per round; workers " +
             std::to_string(workers_before) + " before, " + std::to_string(LiveWorkers()) + " after";
  bench::WriteRow(options, row);
  return 0;
}
