#include "game/DataTestEnv.h"

#include "data/DataCenter.h"
#include "data/Language.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

class LanguageTest : public DataTestEnv {
 protected:
  void SetUp() override {
    DataTestEnv::SetUp();
    DataCenter::Init();
  }
};

TEST_F(LanguageTest, PlaceholdersAreFilledInOrder) {
  // Test table: 1 "Level {0}", 2 "Not enough gold", 4 "Gold: {0}", 5 "{0} and {0}",
  // 6 "{0}-{1}-{2}", 7 "{0}", 8 "{10}{1}".
  struct Case {
    int key;
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {1, {"7"}, "Level 7"},
      {4, {"120"}, "Gold: 120"},
      {5, {"x"}, "x and x"},
      {6, {"a"}, "a-{1}-{2}"},                // no argument: the placeholder stays
      {6, {"a", "b", "c", "d"}, "a-b-c"},     // surplus arguments are ignored
      {7, {"{1}", "x"}, "x"},                 // a later argument fills what an earlier one brought
      {7, {"x", "{0}"}, "x"},
      {7, {"{0}"}, "{0}"},                    // not filled twice by the same argument
      {8, {"a", "b"}, "{10}b"},               // "{1}" is not a prefix of "{10}"
      {2, {"unused"}, "Not enough gold"},
      {2, {}, "Not enough gold"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Language::getMsgByKeyList(c.key, &c.args), c.expected) << c.key;
  }
}

TEST_F(LanguageTest, OverloadsAndOneDebugLinePerCall) {
  EXPECT_EQ(Language::getMsgByKey(2), "Not enough gold");
  EXPECT_EQ(Language::getMsgByKeyList(2, nullptr), "Not enough gold");
  EXPECT_EQ(Language::getMsgByKey(1, "3"), "Level 3");
  EXPECT_EQ(Language::getMsgByKey(6, "a", "b"), "a-b-{2}");
  EXPECT_EQ(Language::getMsgByKey(6, "a", "b", "c"), "a-b-c");
  EXPECT_EQ(countLog("language mag:Not enough gold"), 2u);
  EXPECT_EQ(countLog("language mag:Level 3"), 1u);
  EXPECT_EQ(countLog("language mag:a-b-{2}"), 1u);
  EXPECT_EQ(countLog("language mag:a-b-c"), 1u);
}

TEST_F(LanguageTest, UnknownMessageNumberFails) {
  EXPECT_THROW(Language::getMsgByKey(3), std::out_of_range);
}

}  // namespace
