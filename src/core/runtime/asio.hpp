#pragma once

// The Asio vocabulary shared by every module.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace asio = boost::asio;

namespace runtime {

template <class T = void>
using awaitable = asio::awaitable<T, asio::any_io_executor>;

using error_code = boost::system::error_code;

}  // namespace runtime
