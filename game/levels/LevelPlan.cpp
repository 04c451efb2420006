/*
 * Reads and writes the stored input plans of a level as JSON. The two directions belong together:
 * save writes the layout and the 16-digit hash text that load insists on. Both report failure as
 * eng::DataError naming the file.
 */
#include "levels/LevelPlan.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "eng/Error.h"

using json = nlohmann::ordered_json;

// With duplicate relive values the first route wins. The pointer goes stale when routes is
// changed.
const RoutePlan* LevelPlans::route(int relive) const {
  for (const RoutePlan& r : routes)
    if (r.relive == relive) return &r;
  return nullptr;
}

// The level, the map, the routes and each route's relive and presses are required; the other
// numbers fall back to 0. Errors of the JSON library are turned into DataError, so callers have
// one type to catch.
LevelPlans LevelPlans::load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw eng::DataError(file.string() + ": no such plan file");
  std::stringstream text;
  text << in.rdbuf();
  LevelPlans plans;
  try {
    json j = json::parse(text.str());
    plans.level = j.at("level").get<int>();
    plans.map = j.at("map").get<std::string>();
    plans.coinsTotal = j.value("coinsTotal", 0);
    for (const json& r : j.at("routes")) {
      RoutePlan route;
      route.relive = r.at("relive").get<int>();
      route.frames = r.value("frames", 0);
      route.coins = r.value("coins", 0);
      route.window = r.value("window", 0);
      route.steps = r.value("steps", 0);
      if (r.contains("hash")) {
        const std::string hex = r.at("hash").get<std::string>();
        // Checked before the conversion, because stoull stops at the first bad character and would
        // take "12xy" as hex 12.
        const bool ok = hex.size() == 16 && std::all_of(hex.begin(), hex.end(), [](char c) {
                          return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                        });
        if (!ok) throw eng::DataError(file.string() + ": a route's hash must be 16 hex digits, not \"" + hex + "\"");
        route.stepHash = std::stoull(hex, nullptr, 16);
      }
      for (const json& p : r.at("presses")) {
        Press press{p.at(0).get<int>(), p.at(1).get<int>()};
        if (press.frame < 0 || press.hold < 1) throw eng::DataError(file.string() + ": a press needs frame >= 0 and hold >= 1");
        route.presses.push_back(press);
      }
      plans.routes.push_back(std::move(route));
    }
  } catch (const json::exception& e) {
    throw eng::DataError(file.string() + ": " + e.what());
  }
  return plans;
}

// Formats by hand to keep up to eight presses on a line. Only the map name goes through the JSON
// library, which quotes and escapes it.
void LevelPlans::save(const std::filesystem::path& file) const {
  std::ostringstream out;
  out << "{\n  \"level\": " << level << ",\n  \"map\": " << json(map).dump() << ",\n  \"coinsTotal\": " << coinsTotal
      << ",\n  \"routes\": [\n";
  for (size_t i = 0; i < routes.size(); ++i) {
    const RoutePlan& r = routes[i];
    out << "    {\"relive\": " << r.relive << ", \"frames\": " << r.frames << ", \"coins\": " << r.coins
        << ", \"window\": " << r.window;
    // Without steps there is no hash to keep, and both keys are left out. The padding matters to
    // load: a hash of 31 is written as 000000000000001f.
    if (r.steps > 0) {
      char hash[20];
      std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(r.stepHash));
      out << ", \"steps\": " << r.steps << ", \"hash\": \"" << hash << "\"";
    }
    out << ",\n     \"presses\": [";
    for (size_t k = 0; k < r.presses.size(); ++k) {
      if (k) out << (k % 8 == 0 ? ",\n                 " : ", ");
      out << "[" << r.presses[k].frame << ", " << r.presses[k].hold << "]";
    }
    out << "]}" << (i + 1 < routes.size() ? "," : "") << "\n";
  }
  out << "  ]\n}\n";
  std::ofstream f(file, std::ios::binary | std::ios::trunc);
  f << out.str();
  if (!f) throw eng::DataError(file.string() + ": cannot write");
}
