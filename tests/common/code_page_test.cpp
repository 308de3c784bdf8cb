// The code-page helper over iconv: round trips, characters the code page
// lacks, invalid input, and an unknown code page.

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/code_page.hpp"

namespace ordalo {
namespace {

TEST(CodePage, Cp1252BothWays) {
  const std::string text = "Ação € “ok” – Ñ";
  std::string bytes = ConvertFromUtf8(text, kDefaultCodePage);
  EXPECT_EQ(bytes, "A\xE7\xE3o \x80 \x93ok\x94 \x96 \xD1");
  EXPECT_EQ(ConvertToUtf8(bytes, kDefaultCodePage), text);
}

TEST(CodePage, WhatCannotBeConvertedBecomesAQuestionMark) {
  EXPECT_EQ(ConvertFromUtf8("a→b€c", "ISO-8859-1"), "a?b?c");
  EXPECT_EQ(ConvertFromUtf8("x\xFFy", kDefaultCodePage), "x?y");  // invalid UTF-8
  EXPECT_EQ(ConvertToUtf8("a\x81z", kDefaultCodePage), "a?z");    // undefined in CP1252
  EXPECT_EQ(ConvertFromUtf8("", kDefaultCodePage), "");
  std::string big(100000, 'a');
  big += "ç";
  EXPECT_EQ(ConvertFromUtf8(big, kDefaultCodePage).size(), 100001u);
}

TEST(CodePage, UnknownCodePageIsAnError) {
  EXPECT_THROW(ConvertFromUtf8("a", "NO-SUCH-PAGE"), std::runtime_error);
  EXPECT_THROW(ConvertToUtf8("a", "NO-SUCH-PAGE"), std::runtime_error);
}

}  // namespace
}  // namespace ordalo
