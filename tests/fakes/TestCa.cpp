/*
 * Generates a self-signed P-256 certificate authority, signs server certificates with it, and
 * writes each certificate and key as PEM files named after the CA's name and serial. The CA key
 * and certificate stay in memory for the object's life so IssueServerCert can sign with them.
 * TrustInNssDatabase runs certutil to register the CA file in an NSS database.
 */
#include "tests/fakes/TestCa.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {
void check(bool ok, const char* what) {
  // Every OpenSSL failure becomes an exception naming the step.
  if (!ok) throw std::runtime_error(std::string("TestCa: ") + what);
}

EVP_PKEY* newKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  check(key != nullptr, "key generation failed");
  return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer is given so "keyid:always" in server certificates can copy the CA's subject key
  // identifier, added in the constructor.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "bad extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate valid from an hour ago for a day, with the common name and public key given.
X509* newCert(long serial, const std::string& commonName, EVP_PKEY* key) {
  X509* cert = X509_new();
  // Version value 2 means X.509 v3, the version that carries extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* subject = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  return cert;
}

void writePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "w");
  check(file != nullptr, "cannot write PEM file");
  // A non-null certificate is written; otherwise the key, unencrypted.
  bool ok = cert ? PEM_write_X509(file, cert) == 1
                 : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(file);
  check(ok, "PEM write failed");
}
}  // namespace

TestCa::TestCa(std::filesystem::path folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)), caFile_(folder_ / (name_ + "-ca.pem")) {
  caKey_ = newKey();
  // The CA takes serial 1, so with the default name the first server certificate is 2, written as
  // "test-2-cert.pem" and "test-2-key.pem".
  caCert_ = newCert(serial_++, name_ + " throwaway CA", caKey_);
  // Self-signed: issuer equals subject.
  X509_set_issuer_name(caCert_, X509_get_subject_name(caCert_));
  addExtension(caCert_, caCert_, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(caCert_, caCert_, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(caCert_, caCert_, NID_subject_key_identifier, "hash");
  check(X509_sign(caCert_, caKey_, EVP_sha256()) > 0, "CA signing failed");
  writePem(caFile_, caCert_, nullptr);
}

TestCa::~TestCa() {
  X509_free(caCert_);
  EVP_PKEY_free(caKey_);
}

TestCa::ServerCert TestCa::IssueServerCert(const std::vector<std::string>& hosts) {
  check(!hosts.empty(), "a certificate needs a host name");
  std::string names;
  // Hosts {"a.test", "b.test"} give "DNS:a.test,DNS:b.test".
  for (const std::string& host : hosts) names += (names.empty() ? "DNS:" : ",DNS:") + host;
  long serial = serial_++;
  EVP_PKEY* key = newKey();
  X509* cert = newCert(serial, hosts.front(), key);
  X509_set_issuer_name(cert, X509_get_subject_name(caCert_));
  addExtension(cert, caCert_, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert, caCert_, NID_key_usage, "critical,digitalSignature,keyEncipherment");
  addExtension(cert, caCert_, NID_ext_key_usage, "serverAuth");
  addExtension(cert, caCert_, NID_authority_key_identifier, "keyid:always");
  addExtension(cert, caCert_, NID_subject_alt_name, names.c_str());
  check(X509_sign(cert, caKey_, EVP_sha256()) > 0, "certificate signing failed");

  std::string stem = name_ + "-" + std::to_string(serial);
  ServerCert files{folder_ / (stem + "-cert.pem"), folder_ / (stem + "-key.pem")};
  writePem(files.cert, cert, nullptr);
  writePem(files.key, nullptr, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  return files;
}

bool TrustInNssDatabase(const std::filesystem::path& home, const std::filesystem::path& caFile) {
  const std::filesystem::path folder = home / ".pki" / "nssdb";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::string db = "sql:" + folder.string();
  const std::string create = "certutil -d '" + db + "' -N --empty-password";
  const std::string add =
      "certutil -d '" + db + "' -A -t C,, -n tidewell-test-ca -i '" + caFile.string() + "'";
  return std::system(create.c_str()) == 0 && std::system(add.c_str()) == 0;
}
