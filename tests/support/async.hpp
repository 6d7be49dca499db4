#pragma once

// Runs a coroutine to completion on a fresh io_context (one thread unless
// more are asked for) and gives its result; an exception is rethrown.

#include <future>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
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

}  // namespace test_support
