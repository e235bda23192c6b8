#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cg/compiler/name_table.h"

namespace cg::compiler {
namespace {

TEST(NameTable, FindsEveryNameThroughGrowthAndMissesTheRest) {
  NameTable<int> table;
  EXPECT_EQ(table.Find("float"), nullptr);  // empty: nothing to probe

  // Enough names to grow the table several times; names that differ in one byte only.
  std::vector<std::string> names;
  for (int i = 0; i < 500; ++i) names.push_back("float" + std::to_string(i) + "x4");
  names.push_back("");
  for (size_t i = 0; i < names.size(); ++i) table.Set(names[i], static_cast<int>(i));

  for (size_t i = 0; i < names.size(); ++i) {
    const int* value = table.Find(names[i]);
    ASSERT_NE(value, nullptr) << names[i];
    EXPECT_EQ(*value, static_cast<int>(i));
  }
  for (std::string_view missing : {"float", "float500x4", "float0x", "loat0x4", "float0x44"}) {
    EXPECT_EQ(table.Find(missing), nullptr) << missing;
  }

  table.Set("float7x4", -1);  // a second Set replaces the value
  EXPECT_EQ(*table.Find("float7x4"), -1);
  EXPECT_EQ(*table.Find("float8x4"), 8);
}

}  // namespace
}  // namespace cg::compiler
