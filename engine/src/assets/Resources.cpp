/*
 * Finds files under a root directory by extensionless path, decodes them and caches the results by
 * that path. A load checks its cache, then resolve() vets the path and tries the extensions, and
 * then the file is read and decoded. Templates can instead come from a process-wide store, guarded
 * by a mutex, that outlives any single Resources. Pointers to clips, pictures and unshared
 * templates belong to the instance and last until clear() or its destruction. Missing files yield
 * null or nullopt, whereas broken templates throw DataError.
 */
#include "eng/Resources.h"

#include "eng/Json.h"

#include "assets/SoundDecode.h"
#include "eng/Audio.h"
#include "eng/Error.h"
#include "eng/Log.h"
#include "eng/Picture.h"
#include "eng/Template.h"

#include <nlohmann/json.hpp>
#include <stb/stb_image.h>

#include <exception>
#include <fstream>
#include <mutex>
#include <vector>
#include <sstream>

namespace eng {

namespace {

// The first Resources constructed takes this place while it is empty; setCurrent() can replace it,
// and the destructor resets it only if it still points to that instance.
Resources* g_current = nullptr;

std::optional<std::string> readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // One read of the whole file where its size is known (the music is megabytes); a stream copy
  // otherwise.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size >= 0 && in) {
    std::string bytes(static_cast<size_t>(size), '\0');
    // The peek confirms that the file really ends where its reported size says. A file that
    // reports 0 bytes but has content, or that grew meanwhile, goes on to the stream copy.
    if (in.read(bytes.data(), size) && in.gcount() == size && in.peek() == std::char_traits<char>::eof()) return bytes;
    in.clear();
    in.seekg(0, std::ios::beg);
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(ss).str();
}

}  // namespace

Resources::Resources(std::filesystem::path root) : root_(std::move(root)) {
  if (!g_current) g_current = this;
}

Resources::~Resources() {
  // Clears while the object is still whole, so onClipReleased runs for the remaining clips.
  clear();
  if (g_current == this) g_current = nullptr;
}

Resources* Resources::current() { return g_current; }
void Resources::setCurrent(Resources* resources) { g_current = resources; }

bool Resources::isSafePath(std::string_view path) {
  if (path.empty()) return false;
  if (path.front() == '/') return false;
  size_t segmentStart = 0;
  // Runs one step past the last character so that the final segment is checked too. "a/b" passes;
  // "a//b", "a/", "./a" and "a/../b" do not, while "a..b" is an ordinary name.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size()) {
      unsigned char c = static_cast<unsigned char>(path[i]);
      // ':' covers drive letters ("C:") and alternate data streams; '\\' Windows separators.
      if (c < 0x20 || c == 0x7f || c == '\\' || c == ':') return false;
      if (c != '/') continue;
    }
    std::string_view segment = path.substr(segmentStart, i - segmentStart);
    if (segment.empty() || segment == "." || segment == "..") return false;
    segmentStart = i + 1;
  }
  return true;
}

// Returns true when the path must not be used. Each refused path is logged once, with characters
// below 0x20 shown as '?' so that it cannot break up the log line.
bool Resources::refuse(std::string_view path) const {
  if (isSafePath(path)) return false;
  std::string key(path);
  if (refusedLogged_.insert(key).second) {
    std::string shown;
    for (char c : key) shown += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    Debug::log("Resources: refused unsafe resource path '" + shown + "'");
  }
  return true;
}

std::optional<std::filesystem::path> Resources::resolve(std::string_view path,
                                                        std::initializer_list<const char*> extensions) const {
  if (refuse(path)) return std::nullopt;
  // Order matters: the first extension with a regular file wins. The error_code form makes a
  // filesystem error count as not found instead of throwing.
  for (const char* ext : extensions) {
    std::filesystem::path file = root_ / (std::string(path) + ext);
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) return file;
  }
  return std::nullopt;
}

