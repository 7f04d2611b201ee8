#include "support/crypto/credential_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace qx {
namespace {

// Every form of one user information is masked wherever it stands, the longest form first;
// the user of a user with a password is no secret.
TEST(CredentialMask, EveryFormOfTheCredentialsWhereverItStands) {
    CredentialMask userAndPassword;
    userAndPassword.addCredentials("alice", "s'e\"c<r>e\\t");
    CredentialMask token;
    token.addCredentials("TOKEN123", "");
    CredentialMask passwordOnly;
    passwordOnly.addCredentials("", "pw");
    CredentialMask whole;
    whole.addValue("http://x y@z");
    CredentialMask none;
    none.addCredentials("", "");
    EXPECT_TRUE(none.empty());

    const struct {
        const CredentialMask* mask;
        std::string text;
        std::string masked;
    } cases[] = {
        {&userAndPassword, "http://alice:s'e\"c<r>e\\t@host/", "http://alice:***@host/"},
        {&userAndPassword, "pass s'e\"c<r>e\\t; user alice", "pass ***; user alice"},
        // Base64 of "alice:s'e\"c<r>e\\t", as HTTP Basic sends it, also inside an HTTP/2 record
        {&userAndPassword, "h2h3 [authorization: Basic YWxpY2U6cydlImM8cj5lXHQ=]",
         "h2h3 [authorization: Basic ***]"},
        {&token, "https://TOKEN123@host/ TOKEN123", "https://***@host/ ***"},
        {&token, "Authorization: Basic VE9LRU4xMjM6", "Authorization: Basic ***"},  // "TOKEN123:"
        {&passwordOnly, "a:pw@b :pw", "a:***@b :***"},
        {&whole, "bad URL 'http://x y@z'", "bad URL '***'"},
        {&none, "http://u:p@h/", "http://u:p@h/"},
        {&userAndPassword, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.mask->apply(c.text), c.masked) << c.text;
    }
}

}  // namespace
}  // namespace qx
