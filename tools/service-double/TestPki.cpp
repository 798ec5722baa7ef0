// Generating the test certificate authority and server certificates with
// the OpenSSL API (P-256 keys, SHA-256 signatures, one month of validity).
#include "TestPki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace ServiceDouble {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// Both server certificates carry this same list, so a client that turns the self-signed one down
// does so for its issuer and not for a name mismatch.
constexpr const char* kServerNames = "IP:127.0.0.1,DNS:localhost,DNS:service.test";

// Throws with the failed step's name. Keys and certificates sit in owning pointers, so a throw
// halfway through releases them.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("OpenSSL: ") + what);
}

Key newKey() {
  Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  check(key != nullptr, "key generation");
  return key;
}

// The context lets values refer to the two certificates: "hash" is computed from the public key of
// cert, which must therefore be set before. A value OpenSSL can't parse gives null and throws.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "extension");
  // Adding stores a copy (-1 appends it), so the local extension still has to be freed here.
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for the key with the common name, issued by issuer (null:
// self-issued) and signed with the issuer's key.
Cert makeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial,
              bool authority) {
  Cert cert(X509_new(), X509_free);
  check(cert != nullptr, "certificate");
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Validity starts an hour in the past, so a clock slightly behind still accepts the certificate.
  // The end is 31 * 86400 = 2678400 seconds from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 31L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Service double"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // A self-issued certificate reads the issuer name from its own subject, so the subject entries
  // must be complete before this point.
  X509* issuingCert = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(issuingCert));
  // Only the authority may sign certificates; a server certificate is marked CA:FALSE and limited
  // to signatures and server authentication.
  if (authority) {
    addExtension(cert.get(), issuingCert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), issuingCert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert.get(), issuingCert, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), issuingCert, NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), issuingCert, NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), issuingCert, NID_subject_alt_name, kServerNames);
  }
  addExtension(cert.get(), issuingCert, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers every field and extension set above. X509_sign
  // returns the signature's size, or 0 on failure.
  check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signing");
  return cert;
}

void writeCert(const std::string& path, X509* cert) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  check(file != nullptr, "open certificate file");
  // The result is kept until the file is closed, so a failed write doesn't leak the handle when
  // check throws.
  const bool ok = PEM_write_X509(file, cert) == 1;
  std::fclose(file);
  check(ok, "write certificate");
}

void writeKey(const std::string& path, EVP_PKEY* key) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  check(file != nullptr, "open key file");
  // No cipher and no passphrase: the key is stored unencrypted and loads without a prompt.
  const bool ok = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(file);
  check(ok, "write key");
}

}  // namespace

TestPki TestPki::generate(const std::filesystem::path& folder) {
  TestPki pki;
  pki.caCert = (folder / "ca.pem").string();
  pki.serverCert = (folder / "server.pem").string();
  pki.serverKey = (folder / "server-key.pem").string();
  pki.untrustedCert = (folder / "untrusted.pem").string();
  pki.untrustedKey = (folder / "untrusted-key.pem").string();

  Key caKey = newKey();
  Cert ca = makeCert(caKey.get(), "Service double test authority", nullptr, nullptr, 1, true);
  Key serverKey = newKey();
  Cert server = makeCert(serverKey.get(), "service.test", ca.get(), caKey.get(), 2, false);
  // Same common name and host names as the server certificate, but signed with its own key, so a
  // client that trusts only ca.pem finds no chain for it.
  Key otherKey = newKey();
  Cert other = makeCert(otherKey.get(), "service.test", nullptr, nullptr, 3, false);

  // Files are written only once all three certificates exist, so a failure while generating leaves
  // the folder untouched.
  writeCert(pki.caCert, ca.get());
  writeCert(pki.serverCert, server.get());
  writeKey(pki.serverKey, serverKey.get());
  writeCert(pki.untrustedCert, other.get());
  writeKey(pki.untrustedKey, otherKey.get());
  return pki;
}

}  // namespace ServiceDouble
