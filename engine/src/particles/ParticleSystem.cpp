/*
 * Emits, ages and moves particles, and keeps existing systems in a registry that simulateAll
 * walks. Waking reserves storage and may call play, which restarts the clock and emits the burst;
 * simulate then advances the particles, removes the dead and emits new ones at the set rate. All
 * emission goes through emitOne, which drops particles beyond the reserved capacity.
 */
#include "eng/Particles.h"

#include <algorithm>
#include <cmath>

#include "eng/Node.h"
#include "eng/ProcessState.h"

namespace eng {
namespace {

std::vector<ParticleSystem*>& registry() {
  static std::vector<ParticleSystem*> systems;
  return systems;
}

uint32_t& seedState() {
  static uint32_t seed = 12345u;
  return seed;
}

uint32_t nextSeed() {
  uint32_t& seed = seedState();
  seed = seed * 1664525u + 1013904223u;
  return seed;
}

const bool kTracked = [] {
  ProcessState::track(registry(), ProcessState::rehomeContainer<std::vector<ParticleSystem*>>);
  ProcessState::track(seedState());
  return true;
}();

}  // namespace

// Seeds are drawn in construction order, so building systems in the same order gives them the same
// random sequences.
ParticleSystem::ParticleSystem() : seed_(nextSeed()) { registry().push_back(this); }

ParticleSystem::~ParticleSystem() {
  auto& r = registry();
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

const std::vector<ParticleSystem*>& ParticleSystem::all() { return registry(); }

void ParticleSystem::onAwake() {
  // Storage for every particle the settings can keep alive, so that no play allocates in a run.
  capacity_ = capacity();
  particles_.reserve(static_cast<size_t>(capacity_));
  if (playOnAwake) play();
}

void ParticleSystem::onActiveChanged(bool activeInHierarchy) {
  if (activeInHierarchy && playOnAwake && !playing_) play();
}

// Rate times lifetime, rounded up, plus the burst and one spare: rate 10, lifetime 1.5 and burst 5
// give 15 + 5 + 1 = 21.
int ParticleSystem::capacity() const {
  float steady = std::max(0.0f, rate) * std::max(0.0f, lifetime);
  return static_cast<int>(std::ceil(steady)) + std::max(0, burst) + 1;
}

float ParticleSystem::random01() {
  seed_ = seed_ * 1664525u + 1013904223u;
  // Keeps the top 24 bits, which a float holds exactly, so the result is at least 0 and stays
  // below 1.
  return static_cast<float>(seed_ >> 8) / 16777216.0f;
}

Vec3 ParticleSystem::emitterPosition() const {
  return (worldSpace && node()) ? node()->position() : Vec3{};
}

void ParticleSystem::emitOne(Vec3 origin) {
  if (static_cast<int>(particles_.size()) >= capacity_) return;  // never grow during a run
  Vec3 axis = direction.normalized();
  if (axis.lengthSquared() == 0.0f) axis = {0.0f, 1.0f, 0.0f};
  Vec3 dir = axis;
  float s = std::clamp(spread, 0.0f, 1.0f);
  if (s > 0.0f) {
    // A uniform direction on the sphere, blended towards the axis by (1 - spread).
    float z = random01() * 2.0f - 1.0f;
    float a = random01() * 6.2831853f;
    float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    Vec3 any{r * std::cos(a), r * std::sin(a), z};
    dir = Vec3::lerp(axis, any, s).normalized();
    if (dir.lengthSquared() == 0.0f) dir = axis;
  }
  Particle p;
  p.position = origin;
  p.velocity = dir * speed;
  p.age = 0.0f;
  p.life = std::max(lifetime, 0.0001f);
  particles_.push_back(p);
}

void ParticleSystem::play() {
  if (playing_) return;
  int cap = capacity();
  // The settings may have been raised since onAwake; capacity_ is only ever raised here, before
  // the burst needs the room.
  if (cap > capacity_) {
    capacity_ = cap;
    particles_.reserve(static_cast<size_t>(capacity_));
  }
  playing_ = true;
  time_ = 0.0f;
  emitDebt_ = 0.0f;
  Vec3 origin = emitterPosition();
  for (int i = 0; i < burst; ++i) emitOne(origin);
}

// Living particles are kept and still age out in simulate, whereas rewind clears them at once.
void ParticleSystem::stop() { playing_ = false; }

void ParticleSystem::rewind() {
  particles_.clear();
  playing_ = false;
  time_ = 0.0f;
  emitDebt_ = 0.0f;
}

bool ParticleSystem::isEmitting() const { return playing_ && (loop || time_ < duration); }

bool ParticleSystem::isStopped() const { return !playing_ && !isEmitting() && particles_.empty(); }

void ParticleSystem::simulate(float dt, bool moving) {
  if (dt <= 0.0f) return;
  if (moving) {
    for (Particle& p : particles_) {
      p.age += dt;
      // Velocity changes before position, so from rest with gravity -10 and dt 0.1 a particle
      // moves by -0.1 in this very step.
      p.velocity += gravity * dt;
      p.position += p.velocity * dt;
    }
  } else {
    for (Particle& p : particles_) p.age += dt;
  }
  // Done before emission, so the dead free their room for new particles, which then start at age
  // 0.
  particles_.erase(std::remove_if(particles_.begin(), particles_.end(), [](const Particle& p) { return p.age >= p.life; }),
                   particles_.end());

  if (!playing_) return;
  // Must be taken before time_ advances: a non-looping system with duration 1 at time 0.9 emits
  // for only 0.1 of a 0.25 step.
  float emitting = loop ? dt : std::clamp(duration - time_, 0.0f, dt);
  time_ += dt;
  if (loop && duration > 0.0f && time_ >= duration) time_ = floatMod(time_, duration);
  if (emitting > 0.0f && rate > 0.0f) {
    // The fraction carries over to the next step: rate 10 over 0.25 adds 2.5, so two particles are
    // emitted and 0.5 stays owed.
    emitDebt_ += rate * emitting;
    Vec3 origin = emitterPosition();
    while (emitDebt_ >= 1.0f) {
      emitDebt_ -= 1.0f;
      emitOne(origin);
    }
  }
  // A finished non-looping system stops playing once its last particle has died.
  if (!loop && time_ >= duration && particles_.empty()) playing_ = false;
}

void ParticleSystem::simulateAll(float dt, bool moving) {
  // A system's update cannot create or destroy systems, so the registry is stable here.
  for (ParticleSystem* s : registry())
    if (s->isActiveAndEnabled()) s->simulate(dt, moving);
}

}  // namespace eng
