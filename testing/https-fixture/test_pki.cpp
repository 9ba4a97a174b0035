#include "test_pki.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace vantrell::testing {

namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "test PKI: %s failed\n", what);
  std::abort();
}

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key make_key() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) die("EVP_EC_gen");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value);
  if (!ext) die("X509V3_EXT_nconf_nid");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

struct Validity {
  long not_before;  // seconds from now
  long not_after;
};

// A certificate for `key` named `common_name`, signed by `issuer` with
// `issuer_key` (self-signed when `issuer` is null).
Cert make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                      Validity validity, const char* subject_alt_names) {
  Cert cert(X509_new());
  if (!cert) die("X509_new");
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), validity.not_before);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), validity.not_after);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Vantrell tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  add_extension(cert.get(), issuer, NID_subject_key_identifier, "hash");
  if (!issuer) {
    add_extension(cert.get(), nullptr, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), nullptr, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), issuer, NID_authority_key_identifier, "keyid");
    add_extension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), issuer, NID_subject_alt_name, subject_alt_names);
  }
  if (!X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256())) die("X509_sign");
  return cert;
}

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

CertifiedKey pem_of(X509* cert, EVP_PKEY* key) {
  CertifiedKey out;
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  out.certificate_pem = bio_text(bio);
  BIO_free(bio);
  bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  out.key_pem = bio_text(bio);
  BIO_free(bio);
  return out;
}

constexpr long kHour = 3600;
constexpr long kDay = 24 * kHour;
constexpr const char* kLocalNames = "DNS:localhost,IP:127.0.0.1";

}  // namespace

TestPki::TestPki() {
  Key ca_key = make_key();
  Cert ca = make_certificate(ca_key.get(), "Vantrell Test Root", nullptr, nullptr,
                             {-kDay, 30 * kDay}, nullptr);
  ca_ = pem_of(ca.get(), ca_key.get());

  Key other_key = make_key();
  Cert other = make_certificate(other_key.get(), "Untrusted Test Root", nullptr, nullptr,
                                {-kDay, 30 * kDay}, nullptr);
  other_ca_ = pem_of(other.get(), other_key.get());

  struct Spec {
    LeafKind kind;
    X509* issuer;
    EVP_PKEY* issuer_key;
    Validity validity;
    const char* names;
  };
  const Spec specs[] = {
      {LeafKind::valid, ca.get(), ca_key.get(), {-kHour, kDay}, kLocalNames},
      {LeafKind::expired, ca.get(), ca_key.get(), {-2 * kDay, -kDay}, kLocalNames},
      {LeafKind::not_yet_valid, ca.get(), ca_key.get(), {kDay, 2 * kDay}, kLocalNames},
      {LeafKind::wrong_name, ca.get(), ca_key.get(), {-kHour, kDay}, "DNS:wrong.example"},
      {LeafKind::unknown_issuer, other.get(), other_key.get(), {-kHour, kDay}, kLocalNames},
  };
  for (const Spec& spec : specs) {
    Key key = make_key();
    Cert leaf = make_certificate(key.get(), "localhost", spec.issuer, spec.issuer_key,
                                 spec.validity, spec.names);
    leaves_[static_cast<int>(spec.kind)] = pem_of(leaf.get(), key.get());
  }
}

const TestPki& TestPki::instance() {
  static const TestPki pki;
  return pki;
}

const CertifiedKey& TestPki::leaf(LeafKind kind) const {
  return leaves_[static_cast<int>(kind)];
}

}  // namespace vantrell::testing
