#include "e2e/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace qx::test::e2e {

namespace {

// Validity runs from 3600 s before the certificate is made to 172800 s (two days) after it.
constexpr long kValidBeforeSeconds = 3600;
constexpr long kValidAfterSeconds = 2 * 24 * 3600;

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificates: ") + what);
    }
}

EVP_PKEY* newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "key generation");
    return key;
}

// `write` must return 1 on success, as the PEM_write_bio functions do; the memory BIO's bytes are
// copied into the string before the BIO is freed, because `data` points into the BIO.
template <typename Write>
std::string toPem(Write write) {
    BIO* bio = BIO_new(BIO_s_mem());
    check(bio != nullptr && write(bio) == 1, "PEM output");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

// Setting the issuer in the context lets values such as "hash" and "keyid:always" be computed from
// the keys; -1 appends the extension last. X509_add_ext keeps its own copy, so the local one is
// freed.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr && X509_add_ext(certificate, extension, -1) == 1, "extension");
    X509_EXTENSION_free(extension);
}

// An unsigned certificate for `key` named `commonName`, valid from an hour ago for two days.
X509* newCertificate(EVP_PKEY* key, const std::string& commonName, long serial) {
    X509* certificate = X509_new();
    check(certificate != nullptr, "certificate");
    // Version field 2 is X.509 v3, which certificate extensions require.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -kValidBeforeSeconds);
    X509_gmtime_adj(X509_getm_notAfter(certificate), kValidAfterSeconds);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    return certificate;
}

}  // namespace

struct TestCertificateAuthority::Keys {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    ~Keys() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName)
    : m_keys(std::make_unique<Keys>()) {
    m_keys->key = newKey();
    X509* certificate = newCertificate(m_keys->key, commonName, 1);
    m_keys->certificate = certificate;
    // Self-signed: the issuer name is the certificate's own subject, and the certificate also
    // serves as its own issuer for the extensions below.
    X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
    addExtension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(certificate, certificate, NID_subject_key_identifier, "hash");
    check(X509_sign(certificate, m_keys->key, EVP_sha256()) > 0, "authority signature");
    m_certificatePem = toPem([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate); });
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

PemIdentity TestCertificateAuthority::issueServerIdentity() const {
    // One counter shared by all authorities: the first server certificate gets serial 101, the
    // next 102, and so on, never the authority's serial 1.
    static long serial = 100;
    EVP_PKEY* key = newKey();
    X509* certificate = newCertificate(key, "127.0.0.1", ++serial);
    X509_set_issuer_name(certificate, X509_get_subject_name(m_keys->certificate));
    addExtension(certificate, m_keys->certificate, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate, m_keys->certificate, NID_subject_alt_name, "IP:127.0.0.1");
    addExtension(certificate, m_keys->certificate, NID_ext_key_usage, "serverAuth");
    // "keyid:always" copies the authority's subject key identifier, which the constructor adds
    // with "hash".
    addExtension(certificate, m_keys->certificate, NID_authority_key_identifier, "keyid:always");
    check(X509_sign(certificate, m_keys->key, EVP_sha256()) > 0, "server signature");
    PemIdentity identity;
    identity.certificate = toPem([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate); });
    identity.privateKey = toPem([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    });
    X509_free(certificate);
    EVP_PKEY_free(key);
    return identity;
}

}  // namespace qx::test::e2e
