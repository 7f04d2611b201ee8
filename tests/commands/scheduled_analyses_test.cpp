// How an --analysiselementlist value becomes the analysis's elements.
#include "commands/scheduled_analyses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx {
namespace {

AnalysisElement typed(const char* type) { return {{"ANALYSIS_TYPE", type}}; }
AnalysisElement custom(const char* path) {
    return {{"ANALYSIS_PATH", path}, {"ANALYSIS_TYPE", "10"}};
}

TEST(ParseAnalysisElements, OneElementPerRecognisedItemInOrder) {
    const struct {
        std::string text;
        std::vector<AnalysisElement> elements;
    } cases[] = {
        {"a:quick", {typed("1002")}},
        {":complete", {typed("1001")}},
        {"x:custom=/data", {custom("/data")}},
        {"a:quick|b:complete|c:custom=/home|d:custom=/srv",
         {typed("1002"), typed("1001"), custom("/home"), custom("/srv")}},
        // the name is never read; a second ':' ends the kind, so it cuts a path too
        {"custom=/x:quick", {typed("1002")}},
        {"a:quick:complete", {typed("1002")}},
        {"x:custom=C:/data", {custom("C")}},
        // "custom=" anywhere in the kind; the path starts after the kind's first '='
        {"x:mycustom=/a", {custom("/a")}},
        {"x:a=b/custom=/c", {custom("b/custom=/c")}},
        {"x:custom=", {custom("")}},
        // no ':', an empty kind, unknown or differently written kinds: skipped
        {"quick", {}},
        {"x:", {}},
        {"x::quick", {}},
        {"x:Quick|x:full|x:custom/a|x: quick", {}},
        {"||x:quick||", {typed("1002")}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseAnalysisElements(c.text), c.elements) << c.text;
    }
}

}  // namespace
}  // namespace qx
