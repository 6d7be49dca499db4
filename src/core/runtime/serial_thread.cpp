/*
 * Jobs wait in a deque that one worker thread empties in order, running each with the mutex
 * released, so posting is never held up by a job in progress. Deque, flags and counter form one
 * state shared by the object and its thread. The worker and both timed waits sleep on the same
 * condition variable and recheck their own conditions.
 */
#include "runtime/serial_thread.hpp"

#include <cstdio>

namespace runtime {

serial_thread::serial_thread() : s_(std::make_shared<state>()), thread_([s = s_] { work(s); }) {}

serial_thread::~serial_thread() {
  {
    std::lock_guard lock(s_->m);
    s_->closing = true;
  }
  s_->changed.notify_all();
  thread_.join();
}

void serial_thread::push(std::unique_ptr<job> j, at_exit e) {
  j->when_exiting = e;
  {
    std::lock_guard lock(s_->m);
    if (e == at_exit::finish) ++s_->to_finish;
    s_->jobs.push_back(std::move(j));
  }
  // Wakes all: with notify_one a caller of settle() or wait_idle() could take the signal and leave
  // the worker asleep.
  s_->changed.notify_all();
}

bool serial_thread::settle(clock::time_point deadline) {
  std::unique_lock lock(s_->m);
  return s_->changed.wait_until(lock, deadline, [this] { return s_->to_finish == 0; });
}

bool serial_thread::wait_idle(clock::time_point deadline) {
  std::unique_lock lock(s_->m);
  return s_->changed.wait_until(lock, deadline, [this] { return s_->jobs.empty() && !s_->running; });
}

bool serial_thread::idle() {
  std::lock_guard lock(s_->m);
  return s_->jobs.empty() && !s_->running;
}

void serial_thread::work(const std::shared_ptr<state>& s) {
  std::unique_lock lock(s->m);
  for (;;) {
    s->changed.wait(lock, [&] { return !s->jobs.empty() || s->closing; });
    // Closing alone does not end the loop: with two jobs still queued, both run first.
    if (s->jobs.empty()) return;
    auto next = std::move(s->jobs.front());
    s->jobs.pop_front();
    s->running = true;
    lock.unlock();
    try {
      next->run();
    } catch (const std::exception& x) {
      std::fprintf(stderr, "[바노롤] serial job failed: %s\n", x.what());
    } catch (...) {
      std::fprintf(stderr, "[바노롤] serial job failed with an unknown exception\n");
    }
    const bool finishing = next->when_exiting == at_exit::finish;
    next.reset();  // what the job held goes before it counts as done
    lock.lock();
    s->running = false;
    // Lowered after the run, not at the pop, so settle() covers the job in progress too.
    if (finishing) --s->to_finish;
    s->changed.notify_all();
  }
}

serial_thread& store_thread() {
  static serial_thread* const t = new serial_thread();
  return *t;
}

}  // namespace runtime
