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
  key_pair ed448_leaf;       // 127.0.0.1 with an Ed448 key (signs handshakes only with ed448), by ca_pem
};

// Made once per process (P-256 keys, valid from an hour ago for a day).
const cert_set& test_certs();

// Certificates shaped like the League client's: its root is X.509 version 1
// without extensions, RSA 2048, signed with SHA-1.
struct legacy_cert_set {
  std::string ca_pem;        // such a root
  key_pair leaf;             // named "rclient", not 127.0.0.1; RSA 2048, signed by ca_pem with SHA-1
  std::string other_ca_pem;  // an unrelated root made the same way
};

// Made on first use (RSA keys take a moment), once per process.
const legacy_cert_set& legacy_certs();

}  // namespace test_support