// The caller gets a copy of the cached text. A failure is not cached, so a file that appears later
// is found on the next call.
std::optional<std::string> Resources::loadText(std::string_view path) {
  std::string key(path);
  if (auto it = texts_.find(key); it != texts_.end()) return it->second;
  auto file = resolve(path, {".json", ".txt"});
  if (!file) return std::nullopt;
  auto text = readFile(*file);
  if (!text) return std::nullopt;
  return texts_.emplace(std::move(key), std::move(*text)).first->second;
}

namespace {

std::unique_ptr<Template> parseTemplate(const std::string& key, const std::filesystem::path& file) {
  std::string shownName = key + ".json";
  auto text = readFile(file);
  if (!text) throw DataError(shownName + ": cannot be read");
  std::string error;
  std::optional<nlohmann::json> parsed = parseJson(*text, error);
  if (!parsed) throw DataError(shownName + ": malformed JSON (" + error + ")");
  auto json = std::make_unique<nlohmann::json>(std::move(*parsed));
  if (!json->is_object()) throw DataError(shownName + ": a template must be a JSON object");
  return std::make_unique<Template>(key, std::move(json));
}

void (*g_outsideRun)(void (*body)(void*), void* context) = nullptr;

// The process's shared templates: each file as it was when parsed, kept for the whole process.
struct SharedTemplate {
  // Size and modification time together identify a version of the file; the content itself is not
  // compared.
  std::uintmax_t size = 0;
  std::filesystem::file_time_type time;
  std::unique_ptr<Template> templ;
};
std::mutex g_sharedMutex;
std::unordered_map<std::string, std::vector<SharedTemplate>>* g_shared = nullptr;

// Returns the stored version matching the file's present size and time, parsing a new one if there
// is none. Older versions stay, because other Resources may still hold pointers to them; growing
// the vector moves the unique_ptrs, not the templates. The lock is held through the parse, so two
// threads asking for the same version parse it once.
const Template* sharedTemplate(const std::string& key, const std::filesystem::path& file) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) throw DataError(key + ".json: cannot be read");
  const std::filesystem::file_time_type time = std::filesystem::last_write_time(file, ec);
  if (ec) throw DataError(key + ".json: cannot be read");
  std::lock_guard<std::mutex> lock(g_sharedMutex);
  // Carries arguments and results through the hook's single void*. It lives on this stack frame,
  // so the hook must finish running the body before it returns.
  struct Job {
    const std::string& key;
    const std::filesystem::path& file;
    std::uintmax_t size;
    std::filesystem::file_time_type time;
    const Template* found = nullptr;
    std::exception_ptr failure;
  } job{key, file, size, time, nullptr, nullptr};
  // Everything the store keeps (its table too) is made outside the run that asks.
  auto body = [](void* context) {
    Job& j = *static_cast<Job*>(context);
    try {
      if (!g_shared) g_shared = new std::unordered_map<std::string, std::vector<SharedTemplate>>();
      // The file path is part of the key so that equal names under different roots stay apart. The
      // newline cannot occur in the name, as isSafePath() refuses control characters.
      std::vector<SharedTemplate>& versions = (*g_shared)[j.file.string() + '\n' + j.key];
      for (const SharedTemplate& v : versions)
        if (v.size == j.size && v.time == j.time) {
          j.found = v.templ.get();
          return;
        }
      versions.push_back({j.size, j.time, parseTemplate(j.key, j.file)});
      j.found = versions.back().templ.get();
    } catch (...) {
      // The exception is carried back by hand and rethrown below, so it does not unwind through
      // the hook.
      j.failure = std::current_exception();
    }
  };
  if (g_outsideRun) g_outsideRun(body, &job);
  else body(&job);
  if (job.failure) std::rethrow_exception(job.failure);
  return job.found;
}

}  // namespace

void Resources::setOutsideRun(void (*outside)(void (*body)(void*), void* context)) { g_outsideRun = outside; }

