#pragma once

#include "eng/ProcessState.h"
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "eng/Audio.h"
#include "eng/Behaviour.h"
#include "eng/Object.h"

/// The scene's audio: one looping background music and one-shot sound effects, both by
/// identifier from the music table, with the stored switches "music_play" and "sound_status".
/// One per scene that plays audio; a second one created while one is alive removes its node.
class AudioManage : public eng::Behaviour {
 public:
  static constexpr std::string_view MUSIC_KEY = "music_play";
  static constexpr std::string_view SOUND_KEY = "sound_status";

  static AudioManage* Instance() { return _instance; }

  void awake() override;
  void start() override;
  void onDestroy() override;

  /// Remembers `id` and, while music is on, plays its clip in a loop from the start.
  void playBgMusic(const std::string& id);
  void stopBgMusic();
  /// Holds the music where it is (the pause panel) or lets it go on from there.
  void pauseBgMusic(bool paused);
  /// The music is held by `pauseBgMusic`.
  static bool musicPaused();
  /// Plays the remembered music again.
  void play();
  /// While sound effects are on, plays the clip of `id` once at the main camera.
  void playSound(const std::string& id);
  void setPlayStatus(bool on);
  bool getPlayStatus() const { return playStatus; }
  void setSoundStatus(bool on);
  /// The sound-effect switch as stored; the music switch is copied into the store when none is.
  bool getSoundStatus();

  /// Identifier of the music the live manager's source is playing; nullptr when none plays.
  static const std::string* musicPlaying();
  /// Sound identifiers played since the last call, oldest first (at most kSoundRecord).
  static std::vector<std::string> takeSounds();
  static constexpr size_t kSoundRecord = 256;

  bool playStatus = true;
  bool soundStatus = true;
  eng::Ref<eng::AudioSource> audiosource;
  std::optional<std::string> bgMiuid;

 private:
  static inline AudioManage* _instance = nullptr;
  /// Reads a stored switch; nullopt when the key is absent or does not hold true or false.
  static std::optional<bool> readSwitch(std::string_view key);
  static void writeSwitch(std::string_view key, bool on);
  static void recordSound(const std::string& id);
  eng::AudioSource* musicSource();

  std::string playingId_;  ///< the identifier whose clip the source was last started with

  static inline std::array<std::string, kSoundRecord> sounds_{};
  static inline size_t soundsHead_ = 0;   ///< index of the oldest entry
  static inline size_t soundsCount_ = 0;
  static inline const bool tracked_ = [] {
    eng::ProcessState::track(_instance);
    eng::ProcessState::track(sounds_, [](void* p) {
      for (std::string& s : *static_cast<decltype(sounds_)*>(p)) eng::ProcessState::moveBuffer(s);
    });
    eng::ProcessState::track(soundsHead_);
    eng::ProcessState::track(soundsCount_);
    return true;
  }();
};
