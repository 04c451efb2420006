#pragma once

#include <cstdint>
#include <vector>

#include "eng/Component.h"
#include "eng/Math.h"

namespace eng {

/// A CPU particle system. Emits while playing for `duration` seconds (or for ever when looping);
/// it is stopped when it no longer emits and its last particle has died.
class ParticleSystem : public Component {
 public:
  ParticleSystem();
  ~ParticleSystem() override;

  void play();
  /// Stops emitting; live particles finish their life.
  void stop();
  /// Back to time 0 with every live particle cleared, not playing.
  void rewind();

  bool isPlaying() const { return playing_; }
  bool isEmitting() const;
  bool isStopped() const;
  int liveCount() const { return static_cast<int>(particles_.size()); }

  // Settings from data.
  bool loop = false;
  bool playOnAwake = false;
  float duration = 1.0f;      ///< seconds of emission per play
  float rate = 20.0f;         ///< particles per second
  int burst = 0;              ///< particles emitted at once when play starts
  float lifetime = 0.6f;      ///< seconds
  float speed = 2.0f;         ///< start speed, units per second
  float spread = 0.5f;        ///< 0 along `direction`, 1 any direction
  Vec3 direction{0.0f, 1.0f, 0.0f};
  Vec3 gravity{0.0f, -4.0f, 0.0f};
  float startSize = 0.2f;
  float endSize = 0.0f;
  Color startColor{1.0f, 1.0f, 1.0f, 1.0f};
  Color endColor{1.0f, 1.0f, 1.0f, 0.0f};
  bool additive = true;
  bool worldSpace = true;

  struct Particle {
    Vec3 position;
    Vec3 velocity;
    float age = 0.0f;
    float life = 1.0f;
  };
  const std::vector<Particle>& particles() const { return particles_; }

  /// Advances by `dt` (scaled frame time). Without `moving` the particles age, are emitted and
  /// die as always but do not move: nothing draws them (a headless run), and only their count and
  /// the system's end are seen by game code.
  void simulate(float dt, bool moving = true);
  static void simulateAll(float dt, bool moving = true);
  /// Every live system, in creation order.
  static const std::vector<ParticleSystem*>& all();
  /// Most particles alive at once for the current settings (steady emission plus the burst);
  /// storage for this many is reserved at play, and emission never goes beyond it.
  int capacity() const;

 protected:
  void onAwake() override;
  void onActiveChanged(bool activeInHierarchy) override;

 private:
  float random01();
  Vec3 emitterPosition() const;
  void emitOne(Vec3 origin);
  std::vector<Particle> particles_;
  int capacity_ = 0;
  bool playing_ = false;
  float time_ = 0.0f;
  float emitDebt_ = 0.0f;
  uint32_t seed_ = 12345;
};

/// A ribbon that follows its node: keeps the positions of the last `lengthSeconds`.
class Trail : public Component {
 public:
  Trail();
  ~Trail() override;
  float lengthSeconds = 0.3f;
  float width = 0.4f;
  Color color{1.0f, 1.0f, 1.0f, 0.6f};
  Color endColor{1.0f, 1.0f, 1.0f, 0.0f};
  struct Point {
    Vec3 position;
    float age = 0.0f;
  };
  const std::vector<Point>& points() const { return points_; }
  void clear() { count_ = 0; points_.clear(); }
  /// Ages the points and samples the node's world position (oldest point first).
  void simulate(float dt);
  static void simulateAll(float dt);
  static const std::vector<Trail*>& all();
  /// Points kept at most; the oldest goes first when a long trail meets a high frame rate.
  static constexpr int kCapacity = 256;

 private:
  std::vector<Point> points_;
  int count_ = 0;
};

}  // namespace eng
