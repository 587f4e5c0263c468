// Time limits in tests are set for a release build. A build under the address and undefined
// behaviour sanitizers runs several times slower (and CI runs it on two busy cores), so a limit
// is stretched there rather than made so loose that a release build could hide a hang.
#pragma once

namespace tbk::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr double kBuildSlowdown = 6.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr double kBuildSlowdown = 6.0;
#else
inline constexpr double kBuildSlowdown = 1.0;
#endif
#else
inline constexpr double kBuildSlowdown = 1.0;
#endif

// `seconds` of a release build, stretched for this build.
inline constexpr double TimeLimit(double seconds) {
  return seconds * kBuildSlowdown;
}

}  // namespace tbk::test
