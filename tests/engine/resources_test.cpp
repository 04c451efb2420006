/*
 * Exercises eng::Resources, which turns a path without an extension into text, a template, an
 * audio clip or a picture, against files written into temporary folders. The helpers at the top
 * assemble WAV files byte by byte, so a test can state exactly which samples must come out or
 * damage one chosen field. Most tests write the files first, open a cache on that folder and load;
 * comparing the returned pointers tells a cached object from a newly made one. The order of
 * writing and loading matters, because an answer is kept until clear() and a file changed in
 * between must not show.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "eng/Audio.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Picture.h"
#include "eng/Resources.h"
#include "eng/Template.h"
#include "support/TestEngine.h"

#include <nlohmann/json.hpp>
#include <stb/stb_image_write.h>

namespace {

// Creates the parent folders first because an ofstream does not. An existing file is replaced,
// which the tests use to change a resource after it was loaded; the stream closes on return, so
// the bytes are in place for the next load.
void writeFile(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

// Low byte first, as WAV wants it, whatever the byte order of the machine: 44100 is 0xAC44 and is
// appended as 44 AC.
void put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>(v >> 8);
}
// The low half goes first, so 44100 becomes 44 AC 00 00.
void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v & 0xffff));
  put16(s, static_cast<uint16_t>(v >> 16));
}

/// A PCM WAV file; `extraChunk` puts an odd-sized chunk before the data (padding must be skipped).
std::string wav(int bits, int channels, int rate, const std::string& data, bool extraChunk = false) {
  // Offsets in the finished file are 8 higher than in the body, for the RIFF tag and size put in
  // front: the fmt size sits at 16, the format tag at 20, and the next chunk starts at 36. Tests
  // below patch the file at these offsets.
  std::string body = "WAVE";
  body += "fmt ";
  put32(body, 16);
  put16(body, 1);
  put16(body, static_cast<uint16_t>(channels));
  put32(body, static_cast<uint32_t>(rate));
  // Bytes per second, then bytes per frame: 16-bit stereo at 44100 Hz gives 176400 and 4.
  put32(body, static_cast<uint32_t>(rate * channels * bits / 8));
  put16(body, static_cast<uint16_t>(channels * bits / 8));
  put16(body, static_cast<uint16_t>(bits));
  if (extraChunk) {
    body += "LIST";
    // The size counts the three bytes of content but not the padding byte after them. A reader
    // that trusts the size alone looks for the data chunk one byte too early.
    put32(body, 3);
    body += "abc";
    body += '\0';
  }
  body += "data";
  put32(body, static_cast<uint32_t>(data.size()));
  // Data of odd length gets no padding byte; it is the last chunk, so nothing after it is shifted.
  body += data;
  std::string file = "RIFF";
  // The RIFF size leaves out the tag and the size field themselves, 8 bytes in all.
  put32(file, static_cast<uint32_t>(body.size()));
  return file + body;
}

// The cast keeps the two's complement bits, so -2 is stored as FE FF.
std::string samples16(const std::vector<int16_t>& v) {
  std::string s;
  for (int16_t x : v) put16(s, static_cast<uint16_t>(x));
  return s;
}

TEST(ResourcesTest, SafePathTable) {
  struct Case {
    std::string path;
    bool safe;
  };
  // Dots are fine inside a name but not as a whole segment. The entry with a NUL is built with its
  // length, 8, because a plain literal would end at the NUL and turn into the acceptable "Data/a".
  const Case cases[] = {
      {"Data/RoleData", true},
      {"gameui/Tips", true},
      {"music/m4", true},
      {"a.b/c-d_e", true},
      {"", false},
      {"/etc/passwd", false},
      {"../secret", false},
      {"Data/../../secret", false},
      {"Data/..", false},
      {"./Data", false},
      {"Data//RoleData", false},
      {"Data/", false},
      {"Data\\RoleData", false},
      {"C:/Windows/win", false},
      {"c:secret", false},
      {std::string("Data/a\0b", 8), false},
      {"Data/\nline", false},
  };
  for (const Case& c : cases) EXPECT_EQ(eng::Resources::isSafePath(c.path), c.safe) << "'" << c.path << "'";
}

TEST(ResourcesTest, RefusedPathReadsAsMissingAndIsLoggedOnce) {
  test::TestEngine eng;
  test::TempDir outside;
  writeFile(outside.path() / "secret.json", "{}");
  eng::Resources& res = eng.engine->resources();
  // Climbs out of the root and into the other temporary folder, leaving off the extension as for
  // any resource path.
  std::string climbing = "../" + outside.path().filename().string() + "/secret";
  EXPECT_FALSE(res.loadText(climbing).has_value());
  EXPECT_EQ(res.loadTemplate(climbing), nullptr);
  EXPECT_EQ(res.loadClip("/tmp/x"), nullptr);
  EXPECT_EQ(res.loadPicture("a\\b"), nullptr);
  // The climbing path was asked for twice, as text and as a template, yet one line is expected:
  // the report is made once per path, not once per loader.
  int refusedLines = 0;
  for (const auto& line : eng.engine->log().captured())
    if (line.find("refused unsafe resource path '" + climbing + "'") != std::string::npos) ++refusedLines;
  EXPECT_EQ(refusedLines, 1);
}

TEST(ResourcesTest, TextPrefersJsonThenTxtAndIsCachedUntilClear) {
  test::TempDir root;
  writeFile(root.path() / "Data/Both.json", "json");
  writeFile(root.path() / "Data/Both.txt", "txt");
  writeFile(root.path() / "Data/Plain.txt", "plain");
  eng::Resources res(root.path());
  EXPECT_EQ(res.loadText("Data/Both").value_or("-"), "json");
  EXPECT_EQ(res.loadText("Data/Plain").value_or("-"), "plain");
  EXPECT_FALSE(res.loadText("Data/None").has_value());
  EXPECT_FALSE(res.loadText("Data").has_value());  // a folder is not a resource

  // The new content must stay hidden behind the cached text until clear() drops it.
  writeFile(root.path() / "Data/Plain.txt", "changed");
  EXPECT_EQ(res.loadText("Data/Plain").value_or("-"), "plain");
  res.clear();
  EXPECT_EQ(res.loadText("Data/Plain").value_or("-"), "changed");

  writeFile(root.path() / "t/A.json", R"({"name": "A"})");
  const eng::Template* t = res.loadTemplate("t/A");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->path(), "t/A");
  EXPECT_EQ(res.loadTemplate("t/A"), t);
  // Valid JSON, but not an object at the top. That is a data error and throws, unlike a missing
  // file, which gives nullptr.
  writeFile(root.path() / "t/List.json", "[1, 2]");
  EXPECT_THROW(res.loadTemplate("t/List"), eng::DataError);
}

TEST(ResourcesTest, WavClipsBecomeStereo16BitAt44100) {
  test::TempDir root;
  writeFile(root.path() / "music/stereo.wav", wav(16, 2, 44100, samples16({100, -100, 200, -200, 300, -300})));
  writeFile(root.path() / "music/mono.wav", wav(16, 1, 44100, samples16({1000, -2000, 3000}), true));
  // 8-bit WAV samples are unsigned with silence at 128, so these four stand for 0, 127 * 256,
  // -32768 and 0 after widening to 16 bits.
  std::string bytes8 = {static_cast<char>(128), static_cast<char>(255), static_cast<char>(0), static_cast<char>(128)};
  writeFile(root.path() / "music/low.wav", wav(8, 1, 22050, bytes8));
  writeFile(root.path() / "music/bad.wav", "RIFF????WAVEjunk");
  writeFile(root.path() / "music/float.wav", [] {
    std::string w = wav(16, 1, 44100, samples16({0, 0}));
    w[20] = 3;  // IEEE float format tag
    return w;
  }());
  eng::Resources res(root.path());

  const eng::AudioClip* stereo = res.loadClip("music/stereo");
  ASSERT_NE(stereo, nullptr);
  EXPECT_EQ(stereo->path, "music/stereo");
  EXPECT_EQ(stereo->samples, (std::vector<int16_t>{100, -100, 200, -200, 300, -300}));
  EXPECT_EQ(res.loadClip("music/stereo"), stereo);

  const eng::AudioClip* mono = res.loadClip("music/mono");
  ASSERT_NE(mono, nullptr);
  // Each mono sample is doubled into left and right. This file also carries the extra chunk, so
  // the values prove that the padding was skipped.
  EXPECT_EQ(mono->samples, (std::vector<int16_t>{1000, 1000, -2000, -2000, 3000, 3000}));

  const eng::AudioClip* low = res.loadClip("music/low");
  ASSERT_NE(low, nullptr);
  // Samples are interleaved, so output frame k sits at indexes 2k and 2k + 1. With the rate
  // doubled, source frame n lands on output frame 2n: source frame 1 is read at index 4 and source
  // frame 2 at index 8.
  ASSERT_EQ(low->samples.size(), 16u);  // 4 frames at 22050 Hz are 8 frames at 44100 Hz
  EXPECT_EQ(low->samples[0], 0);
  EXPECT_EQ(low->samples[1], 0);
  EXPECT_EQ(low->samples[2], 127 * 128);  // halfway between 0 and 127*256
  EXPECT_EQ(low->samples[4], 127 * 256);
  EXPECT_EQ(low->samples[8], -32768);
  EXPECT_NEAR(low->lengthSeconds(), 8.0f / 44100.0f, 1e-7f);

  // Lengths only (a run whose backend plays nothing): a clip loaded from then on is as long as
  // ever but holds no samples; clips loaded before keep theirs.
  res.keepClipSamples(false);
  writeFile(root.path() / "music/late.wav", wav(16, 1, 22050, samples16({1, 2, 3, 4})));
  const eng::AudioClip* late = res.loadClip("music/late");
  ASSERT_NE(late, nullptr);
  EXPECT_TRUE(late->samples.empty());
  EXPECT_NEAR(late->lengthSeconds(), 8.0f / 44100.0f, 1e-7f);
  // The switch affects later loads; the clip behind this older pointer is untouched.
  EXPECT_EQ(low->samples.size(), 16u);

  EXPECT_EQ(res.loadClip("music/bad"), nullptr);
  EXPECT_EQ(res.loadClip("music/float"), nullptr);
  EXPECT_EQ(res.loadClip("music/none"), nullptr);
  // A failure is remembered until the cache is cleared: a clip that turns up later, or a broken
  // one asked for again, is not looked for on every play.
  writeFile(root.path() / "music/none.wav", wav(16, 1, 44100, samples16({1, 2})));
  EXPECT_EQ(res.loadClip("music/none"), nullptr);
  EXPECT_EQ(res.loadClip("music/bad"), nullptr);

  int released = 0;
  res.onClipReleased = [&](const eng::AudioClip&) { ++released; };
  res.clear();
  // The four clips that loaded: stereo, mono, low and late. Remembered failures have no clip to
  // release.
  EXPECT_EQ(released, 4);
}

// Caches that share templates parse a file once per process, outside whatever heap the caller
// is in, and see a file that changed as a new template.
TEST(ResourcesTest, SharedTemplatesAreParsedOncePerFileVersion) {
  test::TempDir root;
  writeFile(root.path() / "t/A.json", R"({"name": "A"})");
  writeFile(root.path() / "t/Bad.json", "{");
  // Static because the hook is a lambda without captures. It is set to zero again so that running
  // the test repeatedly in one process starts from a clean count.
  static int outside = 0;
  outside = 0;
  eng::Resources::setOutsideRun([](void (*body)(void*), void* context) {
    ++outside;
    body(context);
  });
  // Takes the hook away even when an ASSERT leaves the test early. Declared before the caches, it
  // is destroyed after them.
  struct Unset {
    ~Unset() { eng::Resources::setOutsideRun(nullptr); }
  } unset;

  eng::Resources first(root.path()), second(root.path()), own(root.path());
  first.shareTemplates(true);
  second.shareTemplates(true);
  const eng::Template* a = first.loadTemplate("t/A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->root().value("name", ""), "A");
  EXPECT_EQ(second.loadTemplate("t/A"), a);
  EXPECT_EQ(outside, 2);  // once each for the two caches' first asking, parsed the first time only
  EXPECT_EQ(first.loadTemplate("t/A"), a);
  EXPECT_EQ(outside, 2);
  const eng::Template* mine = own.loadTemplate("t/A");
  ASSERT_NE(mine, nullptr);
  // A cache that does not share parses its own copy and does not go through the hook.
  EXPECT_NE(mine, a);
  EXPECT_EQ(outside, 2);
  first.clear();
  // The cache is empty after clear(), so the same pointer can only come from the shared store.
  EXPECT_EQ(first.loadTemplate("t/A"), a);
  EXPECT_EQ(a->root().value("name", ""), "A");  // the store keeps it whatever the caches do

  writeFile(root.path() / "t/A.json", R"({"name": "Changed"})");
  // A fresh cache is needed to see the change, since the first two would answer from what they
  // already hold.
  eng::Resources third(root.path());
  third.shareTemplates(true);
  const eng::Template* changed = third.loadTemplate("t/A");
  ASSERT_NE(changed, nullptr);
  EXPECT_NE(changed, a);
  EXPECT_EQ(changed->root().value("name", ""), "Changed");
  // The old version lives on beside the new one, so pointers handed out earlier stay usable.
  EXPECT_EQ(a->root().value("name", ""), "A");

  EXPECT_THROW(third.loadTemplate("t/Bad"), eng::DataError);
  EXPECT_THROW(third.loadTemplate("t/Bad"), eng::DataError);  // a failure is not stored
  EXPECT_EQ(third.loadTemplate("t/None"), nullptr);
}

// A cache that keeps lengths only reads a WAV file's length from its chunk heads: it must be the
// length the decoder gives, on every clip the game ships and on odd and broken files alike.
TEST(ResourcesTest, WavLengthsWithoutSamplesMatchTheDecoder) {
  test::TempDir root;
  auto truncatedData = [] {
    std::string w = wav(16, 2, 44100, samples16({1, 2, 3, 4, 5, 6}));
    // Leaves 9 of the 12 data bytes: two whole stereo frames of 4 bytes and one byte over.
    return w.substr(0, w.size() - 3);  // the data chunk says more than the file holds
  };
  auto extensible = [] {
    std::string w = wav(16, 1, 32000, samples16({1, 2, 3, 4, 5}));
    // fmt grows to the extensible form: tag 0xFFFE, the PCM sub-format in its first two bytes.
    std::string ext;
    // 22 counts the bytes that follow it: 2 for the valid bits, 4 for the channel mask and 16 for
    // the sub-format.
    put16(ext, 22);
    put16(ext, 16);
    put32(ext, 0);
    put16(ext, 1);
    ext += std::string(14, '\0');
    // The fmt size goes from 16 to 40 (0x28) to cover the 24 bytes inserted at offset 36. The
    // explicit length keeps the NUL bytes of the literal.
    w.replace(16, 4, std::string("\x28\0\0\0", 4));
    w[20] = static_cast<char>(0xFE);
    w[21] = static_cast<char>(0xFF);
    w.insert(36, ext);
    return w;
  };
  auto noData = [] {
    std::string w = wav(16, 1, 44100, "");
    // Cuts off the tag and the zero size of the empty data chunk, so the file ends right after
    // fmt.
    return w.substr(0, w.size() - 8);
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"stereo", wav(16, 2, 44100, samples16({100, -100, 200, -200}))},
      {"mono22k", wav(16, 1, 22050, samples16({1, 2, 3}), true)},
      {"odd8bit", wav(8, 1, 11025, "abcde")},
      {"stereo8bit48k", wav(8, 2, 48000, "abcdefghij")},
      {"oddBytes", wav(16, 2, 7999, std::string(13, '\x11'))},
      {"empty", wav(16, 1, 44100, "")},
      {"truncated", truncatedData()},
      {"extensible", extensible()},
      {"noData", noData()},
      {"notWav", "RIFF????WAVEjunk"},
      {"short", "RIFF"},
      {"rateTooLow", wav(16, 1, 999, samples16({1}))},
  };
  for (const auto& [name, bytes] : cases) writeFile(root.path() / "music" / (name + ".wav"), bytes);
  std::vector<std::pair<std::filesystem::path, std::string>> clips;
  for (const auto& [name, bytes] : cases) clips.push_back({root.path(), "music/" + name});
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(RUNNER_ASSETS) / "music"))
    if (e.path().extension() == ".wav") clips.push_back({RUNNER_ASSETS, "music/" + e.path().stem().string()});
  // Without this, a music folder with no WAV files would let the test pass on the made-up files
  // alone.
  ASSERT_GT(clips.size(), cases.size());
  const std::set<std::string> broken = {"music/noData", "music/notWav", "music/short", "music/rateTooLow"};
  for (const auto& [dir, path] : clips) {
    SCOPED_TRACE(path);
    // Two caches, because one cache would answer the second load with the clip from the first.
    eng::Resources decoded(dir), lengths(dir);
    lengths.keepClipSamples(false);
    const eng::AudioClip* full = decoded.loadClip(path);
    const eng::AudioClip* probed = lengths.loadClip(path);
    // Stops the test if just one of the two is null, so the check of full below covers probed as
    // well.
    ASSERT_EQ(full == nullptr, probed == nullptr);
    EXPECT_EQ(full == nullptr, broken.count(path) == 1);
    if (!full) continue;
    // Decoded samples are stereo, two to a frame.
    EXPECT_EQ(probed->frames, full->samples.size() / 2);
    EXPECT_EQ(probed->frames, full->frames);
    EXPECT_TRUE(probed->samples.empty());
  }
}

TEST(ResourcesTest, PngPicturesDecodeToRgba) {
  test::TempDir root;
  const uint8_t pixels[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
  // The PNG writer does not create folders, and writeFile has not run yet.
  std::filesystem::create_directories(root.path() / "icons");
  // The last argument is the row stride: 2 pixels of 3 bytes.
  ASSERT_NE(stbi_write_png((root.path() / "icons/p.png").c_str(), 2, 2, 3, pixels, 6), 0);
  writeFile(root.path() / "icons/broken.png", "not a png");
  eng::Resources res(root.path());
  const eng::Picture* p = res.loadPicture("icons/p");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->path, "icons/p");
  EXPECT_EQ(p->width, 2);
  EXPECT_EQ(p->height, 2);
  // The source has no alpha, so each pixel gains an opaque 255.
  EXPECT_EQ(p->rgba, (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 255}));
  EXPECT_EQ(res.loadPicture("icons/p"), p);
  EXPECT_EQ(res.loadPicture("icons/broken"), nullptr);
  EXPECT_EQ(res.loadPicture("icons/none"), nullptr);
}

}  // namespace
