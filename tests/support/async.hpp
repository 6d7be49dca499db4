#pragma once

// Runs a coroutine to completion on a fresh io_context (one thread unless
// more are asked for) and gives its result; an exception is rethrown.

#include <future>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "runtime/asio.hpp"

namespace test_support {

template <class T>
T run_async(runtime::awaitable<T> aw, int threads = 1) {
  asio::io_context io(threads);
  auto f = asio::co_spawn(io, std::move(aw), asio::use_future);
  std::vector<std::thread> extra;
  for (int i = 1; i < threads; ++i) extra.emplace_back([&] { io.run(); });
  io.run();
  for (auto& t : extra) t.join();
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
  }
  io_thread(const io_thread&) = delete;
  io_thread& operator=(const io_thread&) = delete;

  asio::any_io_executor executor() { return io_.get_executor(); }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace test_support
