// Certificates made at test time (no key is ever stored in the repository): a certificate
// authority and server certificates for 127.0.0.1 that it signs, all as PEM text.
#pragma once

#include <memory>
#include <string>

namespace qx::test::e2e {

struct PemIdentity {
    std::string certificate;
    std::string privateKey;
};

class TestCertificateAuthority {
  public:
    // A fresh key pair and a self-signed authority certificate with `commonName`.
    explicit TestCertificateAuthority(const std::string& commonName);
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    const std::string& certificatePem() const { return m_certificatePem; }
    // A server certificate for the address 127.0.0.1, signed by this authority.
    PemIdentity issueServerIdentity() const;

  private:
    struct Keys;
    std::unique_ptr<Keys> m_keys;
    std::string m_certificatePem;
};

}  // namespace qx::test::e2e
