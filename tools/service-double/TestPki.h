// Certificates for the double's TLS listeners, made with OpenSSL when a
// test starts: a certificate authority, a server certificate it signed
// (127.0.0.1, localhost, "service.test"), and a self-signed server
// certificate for the same names that no authority vouches for.
#pragma once

#include <filesystem>
#include <string>

namespace ServiceDouble {

struct TestPki {
  std::string caCert;      // the authority's certificate (PEM)
  std::string serverCert;  // signed by the authority
  std::string serverKey;
  std::string untrustedCert;  // self-signed
  std::string untrustedKey;

  // Writes the five PEM files into the folder (which must exist). Throws
  // std::runtime_error when OpenSSL fails.
  static TestPki generate(const std::filesystem::path& folder);
};

}  // namespace ServiceDouble
