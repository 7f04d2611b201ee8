// Included first by every fuzz target: a target built without clang's libFuzzer and the two
// sanitizers would run, find nothing and say nothing, so such a build stops here.
#pragma once

#if !defined(__clang__)
#error "fuzz targets build with clang: configure with CC=clang CXX=clang++ -DQX_FUZZ=ON"
#elif !__has_feature(coverage_sanitizer) || !__has_feature(address_sanitizer) || \
    !__has_feature(undefined_behavior_sanitizer)
#error "fuzz targets need -fsanitize=fuzzer,address,undefined: configure with -DQX_FUZZ=ON"
#endif
