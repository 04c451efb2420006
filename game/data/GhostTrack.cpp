/*
 * Stores a run as a list of fixed-point positions, packs it into a compact binary file, and
 * decides which of two runs is the better ghost. The file holds a header, the first position in
 * full, and then for each step how much the movement changed since the step before, so steady
 * movement costs one byte per step. encode and decode carry the same running step and must change
 * together. save and load pass the bytes through SaveKeeper and the save store.
 */
#include "data/GhostTrack.h"

#include "data/SaveKeeper.h"
#include "eng/Engine.h"
#include "eng/Log.h"
#include "eng/SaveStore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace comm {

namespace {

constexpr char kMagic[4] = {'R', 'G', 'H', '1'};
constexpr uint8_t kFinished = 1;
constexpr uint8_t kEscape = 0x88;  // both halves -8, which a packed step never holds
constexpr double kStepSeconds = 0.02;  // every step of play is 0.02 s of real time

// Maps small values of either sign to small unsigned ones, so they make short varints: 0, -1, 1,
// -2 become 0, 1, 2, 3.
uint32_t zigzag(int64_t v) { return static_cast<uint32_t>((v << 1) ^ (v >> 63)); }
// The low bit carries the sign: 3 gives 1 ^ -1 = -2.
int64_t unzigzag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }

// Writes seven bits per byte, lowest first, with the top bit set on all but the last. 300 becomes
// 0xAC 0x02.
void putVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// Lowest byte first whatever the machine's own byte order, matching Reader::u32.
void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A cursor over bytes it does not own. Each read returns false when the input runs out, and the
// caller then gives up on the whole file.
struct Reader {
  std::string_view in;
  size_t at = 0;
  bool byte(uint8_t& v) {
    if (at >= in.size()) return false;
    v = static_cast<uint8_t>(in[at++]);
    return true;
  }
  bool u32(uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b = 0;
      if (!byte(b)) return false;
      v |= static_cast<uint32_t>(b) << (8 * i);
    }
    return true;
  }
  // Reads at most ten bytes, enough for 64 bits, and undoes the zigzag. v is set only on success.
  bool varint(int64_t& v) {
    uint64_t u = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      uint8_t b = 0;
      if (!byte(b)) return false;
      u |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) {
        v = unzigzag(u);
        return true;
      }
    }
    return false;
  }
};

