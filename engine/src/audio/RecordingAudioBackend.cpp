/*
 * Stands in for sound output by tracking voices and their remaining time, without producing
 * samples. A voice is listed from play until stop removes it or update has used up its clip's
 * length, so being listed is what counts as playing.
 */
#include "eng/Audio.h"

#include <algorithm>

namespace eng {

int RecordingAudioBackend::play(const AudioClip& clip, bool loop, float volume) {
  (void)volume;
  if (voices_.capacity() == 0) voices_.reserve(64);
  int id = next_++;
  voices_.push_back({id, clip.lengthSeconds(), loop});
  // The record outlives the voice: neither stop nor update removes entries from it.
  if (keepRecord_) played_.push_back({clip.path, loop});
  return id;
}

void RecordingAudioBackend::stop(int voice) {
  voices_.erase(std::remove_if(voices_.begin(), voices_.end(), [voice](const Voice& v) { return v.id == voice; }),
                voices_.end());
}

bool RecordingAudioBackend::isPlaying(int voice) const {
  return std::any_of(voices_.begin(), voices_.end(), [voice](const Voice& v) { return v.id == voice; });
}

void RecordingAudioBackend::pause(int voice, bool paused) {
  for (Voice& v : voices_)
    if (v.id == voice) v.paused = paused;
}

bool RecordingAudioBackend::isPaused(int voice) const {
  return std::any_of(voices_.begin(), voices_.end(), [voice](const Voice& v) { return v.id == voice && v.paused; });
}

void RecordingAudioBackend::update(float seconds) {
  if (allPaused_) return;
  for (Voice& v : voices_)
    if (!v.loop && !v.paused) v.remaining -= seconds;
  // Loops never run out; they stay until stopped.
  voices_.erase(std::remove_if(voices_.begin(), voices_.end(), [](const Voice& v) { return !v.loop && v.remaining <= 0.0f; }),
                voices_.end());
}

}  // namespace eng
