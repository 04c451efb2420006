#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "eng/Math.h"

namespace comm {

/// The runner's position at every fixed step of play of one run, the ghost that later runs of the
/// level follow. Positions are quantised to 1/64 unit. Stored per level as "ghost_<level>.bin" in
/// the data folder (see docs/ARCHITECTURE.md for the bytes): about one byte per step.
class GhostTrack {
 public:
  static constexpr float UNIT = 64.0f;  ///< steps of the quantised positions per world unit
  /// A ghost holds at most this many positions (ten minutes of play); a longer run keeps its first ten.
  static constexpr size_t MAX_POSES = 30000;

  struct Pose {
    int32_t x = 0, y = 0, z = 0;
    bool operator==(const Pose&) const = default;
  };

  int level = 0;
  bool finished = false;    ///< the run reached the flag
  std::vector<Pose> poses;  ///< poses[0] where the run started, poses[n] after n steps of play

  static Pose quantise(eng::Vec3 p);
  static eng::Vec3 world(const Pose& p);
  /// World x of the furthest pose (of nothing: the lowest float).
  float furthestX() const;
  /// Seconds of play the track covers (a finished run's time).
  double seconds() const;

  std::string encode() const;
  /// Reads `encode`'s bytes; false with the reason in `error` for anything else.
  static bool decode(std::string_view bytes, GhostTrack& out, std::string& error);

  /// "ghost_<level>.bin".
  static std::string key(int level);
  /// The stored ghost of `level`; nothing when there is none. An unreadable one is moved aside.
  static std::optional<GhostTrack> load(int level);
  /// Writes this track as the ghost of its level, replacing the stored one.
  bool save() const;
  /// Whether `run` should replace `best` as the level's ghost: a finished run that is faster (or
  /// the first finished one), else, while no finished run is kept, a run that got further.
  static bool beats(const GhostTrack& run, const GhostTrack* best);
};

}  // namespace comm
