#include "support/crypto/credential_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace qx {
namespace {

SecretBytes bytesOf(const std::string& text) { return SecretBytes(text.data(), text.size()); }

std::string textOf(const SecretBytes& bytes) { return std::string(bytes.chars(), bytes.size()); }

CredentialMask credentials(const std::string& user, const std::string& password) {
    CredentialMask mask;
    mask.addCredentials(bytesOf(user), bytesOf(password));
    return mask;
}

// Every form of one user information is masked wherever it stands, the longest form first;
// the user of a user with a password is no secret.
TEST(CredentialMask, EveryFormOfTheCredentialsWhereverItStands) {
    const CredentialMask userAndPassword = credentials("alice", "s'e\"c<r>e\\t");
    const CredentialMask token = credentials("TOKEN123", "");
    const CredentialMask passwordOnly = credentials("", "pw");
    const CredentialMask controlCharacters = credentials("us\ter", "a\nb");
    CredentialMask whole;
    whole.addValue("http://x y@z");
    const CredentialMask none = credentials("", "");
    EXPECT_TRUE(none.empty());
    // A proxy's password that starts the server's, held in either order.
    CredentialMask proxyFirst = credentials("pu", "secret");
    proxyFirst.addCredentials(bytesOf("alice"), bytesOf("secret2"));
    CredentialMask serverFirst = credentials("alice", "secret2");
    serverFirst.addCredentials(bytesOf("pu"), bytesOf("secret"));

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
        // "us\ter:a\nb" in Base64; the password split by the line end of a record
        {&controlCharacters, "Authorization: Basic dXMJZXI6YQpi\r\n",
         "Authorization: Basic ***\r\n"},
        {&controlCharacters, "pass a\nb", "pass ***"},
        {&whole, "bad URL 'http://x y@z'", "bad URL '***'"},
        {&none, "http://u:p@h/", "http://u:p@h/"},
        {&proxyFirst, "server alice:secret2, proxy pu:secret", "server alice:***, proxy pu:***"},
        {&serverFirst, "server alice:secret2, proxy pu:secret", "server alice:***, proxy pu:***"},
        {&userAndPassword, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.mask->apply(c.text), c.masked) << c.text;
    }
}

// libcurl cuts its messages at a fixed length, so a record may end inside a credential: any
// start of a held form (the password as written or decoded, a token, the Base64 of
// "user:password") at the end of such a text goes, down to a single character, the line end
// stays. A text that is not cut keeps its end.
TEST(CredentialMask, TextCutInsideAValue) {
    const CredentialMask userAndPassword = credentials("alice", "Pw9zQx7Rk2Lm");  // YWxpY2U6UHc5...
    const CredentialMask token = credentials("Tk888777666", "");
    CredentialMask writtenAndDecoded;
    writtenAndDecoded.addValue("p%41ss%2F");
    writtenAndDecoded.addValue("pAss/");
    const struct {
        const CredentialMask* mask;
        std::string text;
        std::string masked;
    } cases[] = {
        {&userAndPassword, "Unsupported proxy syntax in 'http://alice:Pw9zQx\n",
         "Unsupported proxy syntax in 'http://alice:***\n"},
        {&userAndPassword, "h2h3 [authorization: Basic YWxpY2U6UHc5\n",
         "h2h3 [authorization: Basic ***\n"},
        {&userAndPassword, "newer libcurl marks the cut 'http://alice:Pw9z...\n",
         "newer libcurl marks the cut 'http://alice:***\n"},
        {&userAndPassword, "one character 'http://alice:P\r\n",
         "one character 'http://alice:***\r\n"},
        {&userAndPassword, "whole Pw9zQx7Rk2Lm and cut Pw9\n", "whole *** and cut ***\n"},
        {&userAndPassword, "no start of a value: Pw9zX\n", "no start of a value: Pw9zX\n"},
        {&userAndPassword, "Connected to 127.0.0.1 port 8080\n",
         "Connected to 127.0.0.1 port 8080\n"},
        {&token, "Server auth using Basic with user 'Tk88\n",
         "Server auth using Basic with user '***\n"},
        {&writtenAndDecoded, "as written p%4\n", "as written ***\n"},
        {&writtenAndDecoded, "decoded pAs\n", "decoded ***\n"},
        {&writtenAndDecoded, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.mask->applyToCutText(c.text), c.masked) << c.text;
    }
    EXPECT_EQ(userAndPassword.apply("not cut: alice:Pw9zQx\n"), "not cut: alice:Pw9zQx\n");
}

// Credentials whose form on the wire is unknown: the value of every authorization field goes,
// its scheme word stays, the rest of the record too.
TEST(CredentialMask, AuthorizationFieldsWhenAsked) {
    CredentialMask mask;
    mask.addValue("u:a%00b");
    mask.maskAuthorizationFields();
    EXPECT_FALSE(mask.empty());
    const struct {
        std::string text;
        std::string masked;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: h\r\nAuthorization: Basic dTphAGI=\r\nAccept: */*\r\n",
         "GET / HTTP/1.1\r\nHost: h\r\nAuthorization: Basic ***\r\nAccept: */*\r\n"},
        {"Proxy-Authorization: Basic eDp5\nX: 1", "Proxy-Authorization: Basic ***\nX: 1"},
        {"h2h3 [authorization: Basic dTphAGI=] [accept: */*]",
         "h2h3 [authorization: Basic ***] [accept: */*]"},
        {"AUTHORIZATION:token-without-scheme", "AUTHORIZATION:***"},
        {"authorization:\r\n", "authorization:\r\n"},
        {"URL http://u:a%00b@h/", "URL http://***@h/"},
        {"authorizations are fine", "authorizations are fine"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mask.apply(c.text), c.masked) << c.text;
    }
}

// libcurl's HTTP transfer decodes every "%XX", control characters too, and refuses "%00".
TEST(CredentialMask, UrlCredentialsDecodedAsTheTransferDoes) {
    const struct {
        std::string written;
        bool decodes;
        std::string decoded;
    } cases[] = {
        {"us%09er", true, "us\ter"},
        {"a%0Ab%0d", true, "a\nb\r"},
        {"p%40w%3A%25", true, "p@w:%"},
        {"%zz%4%", true, "%zz%4%"},  // not two hexadecimal digits: kept as written
        {"%1F%7f%C3%A9", true, "\x1f\x7f\xc3\xa9"},
        {"a%00b", false, ""},
        {"%000", false, ""},
        {"", true, ""},
    };
    for (const auto& c : cases) {
        SecretBytes decoded = bytesOf("left over");
        EXPECT_EQ(decodeUrlCredential(bytesOf(c.written), &decoded), c.decodes) << c.written;
        EXPECT_EQ(textOf(decoded), c.decoded) << c.written;
    }
}

}  // namespace
}  // namespace qx