// Unshared templates are owned in templates_, while sharedTemplates_ only borrows from the process
// store. Either way the first result is kept until clear(), even if the file changes on disk. A
// missing file gives null and is looked for again next time.
const Template* Resources::loadTemplate(std::string_view path) {
  std::string key(path);
  if (auto it = templates_.find(key); it != templates_.end()) return it->second.get();
  if (auto it = sharedTemplates_.find(key); it != sharedTemplates_.end()) return it->second;
  auto file = resolve(path, {".json"});
  if (!file) return nullptr;
  if (shareTemplates_) {
    const Template* shared = sharedTemplate(key, *file);
    return sharedTemplates_.emplace(std::move(key), shared).first->second;
  }
  auto templ = parseTemplate(key, *file);
  return templates_.emplace(std::move(key), std::move(templ)).first->second.get();
}

const AudioClip* Resources::loadClip(std::string_view path) {
  std::string key(path);
  if (auto it = clips_.find(key); it != clips_.end()) return it->second.get();
  // A clip that is missing or cannot be decoded is remembered as such: sounds are played in the
  // middle of a run, where looking for the file again on every play would be a hitch.
  auto file = resolve(path, {".wav", ".ogg"});
  if (!file) return clips_.emplace(std::move(key), nullptr).first->second.get();
  const bool wav = file->extension() == ".wav";
  auto clip = std::make_unique<AudioClip>();
  clip->path = key;
  std::string error;
  bool ok = false;
  // Ogg files, and WAV files whose samples are wanted, take the other branch and are decoded in
  // full.
  if (wav && !keepClipSamples_) {
    // Only the length is kept: a WAV file's chunk heads give it without reading the samples.
    std::ifstream in(*file, std::ios::binary);
    if (!in) return clips_.emplace(std::move(key), nullptr).first->second.get();
    ok = wavLength(in, clip->frames, error);
  } else {
    auto bytes = readFile(*file);
    if (!bytes) return clips_.emplace(std::move(key), nullptr).first->second.get();
    ok = wav ? decodeWav(*bytes, clip->samples, error) : decodeOgg(*bytes, clip->samples, error);
    // Samples are interleaved left and right, so two of them make one frame.
    clip->frames = clip->samples.size() / 2;
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    if (!keepClipSamples_) std::vector<int16_t>().swap(clip->samples);
  }
  if (!ok) {
    Debug::log("Resources: cannot decode clip '" + file->filename().string() + "': " + error);
    return clips_.emplace(std::move(key), nullptr).first->second.get();
  }
  return clips_.emplace(std::move(key), std::move(clip)).first->second.get();
}

const Picture* Resources::loadPicture(std::string_view path) {
  std::string key(path);
  if (auto it = pictures_.find(key); it != pictures_.end()) return it->second.get();
  auto file = resolve(path, {".png"});
  if (!file) return nullptr;
  auto bytes = readFile(*file);
  if (!bytes) return nullptr;
  int w = 0, h = 0, channels = 0;
  // The final 4 asks for RGBA whatever the file holds, so the copy below takes 4 bytes per pixel;
  // `channels` receives the file's own count and is not used.
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes->data()),
                                          static_cast<int>(bytes->size()), &w, &h, &channels, 4);
  if (!pixels) {
    Debug::log("Resources: cannot decode picture '" + file->filename().string() + "': " + stbi_failure_reason());
    return nullptr;
  }
  auto picture = std::make_unique<Picture>();
  picture->path = key;
  picture->width = w;
  picture->height = h;
  picture->rgba.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  stbi_image_free(pixels);
  return pictures_.emplace(std::move(key), std::move(picture)).first->second.get();
}

void Resources::clear() {
  // The callback runs before any map is emptied, so the clip it receives is still alive. Null
  // entries, which stand for clips that failed to load, are skipped.
  if (onClipReleased)
    for (auto& [key, clip] : clips_)
      if (clip) onClipReleased(*clip);
  texts_.clear();
  templates_.clear();
  sharedTemplates_.clear();
  clips_.clear();
  pictures_.clear();
}

}  // namespace eng
