#include "feedback/AudioManage.h"

#include "data/DataCenter.h"
#include "data/MusicData.h"
#include "data/SaveKeeper.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Log.h"
#include "eng/Node.h"
#include "eng/Resources.h"
#include "eng/SaveStore.h"
#include "eng/Scene.h"

namespace {

MusicData* findMusic(const std::string& id) {
  if (!DataCenter::dataCeneter) DataCenter::Init();
  const auto& table = DataCenter::dataCeneter->getMusicObj();
  auto it = table.find(id);
  if (it == table.end()) {
    eng::Debug::log("AudioManage: no music table row '" + id + "'");
    return nullptr;
  }
  return it->second;
}

eng::Vec3 mainCameraPosition() {
  eng::Scene* scene = eng::SceneManager::activeScene();
  eng::Node* cam = scene ? scene->findAnywhere("Main Camera") : nullptr;
  return cam ? cam->position() : eng::Vec3{};
}

}  // namespace

std::optional<bool> AudioManage::readSwitch(std::string_view key) {
  // A switch that could not be saved yet is held by the keeper: that is this run's value.
  if (const std::string* kept = comm::SaveKeeper::kept(key)) return *kept == "true";
  eng::SaveStore& store = eng::Engine::get().save();
  if (!store.exists(key)) return std::nullopt;
  std::optional<std::string> text = store.read(key);
  if (text) {
    std::string_view v(*text);
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r' || v.back() == ' ')) v.remove_suffix(1);
    if (v == "true") return true;
    if (v == "false") return false;
  }
  // An unreadable switch is moved aside and treated as never stored, so it is defaulted again.
  eng::Debug::log("AudioManage: stored switch '" + std::string(key) + "' is unreadable; using the default");
  store.quarantine(key);
  return std::nullopt;
}

void AudioManage::writeSwitch(std::string_view key, bool on) { comm::SaveKeeper::save(key, on ? "true" : "false"); }

void AudioManage::awake() {
  if (_instance && _instance != this) {
    eng::destroy(node());
    return;
  }
  _instance = this;
  if (std::optional<bool> stored = readSwitch(MUSIC_KEY)) {
    playStatus = *stored;
  } else {
    playStatus = true;
    setPlayStatus(true);
  }
}

void AudioManage::start() {
  // Every clip of the music table is decoded once, before the run, so that no sound effect reads a
  // file mid-run (a hitch, and heap work in the frame loop). A broken table ends the program here:
  // the table keeps no rows after a failed read, so a later lookup would only play nothing.
  if (!DataCenter::dataCeneter) return;
  auto& resources = eng::Engine::get().resources();
  for (const auto& [id, row] : DataCenter::dataCeneter->getMusicObj()) resources.loadClip(row->Url());
}

void AudioManage::onDestroy() {
  if (_instance == this) _instance = nullptr;
}

void AudioManage::playBgMusic(const std::string& id) {
  if (!bgMiuid || *bgMiuid != id) bgMiuid = id;
  if (!playStatus) return;
  MusicData* row = findMusic(*bgMiuid);
  if (!row) return;
  const eng::AudioClip* clip = eng::Engine::get().resources().loadClip(row->Url());
  eng::AudioSource* source = musicSource();
  if (!source) return;
  if (source->isPlaying()) source->stop();
  source->clip = clip;
  source->loop = true;
  if (!clip) {
    eng::Debug::log("AudioManage: no clip '" + row->Url() + "'");
    return;
  }
  playingId_ = *bgMiuid;
  source->play();
}

void AudioManage::stopBgMusic() {
  if (eng::AudioSource* source = musicSource()) source->stop();
}

void AudioManage::pauseBgMusic(bool paused) {
  if (eng::AudioSource* source = musicSource()) source->pause(paused);
}

bool AudioManage::musicPaused() {
  AudioManage* a = _instance;
  eng::AudioSource* source = a ? a->musicSource() : nullptr;
  return source && source->isPaused();
}

eng::AudioSource* AudioManage::musicSource() {
  // Scenes that do not name the source carry it on the manager's own node.
  if (!audiosource) audiosource = node()->getComponent<eng::AudioSource>();
  return audiosource.get();
}

void AudioManage::play() {
  if (bgMiuid) playBgMusic(*bgMiuid);
}

void AudioManage::playSound(const std::string& id) {
  if (!getSoundStatus()) return;
  MusicData* row = findMusic(id);
  if (!row) return;
  const eng::AudioClip* clip = eng::Engine::get().resources().loadClip(row->Url());
  if (!clip) {
    eng::Debug::log("AudioManage: no clip '" + row->Url() + "'");
    return;
  }
  eng::Audio::playClipAtPoint(*clip, mainCameraPosition(), 1.0f);
  recordSound(id);
}

void AudioManage::setPlayStatus(bool on) {
  playStatus = on;
  writeSwitch(MUSIC_KEY, on);
  if (!on) {
    stopBgMusic();
  } else if (bgMiuid) {
    playBgMusic(*bgMiuid);
  }
}

void AudioManage::setSoundStatus(bool on) {
  soundStatus = on;
  writeSwitch(SOUND_KEY, on);
}

bool AudioManage::getSoundStatus() {
  if (std::optional<bool> stored = readSwitch(SOUND_KEY)) {
    soundStatus = *stored;
    return soundStatus;
  }
  setSoundStatus(playStatus);
  return soundStatus;
}

const std::string* AudioManage::musicPlaying() {
  AudioManage* a = _instance;
  if (!a) return nullptr;
  eng::AudioSource* source = a->audiosource.get();
  if (!source || !source->isPlaying() || a->playingId_.empty()) return nullptr;
  return &a->playingId_;
}

void AudioManage::recordSound(const std::string& id) {
  size_t slot = (soundsHead_ + soundsCount_) % kSoundRecord;
  sounds_[slot] = id;  // identifiers are short: no allocation
  if (soundsCount_ < kSoundRecord) {
    ++soundsCount_;
  } else {
    soundsHead_ = (soundsHead_ + 1) % kSoundRecord;  // full: the oldest entry goes
  }
}

std::vector<std::string> AudioManage::takeSounds() {
  std::vector<std::string> out;
  out.reserve(soundsCount_);
  for (size_t i = 0; i < soundsCount_; ++i) out.push_back(sounds_[(soundsHead_ + i) % kSoundRecord]);
  soundsHead_ = 0;
  soundsCount_ = 0;
  return out;
}
