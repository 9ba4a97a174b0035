#pragma once

// Certificates for tests, made once per test program with OpenSSL: a test
// certificate authority, a second authority that no client trusts, and leaf
// certificates for "localhost" and 127.0.0.1 in the variants the TLS tests
// need. Nothing is read from or written to disk.

#include <string>

namespace vantrell::testing {

enum class LeafKind {
  valid,           // signed by the test authority, valid now, for localhost and 127.0.0.1
  expired,         // its validity ended yesterday
  not_yet_valid,   // its validity starts tomorrow
  wrong_name,      // for "wrong.example" only
  unknown_issuer,  // signed by the authority no client trusts
};

struct CertifiedKey {
  std::string certificate_pem;
  std::string key_pem;
};

class TestPki {
 public:
  static const TestPki& instance();

  // The test authority's certificate, for the client's explicit root
  // parameter.
  const std::string& ca_pem() const { return ca_.certificate_pem; }
  const CertifiedKey& leaf(LeafKind kind) const;

 private:
  TestPki();
  CertifiedKey ca_;
  CertifiedKey other_ca_;
  CertifiedKey leaves_[5];
};

}  // namespace vantrell::testing