// Rounds to the nearest 1/UNIT. NaN and infinity become 0 and large values are clamped, because
// converting a double that does not fit an int32_t is undefined.
int32_t q(float v) {
  const double scaled = std::round(static_cast<double>(v) * GhostTrack::UNIT);
  if (!std::isfinite(scaled)) return 0;
  return static_cast<int32_t>(std::clamp<double>(scaled, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

bool fits(int64_t v) { return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max(); }

// A packed step holds the change of the x and y steps (a half byte each, -7..7) when z is still.
int nibble(int64_t dd) { return dd >= -7 && dd <= 7 ? static_cast<int>(dd) : 99; }

}  // namespace

GhostTrack::Pose GhostTrack::quantise(eng::Vec3 p) { return {q(p.x), q(p.y), q(p.z)}; }

eng::Vec3 GhostTrack::world(const Pose& p) {
  return {static_cast<float>(p.x) / UNIT, static_cast<float>(p.y) / UNIT, static_cast<float>(p.z) / UNIT};
}

float GhostTrack::furthestX() const {
  int32_t best = std::numeric_limits<int32_t>::min();
  for (const Pose& p : poses) best = std::max(best, p.x);
  // An empty track gets the lowest float, so it is never further than a real one.
  return poses.empty() ? std::numeric_limits<float>::lowest() : static_cast<float>(best) / UNIT;
}

double GhostTrack::seconds() const {
  // The first pose is the start and takes no time: 51 poses are 50 steps, or 1 second.
  return poses.empty() ? 0.0 : static_cast<double>(poses.size() - 1) * kStepSeconds;
}

std::string GhostTrack::encode() const {
  std::string out(kMagic, sizeof kMagic);
  out.push_back(static_cast<char>(finished ? kFinished : 0));
  putU32(out, static_cast<uint32_t>(std::max(level, 0)));
  putU32(out, static_cast<uint32_t>(poses.size()));
  if (poses.empty()) return out;
  out.reserve(out.size() + poses.size() + 16);
  putVarint(out, zigzag(poses[0].x));
  putVarint(out, zigzag(poses[0].y));
  putVarint(out, zigzag(poses[0].z));
  int64_t dx = 0, dy = 0, dz = 0;  // the last step
  for (size_t i = 1; i < poses.size(); ++i) {
    const int64_t nx = static_cast<int64_t>(poses[i].x) - poses[i - 1].x;
    const int64_t ny = static_cast<int64_t>(poses[i].y) - poses[i - 1].y;
    const int64_t nz = static_cast<int64_t>(poses[i].z) - poses[i - 1].z;
    const int hx = nibble(nx - dx), hy = nibble(ny - dy);
    // Example: after a step of (5, 0, 0), a step of (6, -1, 0) changes by 1 and -1 and is packed
    // as 0x1F.
    if (nz == dz && hx != 99 && hy != 99) {
      out.push_back(static_cast<char>(((hx & 0xF) << 4) | (hy & 0xF)));
    } else {
      // A landing, a jump or a revival: the whole step, written out.
      out.push_back(static_cast<char>(kEscape));
      putVarint(out, zigzag(nx));
      putVarint(out, zigzag(ny));
      putVarint(out, zigzag(nz));
    }
    // Updated after packed and full steps alike; the decoder does the same, or every later
    // position would drift.
    dx = nx;
    dy = ny;
    dz = nz;
  }
  return out;
}

// Builds the track in a local and moves it to `out` only at the end, so a failed decode leaves
// `out` as it was.
bool GhostTrack::decode(std::string_view bytes, GhostTrack& out, std::string& error) {
  Reader r{bytes};
  if (bytes.size() < sizeof kMagic || bytes.substr(0, sizeof kMagic) != std::string_view(kMagic, sizeof kMagic)) {
    error = "not a ghost file";
    return false;
  }
  r.at = sizeof kMagic;
  uint8_t flags = 0;
  uint32_t level = 0, count = 0;
  if (!r.byte(flags) || !r.u32(level) || !r.u32(count)) {
    error = "the header is cut short";
    return false;
  }
  if (flags & ~kFinished) {
    error = "unknown flags";
    return false;
  }
  // The count is limited before it reaches reserve(), so a damaged header cannot ask for a huge
  // allocation.
  if (level > static_cast<uint32_t>(std::numeric_limits<int>::max()) || count > MAX_POSES) {
    error = "the header is out of range";
    return false;
  }
  GhostTrack t;
  t.level = static_cast<int>(level);
  t.finished = (flags & kFinished) != 0;
  t.poses.reserve(count);
  int64_t x = 0, y = 0, z = 0, dx = 0, dy = 0, dz = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (i == 0) {
      if (!r.varint(x) || !r.varint(y) || !r.varint(z)) {
        error = "the first step is cut short";
        return false;
      }
    } else {
      uint8_t b = 0;
      if (!r.byte(b)) {
        error = "cut short at step " + std::to_string(i) + " of " + std::to_string(count);
        return false;
      }
      if (b == kEscape) {
        // Reads straight into the running step: the escape carries the whole step, not a change to
        // it.
        if (!r.varint(dx) || !r.varint(dy) || !r.varint(dz)) {
          error = "cut short at step " + std::to_string(i) + " of " + std::to_string(count);
          return false;
        }
      } else {
        // Shifting down from a signed byte extends the sign: 0xF0 is -16, and -16 >> 4 is -1.
        const int hx = static_cast<int8_t>(static_cast<uint8_t>(b & 0xF0)) >> 4;
        const int hy = static_cast<int8_t>(static_cast<uint8_t>(b << 4)) >> 4;
        // -8 in just one half is neither the escape nor anything encode writes.
        if (hx == -8 || hy == -8) {
          error = "a bad step at " + std::to_string(i);
          return false;
        }
        dx += hx;
        dy += hy;
      }
      x += dx;
      y += dy;
      z += dz;
    }
    // Tested before the casts below, so narrowing to 32 bits loses nothing.
    if (!fits(x) || !fits(y) || !fits(z) || !fits(dx) || !fits(dy) || !fits(dz)) {
      error = "a position out of range at step " + std::to_string(i);
      return false;
    }
    t.poses.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z)});
  }
  // Leftover bytes mean the count in the header does not match the body.
  if (r.at != bytes.size()) {
    error = "bytes after the last step";
    return false;
  }
  out = std::move(t);
  return true;
}

std::string GhostTrack::key(int level) { return "ghost_" + std::to_string(level) + ".bin"; }

std::optional<GhostTrack> GhostTrack::load(int level) {
  eng::SaveStore& store = eng::Engine::get().save();
  const std::string k = key(level);
  // A ghost this process could not save yet is newer than the file.
  const std::string* kept = SaveKeeper::kept(k);
  if (!kept && !store.exists(k)) return std::nullopt;
  std::string error = "the file could not be read";
  if (std::optional<std::string> bytes = kept ? std::optional<std::string>(*kept) : store.read(k)) {
    GhostTrack t;
    if (decode(*bytes, t, error)) {
      // The level inside the file must match the one in its name, so a renamed or swapped file is
      // not shown on the wrong level.
      if (t.level == level && !t.poses.empty()) return t;
      error = t.poses.empty() ? "it holds no steps" : "it is the ghost of level " + std::to_string(t.level);
    }
  }
  const std::optional<std::filesystem::path> moved = store.quarantine(k);
  eng::Debug::log("ghost: " + k + " unreadable (" + error + "), " +
                  (moved ? "moved aside to " + moved->filename().string() : std::string("could not be moved aside")) +
                  "; no ghost for level " + std::to_string(level));
  return std::nullopt;
}

bool GhostTrack::save() const { return SaveKeeper::save(key(level), encode()); }

// A finished run beats an unfinished one, fewer poses win between finished runs, and the greater x
// wins between unfinished ones. Ties keep the old ghost: against a finished best of 500 poses, 499
// wins and 500 does not.
bool GhostTrack::beats(const GhostTrack& run, const GhostTrack* best) {
  if (run.poses.empty()) return false;
  if (!best || best->poses.empty()) return true;
  if (run.finished) return !best->finished || run.poses.size() < best->poses.size();
  return !best->finished && run.furthestX() > best->furthestX();
}

}  // namespace comm
