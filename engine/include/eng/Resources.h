#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace eng {

class Template;
struct AudioClip;
struct Picture;

/// Loads assets by resource path without extension, relative to the asset root ("Data/RoleData",
/// "gameui/Tips", "music/m4"). Absolute paths and paths that climb out of the root are refused.
/// Owns a cache: a resource is read once and stays until `clear`.
class Resources {
 public:
  explicit Resources(std::filesystem::path root);
  ~Resources();
  Resources(const Resources&) = delete;
  Resources& operator=(const Resources&) = delete;

  /// The cache that data loading goes through (template references, controllers, clips): the
  /// first live instance (the engine's), or the one set with `setCurrent` (tests).
  static Resources* current();
  static void setCurrent(Resources* resources);

  const std::filesystem::path& root() const { return root_; }

  /// Whether `path` is a safe resource path (relative, no "..", no empty or odd segments).
  static bool isSafePath(std::string_view path);
  /// The file for a resource path, trying the extensions in order; nullopt when refused or absent.
  std::optional<std::filesystem::path> resolve(std::string_view path, std::initializer_list<const char*> extensions) const;

  /// A text resource (".json" or ".txt"), or nullopt when there is none.
  std::optional<std::string> loadText(std::string_view path);
  /// A template (".json"); nullptr when missing. Throws DataError when present but malformed.
  const Template* loadTemplate(std::string_view path);
  /// An audio clip (".wav" or ".ogg"); nullptr when missing.
  const AudioClip* loadClip(std::string_view path);
  /// With false, clips loaded from then on keep only their length, not their samples: for runs
  /// whose audio backend plays nothing (the bots and the solver, whose snapshots copy every
  /// byte the run's heap holds).
  void keepClipSamples(bool keep) { keepClipSamples_ = keep; }
  /// With true, templates loaded from then on come from one store for the whole process, keyed by
  /// file and its size and time: a template is parsed once per process and never changes, so a
  /// run booted again (the level solver boots one per route) does not read or parse it again, and
  /// a run that lives in a heap of its own does not carry it (see `setOutsideRun`). `clear` and
  /// the cache's end leave the store as it is.
  void shareTemplates(bool share) { shareTemplates_ = share; }
  /// How the store's templates are made: `outside(body, context)` must call `body(context)` with
  /// memory taken from outside any one run's heap, so that they outlive every run. Unset: as is.
  static void setOutsideRun(void (*outside)(void (*body)(void*), void* context));
  /// A picture (".png"); nullptr when missing or unreadable.
  const Picture* loadPicture(std::string_view path);

  /// Drops every cached resource. Pointers handed out before become invalid.
  void clear();
  /// Called for every clip the cache drops (clear, destruction), so that an audio backend can
  /// stop the voices that read it.
  std::function<void(const AudioClip&)> onClipReleased;

 private:
  bool refuse(std::string_view path) const;
  std::filesystem::path root_;
  std::unordered_map<std::string, std::string> texts_;
  mutable std::unordered_set<std::string> refusedLogged_;
  std::unordered_map<std::string, std::unique_ptr<Template>> templates_;
  std::unordered_map<std::string, const Template*> sharedTemplates_;  ///< the store's, not owned
  bool shareTemplates_ = false;
  std::unordered_map<std::string, std::unique_ptr<AudioClip>> clips_;
  bool keepClipSamples_ = true;
  std::unordered_map<std::string, std::unique_ptr<Picture>> pictures_;
};

}  // namespace eng
