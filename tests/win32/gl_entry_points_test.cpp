// The GL entry-point table: every listed name is looked up, and the names the driver
// does not have (null, or one of the small sentinel values some drivers answer) are
// reported together.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/gl_loader.h"

namespace {

std::vector<std::string> askedFor;
const char* withheld = nullptr;

INT_PTR WINAPI dummyEntryPoint() { return 0; }

PROC lookupAllBut(LPCSTR name) {
  askedFor.emplace_back(name);
  if (withheld && std::strcmp(name, withheld) == 0) return reinterpret_cast<PROC>(INT_PTR(-1));
  return dummyEntryPoint;
}

TEST(GlEntryPoints, EveryNameIsFetchedAndMissingOnesAreNamed) {
  askedFor.clear();
  withheld = nullptr;
  std::string missing;
  ASSERT_TRUE(platform::loadGlEntryPoints(lookupAllBut, missing));
  EXPECT_TRUE(missing.empty());
  EXPECT_EQ(reinterpret_cast<PROC>(glUseProgram), reinterpret_cast<PROC>(dummyEntryPoint));
  EXPECT_NE(std::find(askedFor.begin(), askedFor.end(), "glCreateShaderProgramv"), askedFor.end());

  askedFor.clear();
  withheld = "glUniformMatrix4fv";
  EXPECT_FALSE(platform::loadGlEntryPoints(lookupAllBut, missing));
  EXPECT_EQ(missing, "glUniformMatrix4fv");
  EXPECT_EQ(glUniformMatrix4fv, nullptr);
}

}  // namespace
