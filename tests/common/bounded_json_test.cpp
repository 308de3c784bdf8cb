#include "common/bounded_json.hpp"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace ordalo {
namespace {

std::string Nested(int depth, const std::string& tail = "") {
  return "{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + tail + "}";
}

TEST(BoundedJson, NestingIsCountedOutsideStrings) {
  struct Case {
    std::string text;
    int max;
    bool within;
  } cases[] = {
      {"{}", 1, true},
      {"[[]]", 1, false},
      {R"({"a":"[[[[[[[[[["})", 1, true},          // brackets inside a string
      {R"({"a":"\"[[[[","b":[1]})", 2, true},      // an escaped quote does not end the string
      {R"({"a":"\\","b":[[1]]})", 2, false},       // an escaped backslash does
      {"]]]]][[", 2, true},                         // stray closers never go below zero
      {Nested(31), kMaxJsonDepth, true},
      {Nested(32), kMaxJsonDepth, false},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonNestingWithin(c.text, c.max), c.within) << c.text;
}

TEST(BoundedJson, TooDeepOrBrokenTextIsDiscardedWithoutExhaustingTheStack) {
  EXPECT_TRUE(ParseBoundedJson(Nested(50000, R"(,"b":1)")).is_discarded());
  EXPECT_TRUE(ParseBoundedJson("{\"a\":").is_discarded());
  EXPECT_TRUE(ParseBoundedJson("").is_discarded());
  auto ok = ParseBoundedJson(R"({"numeroCupom":"120","itens":[{"a":[1,2]}]})");
  ASSERT_TRUE(ok.is_object());
  EXPECT_EQ(ok.begin().key(), "numeroCupom");  // keys keep their order
}

}  // namespace
}  // namespace ordalo
