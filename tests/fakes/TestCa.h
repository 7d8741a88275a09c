// A throwaway certificate authority for the loopback TLS fakes, made at test run time: a CA
// certificate and server certificates it signs, all written as PEM files into a folder.
#pragma once

#include <openssl/types.h>

#include <filesystem>
#include <string>
#include <vector>

class TestCa {
 public:
  struct ServerCert {
    std::filesystem::path cert;  // PEM certificate
    std::filesystem::path key;   // PEM private key
  };

  // Makes a new CA and writes its certificate to <folder>/<name>-ca.pem.
  explicit TestCa(std::filesystem::path folder, std::string name = "test");
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // The CA certificate, to be trusted by the client (TIDEWELL_EXTRA_CA).
  const std::filesystem::path& CaFile() const { return caFile_; }

  // A certificate for the host names (subject alternative names DNS:host, ...; the first is
  // also the common name) signed by this CA.
  ServerCert IssueServerCert(const std::vector<std::string>& hosts);
  ServerCert IssueServerCert(const std::string& host) {
    return IssueServerCert(std::vector<std::string>{host});
  }

 private:
  std::filesystem::path folder_;
  std::string name_;
  std::filesystem::path caFile_;
  EVP_PKEY* caKey_ = nullptr;
  X509* caCert_ = nullptr;
  long serial_ = 1;
};

// Makes an NSS database under <home>/.pki/nssdb (the one Chromium, and so the embedded
// browser, reads for a HOME) that trusts the CA file for servers; false when certutil failed.
bool TrustInNssDatabase(const std::filesystem::path& home, const std::filesystem::path& caFile);
