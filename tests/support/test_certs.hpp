#pragma once

// Certificates made when the tests start: nothing secret is committed.

#include <string>

namespace test_support {

struct key_pair {
  std::string cert_pem;
  std::string key_pem;
};

struct cert_set {
  std::string ca_pem;        // the trust anchor of the tests
  key_pair leaf;             // 127.0.0.1 and localhost, signed by ca_pem
  std::string other_ca_pem;  // an unrelated authority
  key_pair other_leaf;       // 127.0.0.1, signed by other_ca_pem
};

// Made once per process (P-256 keys, valid from an hour ago for a day).
const cert_set& test_certs();

}  // namespace test_support
