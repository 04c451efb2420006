#include "eng/Audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "eng/Log.h"

namespace eng {
namespace {

bool openDevice() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  // No format changes allowed: SDL converts, so the clips' raw 44100 Hz stereo samples play as they are.
  if (Mix_OpenAudioDevice(44100, AUDIO_S16SYS, 2, 1024, nullptr, 0) != 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  return true;
}

// A desktop Linux machine without sound hardware and without a sound server: probing ALSA there only
// fills standard error with its complaints, so go to the dummy driver at once.
bool noSoundOnThisMachine() {
#if defined(__linux__) && !defined(__ANDROID__)
  if (std::getenv("SDL_AUDIODRIVER") || std::getenv("PULSE_SERVER")) return false;
  std::error_code ec;
  if (std::filesystem::exists("/dev/snd", ec)) return false;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR")) {
    std::filesystem::path dir(run);
    if (std::filesystem::exists(dir / "pulse/native", ec) || std::filesystem::exists(dir / "pipewire-0", ec)) return false;
  }
  return true;
#else
  return false;
#endif
}

}  // namespace

struct MixerAudioBackend::Lock {
  std::mutex mutex;
};

MixerAudioBackend::MixerAudioBackend() : lock_(std::make_unique<Lock>()) {
  if (noSoundOnThisMachine()) setenv("SDL_AUDIODRIVER", "dummy", 1);
  open_ = openDevice();
  if (!open_) {
    Debug::log(std::string("audio: no device (") + SDL_GetError() + "), using the dummy driver");
    // A machine without sound still gets timing and end-of-clip behaviour through the dummy driver.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    open_ = openDevice();
  }
  if (!open_) {
    Debug::log(std::string("audio: cannot open the dummy driver: ") + SDL_GetError());
    return;
  }
  const char* name = SDL_GetCurrentAudioDriver();
  driver_ = name ? name : "";
  // The mixer's own channels stay silent: the whole sound is our mix, with its headroom and limiter.
  Mix_AllocateChannels(0);
  Mix_HookMusic(&MixerAudioBackend::fill, this);
}

MixerAudioBackend::~MixerAudioBackend() {
  if (!open_) return;
  Mix_HookMusic(nullptr, nullptr);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void MixerAudioBackend::fill(void* self, uint8_t* stream, int bytes) {
  auto* me = static_cast<MixerAudioBackend*>(self);
  std::lock_guard<std::mutex> hold(me->lock_->mutex);
  me->mix_.render(reinterpret_cast<int16_t*>(stream), bytes / static_cast<int>(2 * sizeof(int16_t)));
}

int MixerAudioBackend::play(const AudioClip& clip, bool loop, float volume) {
  if (!open_) return 0;
  std::lock_guard<std::mutex> hold(lock_->mutex);
  return mix_.play(clip, loop, volume);
}

void MixerAudioBackend::stop(int voice) {
  std::lock_guard<std::mutex> hold(lock_->mutex);
  mix_.stop(voice);
}

bool MixerAudioBackend::isPlaying(int voice) const {
  std::lock_guard<std::mutex> hold(lock_->mutex);
  return mix_.isPlaying(voice);
}

void MixerAudioBackend::pause(int voice, bool paused) {
  std::lock_guard<std::mutex> hold(lock_->mutex);
  mix_.pause(voice, paused);
}

bool MixerAudioBackend::isPaused(int voice) const {
  std::lock_guard<std::mutex> hold(lock_->mutex);
  return mix_.isPaused(voice);
}

void MixerAudioBackend::pauseAll(bool paused) {
  std::lock_guard<std::mutex> hold(lock_->mutex);
  mix_.pauseAll(paused);
}

void MixerAudioBackend::release(const AudioClip& clip) {
  std::lock_guard<std::mutex> hold(lock_->mutex);
  mix_.release(clip);
}

}  // namespace eng
