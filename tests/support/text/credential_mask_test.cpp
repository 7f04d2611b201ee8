#include "support/text/credential_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace qx {
namespace {

struct Case {
    const char* text;
    const char* masked;
};

TEST(CredentialMask, UrlPasswordOnlyInTheUserInformation) {
    const Case cases[] = {
        {"http://alice:secret@host/p", "http://alice:***@host/p"},
        {"alice:secret@127.0.0.1:8080/", "alice:***@127.0.0.1:8080/"},  // no scheme
        {"http://a:p@ss@host/", "http://a:***@host/"},                  // the last '@' ends it
        {"https://host:8443/a@b", "https://host:8443/a@b"},             // '@' in the path
        {"http://host/?u=a:b@c", "http://host/?u=a:b@c"},
        {"http://alice@host:80/", "http://alice@host:80/"},  // no password
        {"http://alice:@host/", "http://alice:@host/"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(maskUrlPassword(c.text), c.masked) << c.text;
    }
}

TEST(CredentialMask, TraceTextUrlsAndAuthorizationHeaders) {
    const Case cases[] = {
        {"Uses proxy env variable http_proxy == 'http://u:pw@proxy:3128'",
         "Uses proxy env variable http_proxy == 'http://u:***@proxy:3128'"},
        {"from http://a:b@x/ to ftp://c:d@y", "from http://a:***@x/ to ftp://c:***@y"},
        {"GET / HTTP/1.1\r\nHost: h\r\nAuthorization: Basic YWJj\r\n"
         "proxy-authorization: Digest x=1\r\nAccept: */*\r\n",
         "GET / HTTP/1.1\r\nHost: h\r\nAuthorization: ***\r\n"
         "proxy-authorization: ***\r\nAccept: */*\r\n"},
        {"Authorization: Bearer t", "Authorization: ***"},
        {"X-Authorization: keep\nSeen Authorization: keep",
         "X-Authorization: keep\nSeen Authorization: keep"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(maskCredentials(c.text), c.masked) << c.text;
    }
}

}  // namespace
}  // namespace qx
