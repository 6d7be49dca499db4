#pragma once

// Random (version 4) UUIDs as 36 lower-case characters,
// "1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b".

#include <string>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace util {

inline std::string new_uuid_v4() {
  // One generator per thread: seeded once from the system's random source.
  thread_local boost::uuids::random_generator generate;
  return boost::uuids::to_string(generate());
}

}  // namespace util
