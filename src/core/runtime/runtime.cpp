#include "runtime/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>

namespace runtime {
namespace {

// An io_context whose pending work can be destroyed without destroying the
// object itself.
struct closable_io_context : asio::io_context {
  using asio::io_context::io_context;
  using asio::execution_context::shutdown;
};

unsigned worker_count() { return std::clamp(std::thread::hardware_concurrency(), 2u, 4u); }

class run_time {
 public:
  run_time() : io_(static_cast<int>(worker_count())), work_(io_.get_executor()), pool_(blocking_threads) {
    for (unsigned i = 0; i < worker_count(); ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~run_time() { stop(); }

  // Ends the workers, then destroys every task still pending (their frames
  // and what they hold go now, not during static destruction). The
  // io_context object itself stays, stopped, for late users.
  void stop() {
    std::call_once(stopped_, [this] {
      work_.reset();
      io_.stop();
      for (auto& t : threads_) t.join();
      pool_.stop();
      pool_.join();
      io_.shutdown();
    });
  }

  closable_io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::thread_pool pool_;
  std::vector<std::thread> threads_;
  std::once_flag stopped_;
};

run_time& instance() {
  static run_time rt;
  return rt;
}

}  // namespace

asio::io_context& io() { return instance().io_; }
asio::any_io_executor executor() { return instance().io_.get_executor(); }
asio::thread_pool& blocking_pool() { return instance().pool_; }
void shutdown() { instance().stop(); }

namespace detail {

awaitable<void> end_if_aborted() {
  const auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none)
    throw boost::system::system_error(asio::error::operation_aborted);
}

}  // namespace detail

awaitable<void> sleep_for(clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

awaitable<bool> with_timeout(awaitable<void> op, clock::duration d) {
  using namespace asio::experimental::awaitable_operators;
  auto r = co_await (std::move(op) || sleep_for(d));
  co_return r.index() == 0;
}

}  // namespace runtime
