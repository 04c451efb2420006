#pragma once

#include <string>
#include <string_view>
#include <vector>

/// A level written in the authoring format (assets/levels/<name>.lvl, described in docs/LEVELS.md):
/// one element per line, "kind x y numbers... options...". `compileLevel` turns it into the map
/// template (assets/map/<name>.json) with the groups, markers and name tags the game reads.
struct LevelElement {
  std::string kind;            ///< floor, ramp, block, spikes, mover, rotator, ball, seesaw, coins, hint, relive, finish
  int line = 0;                ///< line in the source, for error messages
  std::vector<float> numbers;  ///< the positional numbers after the kind
  bool top = false;            ///< "top": a surface that only resets the jump count
  bool deadly = false;         ///< "block": a moving or turning part that kills
  float thick = 1.0f;          ///< surface thickness
  float speed = 4.0f;          ///< mover default speed (units/s)
  bool hasRelease = false;     ///< ball: "release X" given
  float release = 0.0f;        ///< ball: x of the release line
  bool hasStartm = false;      ///< rotator: waits for the runner at startmX
  float startmX = 0.0f;
  float angle0 = 0.0f;         ///< rotator: start angle (degrees)
  float pivot = 0.5f;          ///< rotator: pivot along the plank, 0 left end .. 1 right end
  float dx = 1.5f, dy = 0.0f;  ///< coins: spacing
  float arc = 0.0f;            ///< coins: height of an arc over the line
  float limit = 10.0f;         ///< seesaw: tilt limit (degrees)
  std::vector<std::vector<float>> path;  ///< mover way-points (dx, dy, speed); rotator angles (z, speed)
};

struct LevelSource {
  std::string name;       ///< map name (the level table's scenename)
  std::string note;       ///< one line for the map's comment
  std::string file;       ///< source file name, for messages
  float killY = 0.0f;     ///< top of the kill floor; set by "kill", else below the lowest surface
  bool killGiven = false;
  std::vector<LevelElement> elements;
};

/// Reads a level source. Throws eng::DataError "<file>:<line>: <what>" on a bad line.
LevelSource parseLevel(std::string_view text, const std::string& file);

/// The map template as JSON text (stable formatting: the same source always gives the same text).
std::string compileLevel(const LevelSource& level);

/// x of the finish flag (0 when the level has none).
float finishX(const LevelSource& level);
