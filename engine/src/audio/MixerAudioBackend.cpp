#include "eng/Audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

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

MixerAudioBackend::MixerAudioBackend() {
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
  Mix_AllocateChannels(kChannels);
  Mix_ReserveChannels(1);  // channel 0 is the music's; one-shots never take it
  chunks_.reserve(32);
}

MixerAudioBackend::~MixerAudioBackend() {
  if (!open_) return;
  Mix_HaltChannel(-1);
  for (const Converted& c : chunks_) {
    Mix_FreeChunk(static_cast<Mix_Chunk*>(c.chunk));
  }
  chunks_.clear();
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void* MixerAudioBackend::chunkOf(const AudioClip& clip) {
  // backendData is trusted only when this backend made it for this very clip.
  for (const Converted& c : chunks_)
    if (c.clip == &clip && c.chunk == clip.backendData) return c.chunk;
  if (clip.samples.empty()) return nullptr;
  auto* bytes = reinterpret_cast<Uint8*>(const_cast<int16_t*>(clip.samples.data()));
  Mix_Chunk* chunk = Mix_QuickLoad_RAW(bytes, static_cast<Uint32>(clip.samples.size() * sizeof(int16_t)));
  if (!chunk) {
    Debug::log("audio: cannot use clip " + clip.path + ": " + Mix_GetError());
    return nullptr;
  }
  chunks_.push_back({&clip, chunk});
  clip.backendData = chunk;
  return chunk;
}

int MixerAudioBackend::play(const AudioClip& clip, bool loop, float volume) {
  if (!open_) return 0;
  auto* chunk = static_cast<Mix_Chunk*>(chunkOf(clip));
  if (!chunk) return 0;
  int mixVolume = static_cast<int>(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME);
  int channel = -1;
  if (loop) {
    Mix_HaltChannel(kMusicChannel);
    Mix_Volume(kMusicChannel, mixVolume);
    channel = Mix_PlayChannel(kMusicChannel, chunk, -1);
  } else {
    channel = Mix_PlayChannel(-1, chunk, 0);
    if (channel >= 0) Mix_Volume(channel, mixVolume);
  }
  if (channel < 0 || channel >= kChannels) return 0;  // every channel busy: the effect is dropped
  int id = next_++;
  voiceOnChannel_[channel] = id;
  return id;
}

int MixerAudioBackend::channelOf(int voice) const {
  if (voice <= 0) return -1;
  for (int ch = 0; ch < kChannels; ++ch)
    if (voiceOnChannel_[ch] == voice) return ch;
  return -1;
}

void MixerAudioBackend::stop(int voice) {
  int ch = channelOf(voice);
  if (ch < 0) return;
  Mix_HaltChannel(ch);
  voiceOnChannel_[ch] = 0;
}

bool MixerAudioBackend::isPlaying(int voice) const {
  int ch = channelOf(voice);
  return ch >= 0 && Mix_Playing(ch) != 0;
}

void MixerAudioBackend::pause(int voice, bool paused) {
  int ch = channelOf(voice);
  if (ch < 0) return;
  if (paused) Mix_Pause(ch);
  else Mix_Resume(ch);
}

bool MixerAudioBackend::isPaused(int voice) const {
  int ch = channelOf(voice);
  return ch >= 0 && Mix_Paused(ch) != 0;
}

void MixerAudioBackend::pauseAll(bool paused) {
  if (!open_) return;
  // A voice that was held on its own before (the music under the pause panel) stays held.
  for (int ch = 0; ch < kChannels; ++ch) {
    if (paused) {
      heldBefore_[ch] = Mix_Paused(ch) != 0;
      Mix_Pause(ch);
    } else if (!heldBefore_[ch]) {
      Mix_Resume(ch);
    }
  }
}

void MixerAudioBackend::release(const AudioClip& clip) {
  auto it = std::find_if(chunks_.begin(), chunks_.end(), [&](const Converted& c) { return c.clip == &clip; });
  if (it == chunks_.end()) return;
  auto* chunk = static_cast<Mix_Chunk*>(it->chunk);
  for (int ch = 0; ch < kChannels; ++ch) {
    if (Mix_GetChunk(ch) == chunk) {
      Mix_HaltChannel(ch);
      voiceOnChannel_[ch] = 0;
    }
  }
  Mix_FreeChunk(chunk);
  chunks_.erase(it);
  if (clip.backendData == chunk) clip.backendData = nullptr;
}

}  // namespace eng
