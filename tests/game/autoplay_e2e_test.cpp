// The autoplay demo, through the real game binary: from the main menu through every level.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support/RunGame.h"
#include "support/TestEngine.h"

namespace {

test::RunResult runAutoplay(const std::filesystem::path& dataDir) {
  return test::runCommand(std::string("'") + RUNNER_BINARY + "' --headless --autoplay --data-dir '" + dataDir.string() +
                          "' --assets '" + RUNNER_ASSETS + "' 2>&1");
}

// A new player and one who has already reached level 7 both see every level played, in order,
// each without a death; the coins are credited to the progress.
TEST(AutoplayEndToEnd, PlaysEveryLevelInOrderWhateverTheProgress) {
  for (const char* stored : {"", R"({"gold":5,"skinlist":["r1"],"skin":"r1","_leve":7})"}) {
    test::TempDir tmp;
    auto data = tmp.path() / "data";
    std::filesystem::create_directories(data);
    if (*stored) std::ofstream(data / "sdk_runer_userinfo") << stored;
    auto r = runAutoplay(data);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::regex line(R"(^level (\d+): coins (\d+), deaths 0, time \d+\.\d s$)");
    std::istringstream in(r.out);
    std::string l;
    int expect = 1;
    long coins = 0;
    while (std::getline(in, l)) {
      std::smatch m;
      if (!std::regex_match(l, m, line)) continue;
      EXPECT_EQ(std::stoi(m[1]), expect) << r.out;
      coins += std::stol(m[2]);
      ++expect;
    }
    EXPECT_EQ(expect, 13) << stored << "\n" << r.out;
    std::string record = test::readFile(data / "sdk_runer_userinfo");
    EXPECT_NE(record.find(R"("_leve":12)"), std::string::npos) << record;
    EXPECT_GT(coins, 0);
  }
}

}  // namespace
