#pragma once

// A thread of its own for calls that may block for long, or for good: jobs
// run there one at a time, in the order they were posted. The desktop's
// credential store is one such callee (a locked keyring waits for the user's
// password, a keyring that never answers for the bus's time-out), so every
// call of it runs on `store_thread()`: the window's thread never waits for it,
// the blocking pool keeps its threads, and the process may end while a call
// still hangs: at its end it waits a short while for the jobs that must not
// be lost (a key being saved), and for no other.
//
//   co_await runtime::run_on(runtime::store_thread(), [&] { return store.read(entry); });
//
// A body of the page's commands may also return a `serial_call`: the command
// is then answered from that thread, so that such commands run, and are
// answered, in the order the page sent them.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/async_result.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/asio.hpp"
#include "runtime/runtime.hpp"
#include "runtime/wait_queue.hpp"

namespace runtime {

// Whether the process's end waits (a short while) for a job: a write must
// not be lost to a quick quit; a read answers nobody by then.
enum class at_exit { drop, finish };

class serial_thread {
 public:
  serial_thread();
  // Runs what was posted, then ends the thread: waits for a job that hangs.
  ~serial_thread();
  serial_thread(const serial_thread&) = delete;
  serial_thread& operator=(const serial_thread&) = delete;

  // Queues `f` (a callable taking nothing); it runs after every job posted
  // before it. An exception that ends a job is reported on the error stream.
  template <class F>
  void post(F f, at_exit e = at_exit::drop) {
    push(std::make_unique<job_of<F>>(std::move(f)), e);
  }

  // Waits until every job posted so far to finish at exit has run, but not
  // past `deadline`; true when none is left.
  bool settle(clock::time_point deadline);
  // Waits until no job is queued or running, but not past `deadline`; true
  // when none is.
  bool wait_idle(clock::time_point deadline);
  bool idle();

 private:
  struct job {
    virtual ~job() = default;
    virtual void run() = 0;
    at_exit when_exiting = at_exit::drop;
  };
  template <class F>
  struct job_of final : job {
    explicit job_of(F fn) : f(std::move(fn)) {}
    void run() override { f(); }
    F f;
  };
  struct state {
    std::mutex m;
    std::condition_variable changed;
    std::deque<std::unique_ptr<job>> jobs;
    bool running = false;
    int to_finish = 0;  // jobs queued or running that the exit waits for
    bool closing = false;
  };

  void push(std::unique_ptr<job> j, at_exit e);
  static void work(const std::shared_ptr<state>& s);

  std::shared_ptr<state> s_;
  std::thread thread_;
};

// The thread of the credential store's calls: made on first use and never
// destroyed, so that a call that hangs cannot hold up the process's end.
serial_thread& store_thread();

// A call made ready on the asking thread, to run on `thread`: a command body
// that returns one is answered from there.
template <class T>
struct serial_call {
  serial_thread* thread = nullptr;
  std::function<T()> run;
  at_exit when_exiting = at_exit::drop;
};

namespace detail {
template <class R>
using serial_result = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
template <class R>
using serial_outcome = std::variant<std::exception_ptr, serial_result<R>>;
}  // namespace detail

// Runs `f` on `t` (waited for at exit as `e` says) and resumes the calling
// coroutine on its own executor with the result (or the exception `f`
// threw). As with run_blocking, the job is not interrupted: an abort of the
// caller takes effect once it has returned.
// GCC 12 destroys a lambda written inside a co_await expression twice: name a
// lambda that captures by value before awaiting this.
template <class F>
auto run_on(serial_thread& t, F f, at_exit e = at_exit::drop) -> awaitable<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  using outcome = detail::serial_outcome<R>;
  auto start = [&t, &f, e](auto handler) {
    auto done = detail::pending<void(outcome)>::from(std::move(handler), asio::system_executor());
    t.post(
        [f = std::move(f), done = std::move(done)]() mutable {
          outcome o;
          try {
            if constexpr (std::is_void_v<R>) {
              f();
              o.template emplace<1>();
            } else {
              o.template emplace<1>(f());
            }
          } catch (...) {
            o = std::current_exception();
          }
          done.complete(std::move(o));
        },
        e);
  };
  outcome o = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(outcome)>(std::move(start),
                                                                                           asio::use_awaitable);
  co_await detail::end_if_aborted();
  if (o.index() == 0) std::rethrow_exception(std::get<0>(o));
  if constexpr (!std::is_void_v<R>) co_return std::move(std::get<1>(o));
}

template <class T>
awaitable<T> run(serial_call<T> call) {
  co_return co_await run_on(*call.thread, std::move(call.run), call.when_exiting);
}

}  // namespace runtime
