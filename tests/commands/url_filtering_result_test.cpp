// The URL-filtering result document: the extended information shows only on a failure.
#include "commands/url_filtering_result.h"

#include <gtest/gtest.h>

#include "testsupport/cout_capture.h"

namespace qx::url_filtering {
namespace {

// Each case prints under its own capture of standard output. The EXTEND_ERROR_INFO member appears
// only when ok is false and the extended text is not empty, and it comes before RESULT. With ok
// true, even a non-empty text is left out.
TEST(UrlFilteringResult, ExtendedInformationOnlyOnAFailureThatHasSome) {
    const struct {
        bool ok;
        const char* extended;
        const char* printed;
    } cases[] = {
        {true, "", "{\n  \"RESULT\": \"OK\"\n}\n"},
        {true, "ignored", "{\n  \"RESULT\": \"OK\"\n}\n"},
        {false, "", "{\n  \"RESULT\": \"FAILED\"\n}\n"},
        {false, "why", "{\n  \"EXTEND_ERROR_INFO\": \"why\",\n  \"RESULT\": \"FAILED\"\n}\n"},
    };
    for (const auto& c : cases) {
        // A fresh capture per case, so each comparison sees only that call's output.
        test::CoutCapture capture;
        printResult(c.ok, c.extended);
        EXPECT_EQ(capture.text(), c.printed) << c.ok << " " << c.extended;
    }
}

}  // namespace
}  // namespace qx::url_filtering
