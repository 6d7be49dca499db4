#pragma once

// Runs a coroutine to completion on a fresh io_context (one thread unless
// more are asked for) and gives its result; an exception is rethrown.

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include "runtime/asio.hpp"
#include "runtime/runtime.hpp"
#include "runtime/serial_thread.hpp"

namespace test_support {

// Returns once every thread of the run time's blocking pool, and the credential
// store's thread, has finished what it was running (or after `limit`). Such a
// thread that has just handed a result back still holds the caller's executor
// for a moment; a context that a test made must outlive that.
inline void settle_blocking_pool(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  struct meeting {
    std::mutex m;
    std::condition_variable all_here;
    int arrived = 0;
  };
  auto at = std::make_shared<meeting>();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto everyone = [at] { return at->arrived == runtime::blocking_threads; };
  for (int i = 0; i < runtime::blocking_threads; ++i)
    asio::post(runtime::blocking_pool(), [at, deadline, everyone] {
      std::unique_lock lock(at->m);
      ++at->arrived;
      at->all_here.notify_all();
      at->all_here.wait_until(lock, deadline, everyone);
    });
  {
    std::unique_lock lock(at->m);
    at->all_here.wait_until(lock, deadline, everyone);
  }
  runtime::store_thread().wait_idle(deadline);
}

template <class T>
T run_async(runtime::awaitable<T> aw, int threads = 1) {
  asio::io_context io(threads);
  auto f = asio::co_spawn(io, std::move(aw), asio::use_future);
  std::vector<std::thread> extra;
  for (int i = 1; i < threads; ++i) extra.emplace_back([&] { io.run(); });
  io.run();
  for (auto& t : extra) t.join();
  settle_blocking_pool();
  return f.get();
}

// An io_context running on a thread of its own for the object's life: the
// home of clients that a test creates before its coroutines run.
class io_thread {
 public:
  io_thread() : work_(io_.get_executor()), thread_([this] { io_.run(); }) {}
  ~io_thread() {
    work_.reset();
    io_.stop();
    thread_.join();
    settle_blocking_pool();
  }
  io_thread(const io_thread&) = delete;
  io_thread& operator=(const io_thread&) = delete;

  asio::any_io_executor executor() { return io_.get_executor(); }

  // Returns once the handler running on the thread now, if any, has returned.
  // A handler that has just handed a result to another context may still
  // hold that context's executor until then.
  void drain() {
    std::promise<void> reached;
    asio::post(io_, [&reached] { reached.set_value(); });
    reached.get_future().wait();
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace test_support
