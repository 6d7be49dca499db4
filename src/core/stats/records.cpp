#include "stats/records.hpp"

#include <string>

namespace stats {

std::string WinRate::serialize() const {
  std::string out = "{\"myPct\":";
  out += std::to_string(myPct);
  out += ",\"enemyPct\":";
  out += std::to_string(enemyPct);
  out += ",\"uncertain\":";
  out += uncertain ? "true" : "false";
  out += '}';
  return out;
}

}  // namespace stats
