#include "eng/Audio.h"

#include "eng/Engine.h"

namespace eng {

AudioSource::~AudioSource() {
  if (voice_ != 0 && Engine::current()) Engine::current()->audio().stop(voice_);
}

void AudioSource::play() {
  if (!clip || !Engine::current()) return;
  AudioBackend& backend = Engine::current()->audio();
  // Playing again restarts the clip from its beginning.
  if (voice_ != 0) backend.stop(voice_);
  voice_ = backend.play(*clip, loop, volume);
}

void AudioSource::stop() {
  if (voice_ != 0 && Engine::current()) Engine::current()->audio().stop(voice_);
  voice_ = 0;
}

bool AudioSource::isPlaying() const {
  return voice_ != 0 && Engine::current() && Engine::current()->audio().isPlaying(voice_);
}

void AudioSource::pause(bool paused) {
  if (voice_ != 0 && Engine::current()) Engine::current()->audio().pause(voice_, paused);
}

bool AudioSource::isPaused() const {
  return voice_ != 0 && Engine::current() && Engine::current()->audio().isPaused(voice_);
}

void AudioSource::onActiveChanged(bool activeInHierarchy) {
  if (!activeInHierarchy) stop();
}

void Audio::playClipAtPoint(const AudioClip& clip, Vec3 position, float volume) {
  (void)position;  // sound is not positioned: every listener hears it at the camera anyway
  // The voice is the temporary source: the backend drops it when the clip ends.
  backend().play(clip, false, volume);
}

AudioBackend& Audio::backend() { return Engine::get().audio(); }

}  // namespace eng
