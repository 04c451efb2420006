#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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
  /// A picture (".png"); nullptr when missing or unreadable.
  const Picture* loadPicture(std::string_view path);

  void clear();

 private:
  std::filesystem::path root_;
  std::unordered_map<std::string, std::unique_ptr<Template>> templates_;
  std::unordered_map<std::string, std::unique_ptr<AudioClip>> clips_;
  std::unordered_map<std::string, std::unique_ptr<Picture>> pictures_;
};

}  // namespace eng
