#pragma once

// The process list of Linux, read from /proc.

#include <memory>

#include "seams/seams.hpp"

namespace platform {

// Each process's name from /proc/<pid>/comm and, for the processes asked
// for, its arguments from /proc/<pid>/cmdline. Kernel threads have no
// arguments; processes that vanish, or that this user may not read, are left
// out.
std::shared_ptr<const seams::process_list> make_proc_process_list();

}  // namespace platform
